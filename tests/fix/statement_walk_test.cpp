// The statement walk in the positions the black-box cases leave out: the
// snapshot rule of while, try, match and for-else inside functions, targets
// inside functions and class bodies, and the module-level blocks that may or
// may not run. main.py runs with Python before and after the fix and must
// print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::statement_walk_test {
namespace {

// A case supplies only main.py, since m.py and n.py are the same for each one. The two
// expectations go together: a call of f that gets its default written out shows up in `fixed`, and
// a call that stays as it was has its position in `warnings`. for_body_undone has one of each.
struct Case {
  const char* name;
  // This must be a program that runs, not just text that parses. Where a block may or may not run,
  // calls such as g(True) and g(False) take both paths, so a wrong edit shows. In while_may_run,
  // f(1, b=2) would raise TypeError under g(True), because f is then n's and has no parameter b.
  std::string main;
  // The whole expected text of main.py, compared with nothing left out, so a new case has to
  // repeat the lines that do not change. kUnchanged stands for a main.py in which no call is
  // rewritten.
  std::string fixed;
  // Each entry is file:line:column and then the message, with line and column counted from 1. In
  // while_may_run the call is on the sixth line after four spaces, which gives main.py:6:5.
  std::vector<std::string> warnings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The f of this module and the one in kN differ in the name and value of their default. The
// argument that is added therefore tells which definition the walk tied the call to: b=2 means
// m.py.
const std::string kM = R"py(def f(a, b=2):
    print('m.f', a, b)
)py";
// Here the added argument is c=3. The printed prefix differs too, so running main.py shows which f
// was really called.
const std::string kN = R"py(def f(a, c=3):
    print('n.f', a, c)
)py";
// The part that the warnings share. A case puts the position and a space in front, and the leading
// f is the name at the call.
const std::string kUntied = "f: this call cannot be tied to the definition that was fixed";

class StatementWalk : public ::testing::TestWithParam<Case> {};

// A call may be edited only if a single definition of f can reach it. Otherwise the edit could
// name a parameter that the other f lacks, so the call must be left alone and reported.
TEST_P(StatementWalk, RewritesAndStillRuns) {
  const Case& c = GetParam();
  expect_fix({{"m.py", kM}, {"n.py", kN}, {"main.py", c.main}}, {{"main.py", c.fixed}}, c.warnings);
}

// The pairs show where doubt begins. In while_may_run f is m's before the loop and n's if the body
// ran, so the call after it is not edited. In while_cannot_run the test is 0, the import from n
// never runs, and the call gets b=2. In for_body_undone the call inside the body can only mean n's
// f and gets c=3, but f(2) after the loop is in doubt, because xs may be empty. The case names
// become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Positions, StatementWalk,
                         ::testing::Values(
                             // Inside functions: the snapshot rule.
                             Case{"while_may_run",
                                  R"py(def g(c):
    from m import f
    while c:
        from n import f
        break
    f(1)
g(True)
g(False)
)py",
                                  kUnchanged,
                                  {"main.py:6:5 " + kUntied}},
                             Case{"while_cannot_run",
                                  R"py(def g():
    from m import f
    while 0:
        from n import f
    f(1)
g()
)py",
                                  R"py(def g():
    from m import f
    while 0:
        from n import f
    f(1, b=2)
g()
)py",
                                  {}},
                             Case{"try_may_change",
                                  R"py(def g():
    from m import f
    try:
        from n import f
    except ImportError:
        pass
    f(1)
g()
)py",
                                  kUnchanged,
                                  {"main.py:7:5 " + kUntied}},
                             Case{"match_may_change",
                                  R"py(def g(x):
    from m import f
    match x:
        case 1:
            from n import f
    f(1)
g(1)
g(2)
)py",
                                  kUnchanged,
                                  {"main.py:6:5 " + kUntied}},
                             Case{"untouched_binding_survives",
                                  R"py(def g(x):
    from m import f
    match x:
        case 1:
            pass
    f(1)
g(1)
)py",
                                  R"py(def g(x):
    from m import f
    match x:
        case 1:
            pass
    f(1, b=2)
g(1)
)py",
                                  {}},
                             Case{"for_else_undone",
                                  R"py(def g(xs):
    from m import f
    for x in xs:
        pass
    else:
        from n import f
    f(1)
g([])
)py",
                                  kUnchanged,
                                  {"main.py:7:5 " + kUntied}},
                             Case{"for_body_undone",
                                  R"py(def g(xs):
    from m import f
    for x in xs:
        from n import f
        f(1)
    f(2)
g([])
g([0])
)py",
                                  R"py(def g(xs):
    from m import f
    for x in xs:
        from n import f
        f(1, c=3)
    f(2)
g([])
g([0])
)py",
                                  {"main.py:6:5 " + kUntied}},
                             Case{"with_target_in_function",
                                  R"py(import contextlib
def other(a):
    print('other', a)
def g():
    from m import f
    with contextlib.nullcontext(other) as f:
        f(1)
g()
)py",
                                  kUnchanged,
                                  {"main.py:7:9 " + kUntied}},
                             Case{"for_target_in_class_body",
                                  R"py(def other(a):
    print('other', a)
class C:
    from n import f
    for f in [other]:
        pass
    f(1)
)py",
                                  kUnchanged,
                                  {"main.py:7:5 " + kUntied}},
                             // At module level a block that may or may not run is walked, but what it
                             // bound is in doubt afterwards: the call is left alone and both defaults stay.
                             Case{"module_if_unknown",
                                  R"py(c = True
if c:
    from n import f
else:
    from m import f
f(1)
)py",
                                  kUnchanged,
                                  {"main.py:6:1 " + kUntied}},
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
                                  R"py(if True:
    from n import f
else:
    from m import f
f(1)
)py",
                                  R"py(if True:
    from n import f
else:
    from m import f
f(1, c=3)
)py",
                                  {}},
                             Case{"module_try_import_fallback",
                                  R"py(try:
    from n import f
except ImportError:
    from m import f
f(1)
)py",
                                  kUnchanged,
                                  {"main.py:5:1 " + kUntied}},
                             Case{"star_import_binds_again",
                                  R"py(def other(a):
    print('other', a)
f = other
f(1)
from m import *
f(2)
)py",
                                  R"py(def other(a):
    print('other', a)
f = other
f(1)
from m import *
f(2, b=2)
)py",
                                  {"main.py:4:1 " + kUntied}},
                             Case{"module_loop_body",
                                  R"py(from m import f
for x in [1]:
    from n import f
    f(1)
f(2)
)py",
                                  R"py(from m import f
for x in [1]:
    from n import f
    f(1, c=3)
f(2)
)py",
                                  {"main.py:5:1 " + kUntied}},
                             Case{"module_match_unknown_guard",
                                  R"py(from m import f
c = True
match 1:
    case 1 if c:
        from n import f
    case _:
        pass
f(1)
)py",
                                  kUnchanged,
                                  {"main.py:8:1 " + kUntied}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant::fix::testing::statement_walk_test
