// Names that packages re-export through star imports, called from other
// modules: followed to the fixed definition where Python would reach it, and
// left untied where a module's own statements decide otherwise. Every case
// runs main.py before and after the fix and must print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::star_reexports_test {
namespace {

using Case = MainCase;

class StarReexports : public ::testing::TestWithParam<Case> {};

TEST_P(StarReexports, CallsReachWhatPythonReaches) {
  const Case& c = GetParam();
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

const std::string kMultigraph =
    R"py(class MultiGraph:
    def __init__(self, data=None, multigraph_input=None):
        self.args = (data, multigraph_input)
)py";
const std::string kImpl = R"py(def f(a, b=1):
    return ('impl', a, b)
)py";
const std::string kAlt = R"py(def f(a, b=3):
    return ('alt', a, b)
)py";

INSTANTIATE_TEST_SUITE_P(
    Packages, StarReexports,
    ::testing::Values(
        Case{"class_reexported_by_a_package_star_import",
             {{"pkg/__init__.py", "from pkg.classes import *\n"},
              {"pkg/classes/__init__.py", "from .multigraph import MultiGraph\n"},
              {"pkg/classes/multigraph.py", kMultigraph},
              {"main.py",
               R"py(import pkg
from pkg import MultiGraph
print(MultiGraph().args)
print(pkg.MultiGraph(1).args)
)py"}},
             R"py(import pkg
from pkg import MultiGraph
print(MultiGraph(data=None, multigraph_input=None).args)
print(pkg.MultiGraph(1, multigraph_input=None).args)
)py",
             {}},
        Case{"function_through_two_star_imports",
             {{"pkg/__init__.py", "from pkg.mid import *\n"},
              {"pkg/mid.py", "from pkg.impl import *\n"},
              {"pkg/impl.py", kImpl},
              {"main.py", R"py(import pkg
from pkg import f
print(f(0), pkg.f(2))
)py"}},
             R"py(import pkg
from pkg import f
print(f(0, b=1), pkg.f(2, b=1))
)py",
             {}},
        // A re-exported function taken as a value is now known to be the fixed one.
        Case{"function_named_without_a_call_is_refused",
             {{"pkg/__init__.py", "from pkg.impl import *\n"}, {"pkg/impl.py", kImpl}, {"main.py", R"py(import pkg
view = pkg.f
print(view(3))
)py"}},
             kUnchanged,
             {"main.py:2:8 f: it is named here without being called, so the removed default cannot be supplied"},
             false},
        // Python reaches impl's f here, but the cycle leaves the name untied:
        // the call is refused rather than guessed.
        Case{"cycle_of_star_imports_is_refused",
             {{"pkg/__init__.py", R"py(from pkg.impl import *
from pkg.mid import *
)py"},
              {"pkg/mid.py", "from pkg import *\n"},
              {"pkg/impl.py", kImpl},
              {"main.py", R"py(import pkg.mid
print(pkg.mid.f(0))
)py"}},
             kUnchanged,
             {"main.py:2:7 f: this call cannot be tied to the definition that was fixed"},
             false},
        // impl's __all__ leaves f out, so pkg.f stays alt's f.
        Case{"name_left_out_of_all_is_not_bound",
             {{"pkg/__init__.py", R"py(from .alt import *
from .impl import *
)py"},
              {"pkg/alt.py", kAlt},
              {"pkg/impl.py", "__all__ = ['g']\n" + kImpl + R"py(def g():
    return 'g'
)py"},
              {"main.py", R"py(import pkg
print(pkg.f(0), pkg.g())
)py"}},
             R"py(import pkg
print(pkg.f(0, b=3), pkg.g())
)py",
             {}},
        Case{"name_defined_after_the_star_import_wins",
             {{"pkg/__init__.py", R"py(from .impl import *


def f(*args):
    return ('pkg', args)
)py"},
              {"pkg/impl.py", kImpl},
              {"main.py", R"py(import pkg
print(pkg.f(0))
)py"}},
             kUnchanged,
             {"main.py:2:7 f: this call cannot be tied to the definition that was fixed"}},
        Case{"name_imported_after_the_star_import_wins",
             {{"pkg/__init__.py", R"py(from .impl import *
from .alt import f
)py"},
              {"pkg/alt.py", kAlt},
              {"pkg/impl.py", kImpl},
              {"main.py", R"py(from pkg import f
print(f(0))
)py"}},
             R"py(from pkg import f
print(f(0, b=3))
)py",
             {}},
        Case{"name_bound_before_the_star_import_loses",
             {{"pkg/__init__.py", R"py(from .alt import f
from .impl import *
)py"},
              {"pkg/alt.py", kAlt},
              {"pkg/impl.py", kImpl},
              {"main.py", R"py(from pkg import f
print(f(0))
)py"}},
             R"py(from pkg import f
print(f(0, b=1))
)py",
             {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant::fix::testing::star_reexports_test
