// The detector's statement walk: code that can never run is not walked,
// constants and `TYPE_CHECKING` decide branches, and scopes keep what they
// know of names to themselves.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "check_helpers.h"

namespace brevant::detect {
namespace {

using testing::check;
using testing::CheckOptions;

// The names of the reported parameters, in report order.
std::vector<std::string> reported(std::string_view text, const CheckOptions& options = {}) {
  std::vector<std::string> out;
  for (const report::Diagnostic& d : check(text, options).diagnostics) {
    size_t open = d.message.find('`');
    out.push_back(d.message.substr(open + 1, d.message.find('`', open + 1) - open - 1));
  }
  return out;
}

struct WalkCase {
  const char* text;
  std::vector<std::string> reported;
};

class DeadCodeTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DeadCodeTest, WalksOnlyWhatMayRun) { EXPECT_EQ(reported(GetParam().text), GetParam().reported); }

INSTANTIATE_TEST_SUITE_P(
    Branches, DeadCodeTest,
    ::testing::Values(
        WalkCase{"for x in []:\n    g = lambda a=1: a\nelse:\n    h = lambda b=2: b\n", {"b"}},
        WalkCase{"for x in ():\n    g = lambda a=1: a\n", {}}, WalkCase{"for x in {}:\n    g = lambda a=1: a\n", {}},
        WalkCase{"for x in [lambda q=0: q]:\n    g = lambda a=1: a\n", {"q", "a"}},
        WalkCase{"while False:\n    g = lambda a=1: a\nelse:\n    h = lambda b=2: b\n", {"b"}},
        WalkCase{"while 0:\n    g = lambda a=1: a\n", {}}, WalkCase{"while '':\n    g = lambda a=1: a\n", {}},
        WalkCase{"while None:\n    g = lambda a=1: a\n", {}},
        WalkCase{"while True:\n    g = lambda a=1: a\nelse:\n    h = lambda b=2: b\n", {"a", "b"}},
        WalkCase{"DEBUG = False\nif DEBUG:\n    def f(a=1): pass\n", {}},
        WalkCase{"DEBUG = False\nDEBUG = load()\nif DEBUG:\n    def f(a=1): pass\n", {"a"}},
        WalkCase{"def g():\n    DEBUG = False\n    if DEBUG:\n        def f(a=1): pass\n", {"a"}},
        WalkCase{"if 1:\n    def f(a=1): pass\nelif (lambda b=2: b):\n    pass\nelse:\n    def h(c=3): pass\n", {"a"}},
        WalkCase{"if x:\n    def f(a=1): pass\nelif True:\n    def g(b=2): pass\nelse:\n    def h(c=3): pass\n",
                 {"a", "b"}},
        WalkCase{"if False:\n    def f(a=1): pass\nelse:\n    def g(b=2): pass\n", {"b"}},
        WalkCase{"if x:\n    pass\nelse:\n    def g(b=2): pass\n", {"b"}},
        WalkCase{"TYPE_CHECKING = False\nif TYPE_CHECKING:\n    def f(a=1): pass\n", {}},
        WalkCase{"from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    def f(a=1): pass\n"
                 "else:\n    def g(b=2): pass\n",
                 {"a", "b"}},
        WalkCase{"if typing.TYPE_CHECKING:\n    def f(a=1): pass\n", {"a"}}));

// Whether each reported default of the snippet carries its fix.
std::vector<bool> fixes(std::string_view text) {
  std::vector<bool> out;
  for (const report::Diagnostic& d : check(text, CheckOptions{.fixing = true}).diagnostics) out.push_back(d.fix.has_value());
  return out;
}

// A renamed staticmethod keeps a method's fix only while the name still
// denotes it; the walk's knowledge of that name shows in the fix.
TEST(StatementWalk, RebindingForgetsWellKnownNamesOnlyWhereItSurelyRuns) {
  const char* prefix = "from builtins import staticmethod as sm\n";
  const char* method = "class C:\n    @sm\n    def m(x=1): pass\n";
  struct Case {
    const char* between;
    bool fixed;
  };
  for (const Case& c : {
           Case{"", true},
           Case{"sm = other\n", false},
           Case{"if cond:\n    sm = other\n", true},
           Case{"for sm in items:\n    pass\n", false},
           Case{"if cond:\n    for sm in items:\n        pass\n", true},
           Case{"with ctx() as sm:\n    pass\n", false},
           Case{"(sm := other)\n", false},
           Case{"f = lambda: (sm := other)\n", true},
           Case{"def g(sm):\n    pass\n", true},
           Case{"def sm():\n    pass\n", false},
           Case{"try:\n    pass\nexcept E as sm:\n    pass\n", true},
           Case{"match v:\n    case [sm]:\n        pass\n", false},
           Case{"def g():\n    global sm\n    sm = other\n", false},
       }) {
    std::string text = std::string(prefix) + c.between + method;
    EXPECT_EQ(fixes(text), std::vector<bool>{c.fixed}) << text;
  }
}

TEST(StatementWalk, ExceptHandlerNameHidesAnImportOnlyInsideTheHandler) {
  const char* text =
      "import builtins as b\n"
      "try:\n"
      "    pass\n"
      "except E as b:\n"
      "    class C:\n"
      "        @b.staticmethod\n"
      "        def m(x=1): pass\n"
      "class D:\n"
      "    @b.staticmethod\n"
      "    def m(y=1): pass\n";
  EXPECT_EQ(fixes(text), (std::vector<bool>{false, true}));
}

// The constructor fields a dataclass inherits through a name show whether
// the walk tied that name to the class: an untied base leaves the
// constructor's fields incomplete.
std::string constructor_of(std::string_view text, std::string_view qualname) {
  FileCheckResult r = check(text, CheckOptions{.fixing = true});
  for (const model::FixTarget& t : r.fix_targets) {
    if (t.qualname != qualname || !std::holds_alternative<model::DataclassConstructorTarget>(t.kind)) continue;
    std::string fields;
    for (const std::string& f : t.positional_names) fields += f + " ";
    return fields + (t.rewritable ? "complete" : "incomplete");
  }
  return "none";
}

TEST(StatementWalk, AssignmentsAliasFieldClasses) {
  const char* base =
      "from dataclasses import dataclass\n"
      "@dataclass\n"
      "class Cls:\n"
      "    x: int = 1\n";
  EXPECT_EQ(constructor_of(std::string(base) + "Alias = Cls\n@dataclass\nclass D(Alias):\n    y: int = 2\n", "D"),
            "x y complete");
  EXPECT_EQ(constructor_of(std::string(base) + "@dataclass\nclass D(Unknown):\n    y: int = 2\n", "D"), "y incomplete");
  EXPECT_EQ(constructor_of(std::string(base) +
                               "def f():\n    A2 = Cls\n    @dataclass\n    class E(A2):\n        z: int = 3\n",
                           "f.<locals>.E"),
            "x z complete");
  EXPECT_EQ(constructor_of(std::string(base) +
                               "def g():\n    Cls = other\n    A3 = Cls\n    @dataclass\n    class G(A3):\n"
                               "        z: int = 3\n",
                           "g.<locals>.G"),
            "z incomplete");
  EXPECT_EQ(constructor_of(std::string(base) + "Alias = Cls\nAlias = other()\n@dataclass\nclass D(Alias):\n    y: int = 2\n",
                           "D"),
            "y incomplete");
  const char* nested =
      "from dataclasses import dataclass\n"
      "class Outer:\n"
      "    @dataclass\n"
      "    class Inner:\n"
      "        x: int = 1\n"
      "o = Outer()\n"
      "@dataclass\n"
      "class H(o.Inner):\n"
      "    y: int = 2\n";
  EXPECT_EQ(constructor_of(nested, "H"), "x y complete");
}

}  // namespace
}  // namespace brevant::detect
