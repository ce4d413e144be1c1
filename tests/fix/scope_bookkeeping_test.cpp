// The scope model as the walk moves through handlers, class bodies,
// annotations and files that do not parse: which calls are still tied.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::scope_bookkeeping_test {
namespace {

// `fixed_main` is the expected main.py, or kUnchanged when no edit is due. `runs` is false for the
// two programs that Python does not complete: one calls a name its handler deleted, the other has
// a misplaced future import.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::string fixed_main;
  // Full warning texts; line and column count from 1.
  std::vector<std::string> warnings;
  bool runs = true;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace;
// failures then show the case's name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Scopes : public ::testing::TestWithParam<Case> {};

TEST_P(Scopes, FollowTheWalk) {
  const Case& c = GetParam();
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

// `f()` should become `f(x=1)`. Printing and returning `x` makes the value that arrived visible in
// the output.
const std::string kLib = R"py(def f(x=1):
    print('f', x)
    return x
)py";

// A call is edited only where `f` is still the import. In the class case a second import binds the
// name again after the handler, so the call is tied. With the future import at the top,
// annotations stay as written, but the parameter default `f()` runs at definition and is edited;
// being no literal, it cannot be copied into `g()`, hence the warning. Under an `if` that import
// has no such effect, and the return annotation is edited. The file that does not parse adds no
// warning and does not stop main.py's fix.
INSTANTIATE_TEST_SUITE_P(
    Calls, Scopes,
    ::testing::Values(
        // Python deletes the handler's name when the handler ends.
        Case{"module_handler_name_gone_after_it",
             {{"lib.py", kLib},
              {"main.py",
               R"py(from lib import f

try:
    open('/')
except OSError as f:
    print(f)
f()
)py"}},
             kUnchanged,
             {"main.py:7:1 f: this call cannot be tied to the definition that was fixed"},
             false},
        Case{"class_handler_restores_the_class_binding",
             {{"lib.py", kLib},
              {"main.py",
               R"py(class K:
    from lib import f
    try:
        raise ValueError
    except ValueError as f:
        print(type(f).__name__)
    from lib import f
    f()
)py"}},
             R"py(class K:
    from lib import f
    try:
        raise ValueError
    except ValueError as f:
        print(type(f).__name__)
    from lib import f
    f(x=1)
)py",
             {}},
        Case{"elif_test_inside_a_function",
             {{"lib.py", kLib},
              {"main.py",
               R"py(from lib import f


def g(c):
    if c:
        pass
    elif f():
        pass


g(0)
)py"}},
             R"py(from lib import f


def g(c):
    if c:
        pass
    elif f(x=1):
        pass


g(0)
)py",
             {}},
        Case{"comprehension_targets_hide_the_import",
             {{"lib.py", kLib}, {"main.py", R"py(from lib import f

print([f() for _ in [0]], [f for f in [print]])
)py"}},
             R"py(from lib import f

print([f(x=1) for _ in [0]], [f for f in [print]])
)py",
             {}},
        Case{"future_annotations_not_walked",
             {{"lib.py", kLib},
              {"main.py",
               R"py(from __future__ import annotations as _future

from lib import f


def g(a: f() = f()) -> f():
    v: f() = 0
    return a, v


print(g())
)py"}},
             R"py(from __future__ import annotations as _future

from lib import f


def g(a: f() = f(x=1)) -> f():
    v: f() = 0
    return a, v


print(g())
)py",
             {"main.py:11:7 g: the default removed from `a` is not a literal, so repeating it here could change what "
              "the call means"}},
        Case{"nested_future_import_leaves_annotations_walked",
             {{"lib.py", kLib},
              {"main.py",
               R"py(if True:
    from __future__ import annotations
from lib import f


def g() -> f():
    pass
)py"}},
             R"py(if True:
    from __future__ import annotations
from lib import f


def g() -> f(x=1):
    pass
)py",
             {},
             false},
        Case{"unparsable_file_left_out",
             {{"lib.py", kLib},
              {"bad.py", R"py(from lib import f
f(
)py"},
              {"main.py", R"py(from lib import f
f()
)py"}},
             R"py(from lib import f
f(x=1)
)py",
             {}}));

}  // namespace
}  // namespace brevant::fix::testing::scope_bookkeeping_test
