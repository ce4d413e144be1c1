// Calls in one module: the texts inserted and where, the refusals and their
// warnings. Every case's module runs with Python before and after the fix
// and must print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

struct Case {
  const char* name;
  std::string source;
  std::string fixed;
  std::vector<std::string> warnings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SingleModule : public ::testing::TestWithParam<Case> {};

TEST_P(SingleModule, RewritesAndStillRuns) {
  const Case& c = GetParam();
  FixtureTree tree({{"main.py", c.source}});
  const std::string before = run_python(tree.root());
  Outcome out = tree.fix();
  EXPECT_EQ(out.files["main.py"], c.fixed);
  EXPECT_EQ(out.warnings, c.warnings);
  FixtureTree after({{"main.py", out.files["main.py"]}});
  EXPECT_EQ(run_python(after.root()), before);
}

const std::string kF = "def f(a, /, b=1, *, c=2):\n    print(a, b, c)\n";
const std::string kFFixed = "def f(a, /, b, *, c):\n    print(a, b, c)\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, SingleModule,
    ::testing::Values(
        Case{"keyword_before_paren", "def f(x=None):\n    print(x)\nf()\nf( )\n",
             "def f(x):\n    print(x)\nf(x=None)\nf( x=None)\n", {}},
        Case{"mixed_positional_only", kF + "f(0)\nf(0, c=3)\nf(0, 5)\n",
             kFFixed + "f(0, b=1, c=2)\nf(0, c=3, b=1)\nf(0, 5, c=2)\n", {}},
        Case{"positional_only_first",
             "def g(a=1, /, **options):\n    print(a, options)\ng()\ng(k=0)\n",
             "def g(a, /, **options):\n    print(a, options)\ng(1)\ng(1, k=0)\n", {}},
        Case{"trailing_comma_and_parens", "def f(a, b=2):\n    print(a, b)\nf(1,)\nf((1))\nf(\n    (1),  # one\n)\n",
             "def f(a, b):\n    print(a, b)\nf(1, b=2,)\nf((1), b=2)\nf(\n    (1), b=2,  # one\n)\n", {}},
        Case{"keyword_value_in_parens", "def f(a=1, b=2):\n    print(a, b)\nf(a=(5))\n",
             "def f(a, b):\n    print(a, b)\nf(a=(5), b=2)\n", {}},
        Case{"outer_and_inner", "def f(x, y=3):\n    print(x, y)\n    return x\nf(f(1))\n",
             "def f(x, y):\n    print(x, y)\n    return x\nf(f(1, y=3), y=3)\n", {}},
        Case{"unpacking_refused", "def f(x=1):\n    print(x)\nargs = [2]\nf(*args)\nf()\n",
             "def f(x=1):\n    print(x)\nargs = [2]\nf(*args)\nf(x=1)\n",
             {"main.py:4:1 f: the call unpacks `*` or `**` arguments, so its arguments are not known"}},
        Case{"non_literal_refused_only_when_relied_on",
             "def make():\n    return 4\ndef f(x=make(), y=1):\n    print(x, y)\nf(0)\nf()\n",
             "def make():\n    return 4\ndef f(x=make(), y=1):\n    print(x, y)\nf(0, y=1)\nf()\n",
             {"main.py:6:1 f: the default removed from `x` is not a literal, so repeating it here could change what "
              "the call means"}},
        Case{"bare_generator", "def f(xs, n=0):\n    print(list(xs), n)\nf(x for x in [1])\nf((x for x in [2]))\n",
             "def f(xs, n=0):\n    print(list(xs), n)\nf(x for x in [1])\nf((x for x in [2]), n=0)\n",
             {"main.py:3:1 f: the call's argument is a bare generator expression, which Python allows only when it "
              "is the only one"}},
        Case{"named_without_call", "def f(x=1):\n    print(x)\ng = f\nprint(callable(f))\nf()\n",
             "def f(x):\n    print(x)\ng = f\nprint(callable(f))\nf(x=1)\n",
             {"main.py:3:5 f: it is named here without being called, so the removed default cannot be supplied",
              "main.py:4:16 f: it is named here without being called, so the removed default cannot be supplied"}},
        Case{"method_through_self",
             "class C:\n    def m(self, x=1):\n        print(x)\n    def run(self):\n        self.m()\n        "
             "C.m(self)\nC().run()\n",
             "class C:\n    def m(self, x):\n        print(x)\n    def run(self):\n        self.m(x=1)\n        "
             "C.m(self, x=1)\nC().run()\n",
             {}},
        Case{"decorator_lambda",
             "def register(fn, *, replace=False):\n    print(fn.__name__, replace)\n    return fn\n@register\ndef "
             "g():\n    pass\n",
             "def register(fn, *, replace):\n    print(fn.__name__, replace)\n    return fn\n@lambda "
             "__brevant_decorated: register(__brevant_decorated, replace=False)\ndef g():\n    pass\n",
             {}},
        Case{"decorator_marker_avoids_own_text",
             "class __brevant_decorated:\n    def tag(fn, label='x', /):\n        print(label)\n        return "
             "fn\n@__brevant_decorated.tag\ndef g():\n    pass\n",
             "class __brevant_decorated:\n    def tag(fn, label, /):\n        print(label)\n        return "
             "fn\n@lambda __brevant_decorated_: __brevant_decorated.tag(__brevant_decorated_, 'x')\ndef g():\n    "
             "pass\n",
             {}}));

}  // namespace
}  // namespace brevant::fix::testing

namespace brevant::fix::testing {
namespace {

// Targets whose calls may not be rewritten at all refuse every call.
TEST(NotRewritable, RefusedWithTheReasonOfItsKind) {
  const std::string text = "class Sub:\n    y: int = 2\n\n\nSub()\nOwn(1)\n";
  FixtureTree tree({{"main.py", text}});
  const auto path = tree.root() / "main.py";
  auto target = [&](std::string name, model::TargetKind kind, uint32_t start) {
    model::FixTarget t;
    t.qualname = std::move(name);
    t.file = path;
    t.positional_names = {"y"};
    t.removed_defaults = {model::RemovedDefault{"y", "2", TextRange{start, start + 4}}};
    t.kind = kind;
    t.rewritable = false;
    return t;
  };
  std::vector<model::FixTarget> targets{target("Sub", model::DataclassConstructorTarget{}, 22),
                                        target("Own", model::ConstructorTarget{}, 40)};
  FixIndex built = build_fix_index({path}, std::move(targets), {});
  const FixContext context{built.canonical_paths, built.index, built.canonical_files};
  FileFix fix = fix_file(path, context);
  EXPECT_TRUE(fix.edits.empty());
  std::vector<std::string> reasons;
  for (const auto& s : fix.skipped) reasons.push_back(fmt::format("{}:{} {}: {}", s.line, s.column, s.callee, s.reason));
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "5:1 Sub: the dataclass inherits fields, so its constructor is not known from the file that "
                         "defines it",
                         "6:1 Own: the class makes its own instances, so the constructor it inherits is not what this "
                         "call reaches"}));
  EXPECT_EQ(fix.vetoed, (std::set<model::DefaultKey>{{path, 22, 26}, {path, 40, 44}}));
}

}  // namespace
}  // namespace brevant::fix::testing
