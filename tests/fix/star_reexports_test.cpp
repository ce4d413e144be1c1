// Names that packages re-export through star imports, called from other
// modules: followed to the fixed definition where Python would reach it, and
// left untied where a module's own statements decide otherwise. Every case
// runs main.py before and after the fix and must print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

using Case = MainCase;

class StarReexports : public ::testing::TestWithParam<Case> {};

TEST_P(StarReexports, CallsReachWhatPythonReaches) {
  const Case& c = GetParam();
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

const std::string kMultigraph =
    "class MultiGraph:\n    def __init__(self, data=None, multigraph_input=None):\n"
    "        self.args = (data, multigraph_input)\n";
const std::string kImpl = "def f(a, b=1):\n    return ('impl', a, b)\n";
const std::string kAlt = "def f(a, b=3):\n    return ('alt', a, b)\n";

INSTANTIATE_TEST_SUITE_P(
    Packages, StarReexports,
    ::testing::Values(
        Case{"class_reexported_by_a_package_star_import",
             {{"pkg/__init__.py", "from pkg.classes import *\n"},
              {"pkg/classes/__init__.py", "from .multigraph import MultiGraph\n"},
              {"pkg/classes/multigraph.py", kMultigraph},
              {"main.py",
               "import pkg\nfrom pkg import MultiGraph\nprint(MultiGraph().args)\nprint(pkg.MultiGraph(1).args)\n"}},
             "import pkg\nfrom pkg import MultiGraph\nprint(MultiGraph(data=None, multigraph_input=None).args)\n"
             "print(pkg.MultiGraph(1, multigraph_input=None).args)\n",
             {}},
        Case{"function_through_two_star_imports",
             {{"pkg/__init__.py", "from pkg.mid import *\n"},
              {"pkg/mid.py", "from pkg.impl import *\n"},
              {"pkg/impl.py", kImpl},
              {"main.py", "import pkg\nfrom pkg import f\nprint(f(0), pkg.f(2))\n"}},
             "import pkg\nfrom pkg import f\nprint(f(0, b=1), pkg.f(2, b=1))\n",
             {}},
        // A re-exported function taken as a value is now known to be the fixed one.
        Case{"function_named_without_a_call_is_refused",
             {{"pkg/__init__.py", "from pkg.impl import *\n"},
              {"pkg/impl.py", kImpl},
              {"main.py", "import pkg\nview = pkg.f\nprint(view(3))\n"}},
             "import pkg\nview = pkg.f\nprint(view(3))\n",
             {"main.py:2:8 f: it is named here without being called, so the removed default cannot be supplied"},
             false},
        // Python reaches impl's f here, but the cycle leaves the name untied:
        // the call is refused rather than guessed.
        Case{"cycle_of_star_imports_is_refused",
             {{"pkg/__init__.py", "from pkg.impl import *\nfrom pkg.mid import *\n"},
              {"pkg/mid.py", "from pkg import *\n"},
              {"pkg/impl.py", kImpl},
              {"main.py", "import pkg.mid\nprint(pkg.mid.f(0))\n"}},
             "import pkg.mid\nprint(pkg.mid.f(0))\n",
             {"main.py:2:7 f: this call cannot be tied to the definition that was fixed"},
             false},
        // impl's __all__ leaves f out, so pkg.f stays alt's f.
        Case{"name_left_out_of_all_is_not_bound",
             {{"pkg/__init__.py", "from .alt import *\nfrom .impl import *\n"},
              {"pkg/alt.py", kAlt},
              {"pkg/impl.py", "__all__ = ['g']\n" + kImpl + "def g():\n    return 'g'\n"},
              {"main.py", "import pkg\nprint(pkg.f(0), pkg.g())\n"}},
             "import pkg\nprint(pkg.f(0, b=3), pkg.g())\n",
             {}},
        Case{"name_defined_after_the_star_import_wins",
             {{"pkg/__init__.py", "from .impl import *\n\n\ndef f(*args):\n    return ('pkg', args)\n"},
              {"pkg/impl.py", kImpl},
              {"main.py", "import pkg\nprint(pkg.f(0))\n"}},
             "import pkg\nprint(pkg.f(0))\n",
             {"main.py:2:7 f: this call cannot be tied to the definition that was fixed"}},
        Case{"name_imported_after_the_star_import_wins",
             {{"pkg/__init__.py", "from .impl import *\nfrom .alt import f\n"},
              {"pkg/alt.py", kAlt},
              {"pkg/impl.py", kImpl},
              {"main.py", "from pkg import f\nprint(f(0))\n"}},
             "from pkg import f\nprint(f(0, b=3))\n",
             {}},
        Case{"name_bound_before_the_star_import_loses",
             {{"pkg/__init__.py", "from .alt import f\nfrom .impl import *\n"},
              {"pkg/alt.py", kAlt},
              {"pkg/impl.py", kImpl},
              {"main.py", "from pkg import f\nprint(f(0))\n"}},
             "from pkg import f\nprint(f(0, b=1))\n",
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant::fix::testing
