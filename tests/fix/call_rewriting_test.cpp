// Calls in one module: the texts inserted and where, the refusals and their
// warnings. Every case's module runs with Python before and after the fix
// and must print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::call_rewriting_test {
namespace {

// One module and what the fix makes of it. `fixed` holds the complete text after the fix,
// definitions included, so it also shows whether each default was removed or kept.
struct Case {
  const char* name;
  std::string source;
  std::string fixed;
  std::vector<std::string> warnings;
};

// GoogleTest finds this by argument lookup and prints a failing parameter by its name instead of
// dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SingleModule : public ::testing::TestWithParam<Case> {};

// Places the source as main.py in a tree of its own and leaves `runs` at its default of true, so
// each source must be a complete script that prints something worth comparing.
TEST_P(SingleModule, RewritesAndStillRuns) {
  const Case& c = GetParam();
  expect_fix({{"main.py", c.source}}, {{"main.py", c.fixed}}, c.warnings);
}

// Has one parameter of each kind: `a` takes no keyword, `b` takes either form and `c` only a
// keyword. `f(0)` therefore lacks two values.
const std::string kF = R"py(def f(a, /, b=1, *, c=2):
    print(a, b, c)
)py";
// The `/` and `*` markers stay when the defaults go, so each parameter still accepts the same
// forms of argument.
const std::string kFFixed = R"py(def f(a, /, b, *, c):
    print(a, b, c)
)py";

// New text follows the last argument and precedes a trailing comma: `f(1,)` becomes `f(1, b=2,)`.
// A positional text goes before existing keywords, as in `g(1, k=0)`, since Python rejects it
// after them. A refused call keeps the defaults it needs, while other calls to the same function
// still gain theirs. A mere mention such as `g = f` is reported but does not keep the default. A
// decorator becomes a lambda, whose parameter gains an underscore if the decorator's text already
// uses that name.
INSTANTIATE_TEST_SUITE_P(
    Calls, SingleModule,
    ::testing::Values(
        Case{"keyword_before_paren",
             R"py(def f(x=None):
    print(x)
f()
f( )
)py",
             R"py(def f(x):
    print(x)
f(x=None)
f( x=None)
)py",
             {}},
        Case{"mixed_positional_only",
             kF + R"py(f(0)
f(0, c=3)
f(0, 5)
)py",
             kFFixed + R"py(f(0, b=1, c=2)
f(0, c=3, b=1)
f(0, 5, c=2)
)py",
             {}},
        Case{"positional_only_first",
             R"py(def g(a=1, /, **options):
    print(a, options)
g()
g(k=0)
)py",
             R"py(def g(a, /, **options):
    print(a, options)
g(1)
g(1, k=0)
)py",
             {}},
        Case{"trailing_comma_and_parens",
             R"py(def f(a, b=2):
    print(a, b)
f(1,)
f((1))
f(
    (1),  # one
)
)py",
             R"py(def f(a, b):
    print(a, b)
f(1, b=2,)
f((1), b=2)
f(
    (1), b=2,  # one
)
)py",
             {}},
        Case{"keyword_value_in_parens",
             R"py(def f(a=1, b=2):
    print(a, b)
f(a=(5))
)py",
             R"py(def f(a, b):
    print(a, b)
f(a=(5), b=2)
)py",
             {}},
        Case{"outer_and_inner",
             R"py(def f(x, y=3):
    print(x, y)
    return x
f(f(1))
)py",
             R"py(def f(x, y):
    print(x, y)
    return x
f(f(1, y=3), y=3)
)py",
             {}},
        Case{"unpacking_refused",
             R"py(def f(x=1):
    print(x)
args = [2]
f(*args)
f()
)py",
             R"py(def f(x=1):
    print(x)
args = [2]
f(*args)
f(x=1)
)py",
             {"main.py:4:1 f: the call unpacks `*` or `**` arguments, so its arguments are not known"}},
        Case{"non_literal_refused_only_when_relied_on",
             R"py(def make():
    return 4
def f(x=make(), y=1):
    print(x, y)
f(0)
f()
)py",
             R"py(def make():
    return 4
def f(x=make(), y=1):
    print(x, y)
f(0, y=1)
f()
)py",
             {"main.py:6:1 f: the default removed from `x` is not a literal, so repeating it here could change what "
              "the call means"}},
        Case{"bare_generator",
             R"py(def f(xs, n=0):
    print(list(xs), n)
f(x for x in [1])
f((x for x in [2]))
)py",
             R"py(def f(xs, n=0):
    print(list(xs), n)
f(x for x in [1])
f((x for x in [2]), n=0)
)py",
             {"main.py:3:1 f: the call's argument is a bare generator expression, which Python allows only when it "
              "is the only one"}},
        Case{"named_without_call",
             R"py(def f(x=1):
    print(x)
g = f
print(callable(f))
f()
)py",
             R"py(def f(x):
    print(x)
g = f
print(callable(f))
f(x=1)
)py",
             {"main.py:3:5 f: it is named here without being called, so the removed default cannot be supplied",
              "main.py:4:16 f: it is named here without being called, so the removed default cannot be supplied"}},
        Case{"method_through_self",
             R"py(class C:
    def m(self, x=1):
        print(x)
    def run(self):
        self.m()
        C.m(self)
C().run()
)py",
             R"py(class C:
    def m(self, x):
        print(x)
    def run(self):
        self.m(x=1)
        C.m(self, x=1)
C().run()
)py",
             {}},
        Case{"decorator_lambda",
             R"py(def register(fn, *, replace=False):
    print(fn.__name__, replace)
    return fn
@register
def g():
    pass
)py",
             R"py(def register(fn, *, replace):
    print(fn.__name__, replace)
    return fn
@lambda __brevant_decorated: register(__brevant_decorated, replace=False)
def g():
    pass
)py",
             {}},
        Case{"decorator_marker_avoids_own_text",
             R"py(class __brevant_decorated:
    def tag(fn, label='x', /):
        print(label)
        return fn
@__brevant_decorated.tag
def g():
    pass
)py",
             R"py(class __brevant_decorated:
    def tag(fn, label, /):
        print(label)
        return fn
@lambda __brevant_decorated_: __brevant_decorated.tag(__brevant_decorated_, 'x')
def g():
    pass
)py",
             {}}));

}  // namespace
}  // namespace brevant::fix::testing::call_rewriting_test

namespace brevant::fix::testing::call_rewriting_test {
namespace {

// Targets whose calls may not be rewritten at all refuse every call.
TEST(NotRewritable, RefusedWithTheReasonOfItsKind) {
  // This text is never run, so `Own` needs no definition. The calls stand at 5:1 and 6:1, where
  // the refusals below are expected.
  const std::string text = R"py(class Sub:
    y: int = 2


Sub()
Own(1)
)py";
  // Used just to put the file on disk, because `fix_file` takes a path. The tree's own `fix` is
  // not called, as it would take its targets from the check.
  FixtureTree tree({{"main.py", text}});
  const auto path = tree.root() / "main.py";
  // Makes a target with one removed default, `y`, whose text is the literal 2. With `rewritable`
  // false, even a literal may not be appended.
  auto target = [&](std::string name, model::TargetKind kind, uint32_t start) {
    model::FixTarget t;
    t.qualname = std::move(name);
    t.file = path;
    t.positional_names = {"y"};
    // The range is four long, and together with the path it forms the key expected in `vetoed`.
    t.removed_defaults = {model::RemovedDefault{"y", "2", TextRange{start, start + 4}}};
    t.kind = kind;
    t.rewritable = false;
    return t;
  };
  // The kinds differ because the reason text depends on them; the starts differ so that the two
  // keys stay apart.
  std::vector<model::FixTarget> targets{target("Sub", model::DataclassConstructorTarget{}, 22),
                                        target("Own", model::ConstructorTarget{}, 40)};
  FixIndex built = build_fix_index({path}, std::move(targets), {});
  const FixContext context{built.canonical_paths, built.index, built.canonical_files};
  FileFix fix = fix_file(path, context);
  // `Own(1)` already passes `y` and would need no text, yet it is refused as well: the target's
  // flag decides, not the arguments.
  EXPECT_TRUE(fix.edits.empty());
  std::vector<std::string> reasons;
  for (const auto& s : fix.skipped)
    reasons.push_back(fmt::format("{}:{} {}: {}", s.line, s.column, s.callee, s.reason));
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "5:1 Sub: the dataclass inherits fields, so its constructor is not known from the file that "
                         "defines it",
                         "6:1 Own: the class makes its own instances, so the constructor it inherits is not what this "
                         "call reaches"}));
  // Both defaults must be kept, since their calls were left alone: 22 + 4 gives the end 26, and 40
  // + 4 gives 44.
  EXPECT_EQ(fix.vetoed, (std::set<model::DefaultKey>{{path, 22, 26}, {path, 40, 44}}));
}

}  // namespace
}  // namespace brevant::fix::testing::call_rewriting_test
