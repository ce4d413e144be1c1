// The statement walk in the positions the black-box cases leave out: the
// snapshot rule of while, try, match and for-else inside functions, targets
// inside functions and class bodies, and the module-level blocks that may or
// may not run. main.py runs with Python before and after the fix and must
// print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

struct Case {
  const char* name;
  std::string main;
  std::string fixed;
  std::vector<std::string> warnings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kM = "def f(a, b=2):\n    print('m.f', a, b)\n";
const std::string kN = "def f(a, c=3):\n    print('n.f', a, c)\n";
const std::string kUntied = "f: this call cannot be tied to the definition that was fixed";

class StatementWalk : public ::testing::TestWithParam<Case> {};

TEST_P(StatementWalk, RewritesAndStillRuns) {
  const Case& c = GetParam();
  expect_fix({{"m.py", kM}, {"n.py", kN}, {"main.py", c.main}}, {{"main.py", c.fixed}}, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, StatementWalk,
    ::testing::Values(
        // Inside functions: the snapshot rule.
        Case{"while_may_run",
             "def g(c):\n    from m import f\n    while c:\n        from n import f\n        break\n    f(1)\n"
             "g(True)\ng(False)\n",
             "def g(c):\n    from m import f\n    while c:\n        from n import f\n        break\n    f(1)\n"
             "g(True)\ng(False)\n",
             {"main.py:6:5 " + kUntied}},
        Case{"while_cannot_run",
             "def g():\n    from m import f\n    while 0:\n        from n import f\n    f(1)\ng()\n",
             "def g():\n    from m import f\n    while 0:\n        from n import f\n    f(1, b=2)\ng()\n", {}},
        Case{"try_may_change",
             "def g():\n    from m import f\n    try:\n        from n import f\n    except ImportError:\n        pass\n"
             "    f(1)\ng()\n",
             "def g():\n    from m import f\n    try:\n        from n import f\n    except ImportError:\n        pass\n"
             "    f(1)\ng()\n",
             {"main.py:7:5 " + kUntied}},
        Case{"match_may_change",
             "def g(x):\n    from m import f\n    match x:\n        case 1:\n            from n import f\n    f(1)\n"
             "g(1)\ng(2)\n",
             "def g(x):\n    from m import f\n    match x:\n        case 1:\n            from n import f\n    f(1)\n"
             "g(1)\ng(2)\n",
             {"main.py:6:5 " + kUntied}},
        Case{"untouched_binding_survives",
             "def g(x):\n    from m import f\n    match x:\n        case 1:\n            pass\n    f(1)\ng(1)\n",
             "def g(x):\n    from m import f\n    match x:\n        case 1:\n            pass\n    f(1, b=2)\ng(1)\n", {}},
        Case{"for_else_undone",
             "def g(xs):\n    from m import f\n    for x in xs:\n        pass\n    else:\n        from n import f\n"
             "    f(1)\ng([])\n",
             "def g(xs):\n    from m import f\n    for x in xs:\n        pass\n    else:\n        from n import f\n"
             "    f(1)\ng([])\n",
             {"main.py:7:5 " + kUntied}},
        Case{"for_body_undone",
             "def g(xs):\n    from m import f\n    for x in xs:\n        from n import f\n        f(1)\n    f(2)\n"
             "g([])\ng([0])\n",
             "def g(xs):\n    from m import f\n    for x in xs:\n        from n import f\n        f(1, c=3)\n    f(2)\n"
             "g([])\ng([0])\n",
             {"main.py:6:5 " + kUntied}},
        Case{"with_target_in_function",
             "import contextlib\ndef other(a):\n    print('other', a)\ndef g():\n    from m import f\n"
             "    with contextlib.nullcontext(other) as f:\n        f(1)\ng()\n",
             "import contextlib\ndef other(a):\n    print('other', a)\ndef g():\n    from m import f\n"
             "    with contextlib.nullcontext(other) as f:\n        f(1)\ng()\n",
             {"main.py:7:9 " + kUntied}},
        Case{"for_target_in_class_body",
             "def other(a):\n    print('other', a)\nclass C:\n    from n import f\n    for f in [other]:\n        pass\n"
             "    f(1)\n",
             "def other(a):\n    print('other', a)\nclass C:\n    from n import f\n    for f in [other]:\n        pass\n"
             "    f(1)\n",
             {"main.py:7:5 " + kUntied}},
        // At module level a block that may or may not run is walked, but what it
        // bound is in doubt afterwards: the call is left alone and both defaults stay.
        Case{"module_if_unknown",
             "c = True\nif c:\n    from n import f\nelse:\n    from m import f\nf(1)\n",
             "c = True\nif c:\n    from n import f\nelse:\n    from m import f\nf(1)\n", {"main.py:6:1 " + kUntied}},
        // A precision of zero formats 'a' as "": the test is false and the else branch runs.
        Case{"module_if_fstring_may_be_empty",
             R"py(from m import f
if f"{'a':.0}":
    f(1)
else:
    f(2)
)py",
             R"py(from m import f
if f"{'a':.0}":
    f(1, b=2)
else:
    f(2, b=2)
)py",
             {}},
        Case{"module_if_true_first",
             "if True:\n    from n import f\nelse:\n    from m import f\nf(1)\n",
             "if True:\n    from n import f\nelse:\n    from m import f\nf(1, c=3)\n", {}},
        Case{"module_try_import_fallback",
             "try:\n    from n import f\nexcept ImportError:\n    from m import f\nf(1)\n",
             "try:\n    from n import f\nexcept ImportError:\n    from m import f\nf(1)\n", {"main.py:5:1 " + kUntied}},
        Case{"star_import_binds_again",
             "def other(a):\n    print('other', a)\nf = other\nf(1)\nfrom m import *\nf(2)\n",
             "def other(a):\n    print('other', a)\nf = other\nf(1)\nfrom m import *\nf(2, b=2)\n",
             {"main.py:4:1 " + kUntied}},
        Case{"module_loop_body",
             "from m import f\nfor x in [1]:\n    from n import f\n    f(1)\nf(2)\n",
             "from m import f\nfor x in [1]:\n    from n import f\n    f(1, c=3)\nf(2)\n", {"main.py:5:1 " + kUntied}},
        Case{"module_match_unknown_guard",
             "from m import f\nc = True\nmatch 1:\n    case 1 if c:\n        from n import f\n    case _:\n        pass\n"
             "f(1)\n",
             "from m import f\nc = True\nmatch 1:\n    case 1 if c:\n        from n import f\n    case _:\n        pass\n"
             "f(1)\n",
             {"main.py:8:1 " + kUntied}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant::fix::testing
