// The detector's statement walk: code that can never run is not walked,
// constants and `TYPE_CHECKING` decide branches, and scopes keep what they
// know of names to themselves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_helpers.h"

namespace brevant::detect {
namespace {

using testing::check;
using testing::CheckOptions;

// The names of the reported parameters, in report order.
std::vector<std::string> reported(std::string_view text, const CheckOptions& options = {}) {
  // Duplicates and order are kept, so an expected list also fixes how often and in which order the
  // parameters are reported.
  std::vector<std::string> out;
  for (const report::Diagnostic& d : check(text, options).diagnostics) {
    size_t open = d.message.find('`');
    // The name is the text between the first two backquotes of the message, so this depends on the
    // message quoting the parameter before anything else.
    out.push_back(d.message.substr(open + 1, d.message.find('`', open + 1) - open - 1));
  }
  return out;
}

// Each function or lambda in a snippet has a default on a parameter with its own letter, so the
// expected letters tell which branches were walked.
struct WalkCase {
  const char* text;
  std::vector<std::string> reported;
};

class DeadCodeTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DeadCodeTest, WalksOnlyWhatMayRun) { EXPECT_EQ(reported(GetParam().text), GetParam().reported); }

// An empty literal skips the loop body but not its `else`. In `[lambda q=0: q]` the iterable is
// walked before the body, hence `q` before `a`. `while True` still walks its `else`. A name such
// as `DEBUG` decides a branch only when its one assignment is at module level: a second
// assignment, or one inside a function, leaves the branch open. A true `if` or `elif` drops
// everything after it, including later tests. `TYPE_CHECKING` from `typing` leaves both branches
// walked, but one the module sets to False closes its branch.
INSTANTIATE_TEST_SUITE_P(Branches, DeadCodeTest,
                         ::testing::Values(WalkCase{R"py(for x in []:
    g = lambda a=1: a
else:
    h = lambda b=2: b
)py",
                                                    {"b"}},
                                           WalkCase{R"py(for x in ():
    g = lambda a=1: a
)py",
                                                    {}},
                                           WalkCase{R"py(for x in {}:
    g = lambda a=1: a
)py",
                                                    {}},
                                           WalkCase{R"py(for x in [lambda q=0: q]:
    g = lambda a=1: a
)py",
                                                    {"q", "a"}},
                                           WalkCase{R"py(while False:
    g = lambda a=1: a
else:
    h = lambda b=2: b
)py",
                                                    {"b"}},
                                           WalkCase{R"py(while 0:
    g = lambda a=1: a
)py",
                                                    {}},
                                           WalkCase{R"py(while '':
    g = lambda a=1: a
)py",
                                                    {}},
                                           WalkCase{R"py(while None:
    g = lambda a=1: a
)py",
                                                    {}},
                                           WalkCase{R"py(while True:
    g = lambda a=1: a
else:
    h = lambda b=2: b
)py",
                                                    {"a", "b"}},
                                           WalkCase{R"py(DEBUG = False
if DEBUG:
    def f(a=1): pass
)py",
                                                    {}},
                                           WalkCase{R"py(DEBUG = False
DEBUG = load()
if DEBUG:
    def f(a=1): pass
)py",
                                                    {"a"}},
                                           WalkCase{R"py(def g():
    DEBUG = False
    if DEBUG:
        def f(a=1): pass
)py",
                                                    {"a"}},
                                           WalkCase{R"py(if 1:
    def f(a=1): pass
elif (lambda b=2: b):
    pass
else:
    def h(c=3): pass
)py",
                                                    {"a"}},
                                           WalkCase{R"py(if x:
    def f(a=1): pass
elif True:
    def g(b=2): pass
else:
    def h(c=3): pass
)py",
                                                    {"a", "b"}},
                                           WalkCase{R"py(if False:
    def f(a=1): pass
else:
    def g(b=2): pass
)py",
                                                    {"b"}},
                                           WalkCase{R"py(if x:
    pass
else:
    def g(b=2): pass
)py",
                                                    {"b"}},
                                           WalkCase{R"py(TYPE_CHECKING = False
if TYPE_CHECKING:
    def f(a=1): pass
)py",
                                                    {}},
                                           WalkCase{R"py(from typing import TYPE_CHECKING
if TYPE_CHECKING:
    def f(a=1): pass
else:
    def g(b=2): pass
)py",
                                                    {"a", "b"}},
                                           WalkCase{R"py(if typing.TYPE_CHECKING:
    def f(a=1): pass
)py",
                                                    {"a"}}));

// Whether each reported default of the snippet carries its fix.
std::vector<bool> fixes(std::string_view text) {
  // Gives one entry per diagnostic in report order, with false for a diagnostic that has no fix,
  // so the length of the result also shows how many defaults were reported.
  std::vector<bool> out;
  for (const report::Diagnostic& d : check(text, CheckOptions{.fixing = true}).diagnostics)
    out.push_back(d.fix.has_value());
  return out;
}

// A renamed staticmethod keeps a method's fix only while the name still
// denotes it; the walk's knowledge of that name shows in the fix.
TEST(StatementWalk, RebindingForgetsWellKnownNamesOnlyWhereItSurelyRuns) {
  const char* prefix = "from builtins import staticmethod as sm\n";
  // `m` takes no `self`, so its fix depends on `sm` still being known as `staticmethod` when the
  // class is walked.
  const char* method = R"py(class C:
    @sm
    def m(x=1): pass
)py";
  // `between` must not add a parameter with a default of its own: the check expects exactly one
  // entry, the one for `x=1`.
  struct Case {
    const char* between;
    bool fixed;
  };
  // A rebinding that may not run, under an `if` or as the name of an `except` handler, leaves the
  // import known. One that runs in the module's straight flow forgets it, and so do a top-level
  // `for` target and a `match` capture. A parameter or a walrus inside a lambda binds only in its
  // own scope. `global sm` reaches out of the function, so the name is forgotten although `g` is
  // never called.
  for (const Case& c : {
           Case{"", true},
           Case{"sm = other\n", false},
           Case{R"py(if cond:
    sm = other
)py",
                true},
           Case{R"py(for sm in items:
    pass
)py",
                false},
           Case{R"py(if cond:
    for sm in items:
        pass
)py",
                true},
           Case{R"py(with ctx() as sm:
    pass
)py",
                false},
           Case{"(sm := other)\n", false},
           Case{"f = lambda: (sm := other)\n", true},
           Case{R"py(def g(sm):
    pass
)py",
                true},
           Case{R"py(def sm():
    pass
)py",
                false},
           Case{R"py(try:
    pass
except E as sm:
    pass
)py",
                true},
           Case{R"py(match v:
    case [sm]:
        pass
)py",
                false},
           Case{R"py(def g():
    global sm
    sm = other
)py",
                false},
       }) {
    // The rebinding has to stand between the import and the class, since the walk takes statements
    // in order and only what precedes the decorator can change what `sm` means there.
    std::string text = std::string(prefix) + c.between + method;
    EXPECT_EQ(fixes(text), std::vector<bool>{c.fixed}) << text;
  }
}

// Within the handler `b` is the caught exception, so `b.staticmethod` is unknown and `x` gets no
// fix. After the handler the name means the imported module again, and `y` gets one.
TEST(StatementWalk, ExceptHandlerNameHidesAnImportOnlyInsideTheHandler) {
  const char* text =
      R"py(import builtins as b
try:
    pass
except E as b:
    class C:
        @b.staticmethod
        def m(x=1): pass
class D:
    @b.staticmethod
    def m(y=1): pass
)py";
  EXPECT_EQ(fixes(text), (std::vector<bool>{false, true}));
}

// The constructor fields a dataclass inherits through a name show whether
// the walk tied that name to the class: an untied base leaves the
// constructor's fields incomplete.
std::string constructor_of(std::string_view text, std::string_view qualname) {
  // Searches the fix targets for the dataclass constructor with this qualified name and renders it
  // as text, so that a failed comparison shows both the fields and their state.
  FileCheckResult r = check(text, CheckOptions{.fixing = true});
  for (const model::FixTarget& t : r.fix_targets) {
    // The name alone is not enough to select a target: one of another kind is skipped even when
    // its qualified name matches.
    if (t.qualname != qualname || !std::holds_alternative<model::DataclassConstructorTarget>(t.kind)) continue;
    std::string fields;
    // Every field is followed by a blank, which also separates the last one from the closing word,
    // as in `x y complete`.
    for (const std::string& f : t.positional_names) fields += f + " ";
    return fields + (t.rewritable ? "complete" : "incomplete");
  }
  // Keeps a constructor that was not found apart from one that was found with incomplete fields.
  return "none";
}

TEST(StatementWalk, AssignmentsAliasFieldClasses) {
  const char* base =
      R"py(from dataclasses import dataclass
@dataclass
class Cls:
    x: int = 1
)py";
  // `Alias` stands for Cls, so D inherits `x`, and the base's field comes before D's own `y`.
  EXPECT_EQ(constructor_of(std::string(base) + R"py(Alias = Cls
@dataclass
class D(Alias):
    y: int = 2
)py",
                           "D"),
            "x y complete");
  // The counterpart to the alias: a base that nothing binds contributes no fields, and the
  // constructor is marked incomplete.
  EXPECT_EQ(constructor_of(std::string(base) + R"py(@dataclass
class D(Unknown):
    y: int = 2
)py",
                           "D"),
            "y incomplete");
  // An alias made inside a function works for a class in the same function, whose qualified name
  // carries the `<locals>` part.
  EXPECT_EQ(constructor_of(std::string(base) +
                               R"py(def f():
    A2 = Cls
    @dataclass
    class E(A2):
        z: int = 3
)py",
                           "f.<locals>.E"),
            "x z complete");
  // The local `Cls = other` hides the module's class within `g`, so A3 must not be tied to the
  // outer Cls and its `x`.
  EXPECT_EQ(constructor_of(std::string(base) +
                               R"py(def g():
    Cls = other
    A3 = Cls
    @dataclass
    class G(A3):
        z: int = 3
)py",
                           "g.<locals>.G"),
            "z incomplete");
  // The second assignment replaces the first, so the earlier tie to Cls must not survive it.
  EXPECT_EQ(constructor_of(std::string(base) + R"py(Alias = Cls
Alias = other()
@dataclass
class D(Alias):
    y: int = 2
)py",
                           "D"),
            "y incomplete");
  // `o` is an instance, not a class: `o.Inner` is still traced through the type of `Outer()` to
  // the nested dataclass, and H inherits its `x`.
  const char* nested =
      R"py(from dataclasses import dataclass
class Outer:
    @dataclass
    class Inner:
        x: int = 1
o = Outer()
@dataclass
class H(o.Inner):
    y: int = 2
)py";
  EXPECT_EQ(constructor_of(nested, "H"), "x y complete");
}

}  // namespace
}  // namespace brevant::detect
