// The scope model as the walk moves through handlers, class bodies,
// annotations and files that do not parse: which calls are still tied.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::string fixed_main;
  std::vector<std::string> warnings;
  bool runs = true;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Scopes : public ::testing::TestWithParam<Case> {};

TEST_P(Scopes, FollowTheWalk) {
  const Case& c = GetParam();
  FixtureTree tree(c.files);
  const std::string before = c.runs ? run_python(tree.root()) : "";
  Outcome out = tree.fix();
  EXPECT_EQ(out.files["main.py"], c.fixed_main);
  EXPECT_EQ(out.warnings, c.warnings);
  if (c.runs) {
    FixtureTree after(out.files);
    EXPECT_EQ(run_python(after.root()), before);
  }
}

const std::string kLib = "def f(x=1):\n    print('f', x)\n    return x\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, Scopes,
    ::testing::Values(
        Case{"module_handler_name_rebound_only_inside",
             {{"lib.py", kLib},
              {"main.py",
               "from lib import f\n\ntry:\n    open('/')\nexcept OSError as f:\n    print(f)\nf()\n"}},
             "from lib import f\n\ntry:\n    open('/')\nexcept OSError as f:\n    print(f)\nf(x=1)\n",
             {},
             false},
        Case{"class_handler_restores_the_class_binding",
             {{"lib.py", kLib},
              {"main.py",
               "class K:\n    from lib import f\n    try:\n        raise ValueError\n    except ValueError as f:\n"
               "        print(type(f).__name__)\n    from lib import f\n    f()\n"}},
             "class K:\n    from lib import f\n    try:\n        raise ValueError\n    except ValueError as f:\n"
             "        print(type(f).__name__)\n    from lib import f\n    f(x=1)\n",
             {}},
        Case{"elif_test_inside_a_function",
             {{"lib.py", kLib},
              {"main.py",
               "from lib import f\n\n\ndef g(c):\n    if c:\n        pass\n    elif f():\n        pass\n\n\ng(0)\n"}},
             "from lib import f\n\n\ndef g(c):\n    if c:\n        pass\n    elif f(x=1):\n        pass\n\n\ng(0)\n",
             {}},
        Case{"comprehension_targets_hide_the_import",
             {{"lib.py", kLib},
              {"main.py", "from lib import f\n\nprint([f() for _ in [0]], [f for f in [print]])\n"}},
             "from lib import f\n\nprint([f(x=1) for _ in [0]], [f for f in [print]])\n",
             {}},
        Case{"future_annotations_not_walked",
             {{"lib.py", kLib},
              {"main.py",
               "from __future__ import annotations as _future\n\nfrom lib import f\n\n\ndef g(a: f() = f()) -> f():\n"
               "    v: f() = 0\n    return a, v\n\n\nprint(g())\n"}},
             "from __future__ import annotations as _future\n\nfrom lib import f\n\n\ndef g(a: f() = f(x=1)) -> f():\n"
             "    v: f() = 0\n    return a, v\n\n\nprint(g())\n",
             {"main.py:11:7 g: the default removed from `a` is not a literal, so repeating it here could change what "
              "the call means"}},
        Case{"nested_future_import_leaves_annotations_walked",
             {{"lib.py", kLib},
              {"main.py",
               "if True:\n    from __future__ import annotations\nfrom lib import f\n\n\ndef g() -> f():\n    pass\n"}},
             "if True:\n    from __future__ import annotations\nfrom lib import f\n\n\ndef g() -> f(x=1):\n    pass\n",
             {},
             false},
        Case{"unparsable_file_left_out",
             {{"lib.py", kLib}, {"bad.py", "from lib import f\nf(\n"}, {"main.py", "from lib import f\nf()\n"}},
             "from lib import f\nf(x=1)\n",
             {}}));

}  // namespace
}  // namespace brevant::fix::testing
