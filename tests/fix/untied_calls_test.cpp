// Calls that cannot be tied to a definition but may reach a fixed one: when
// they keep the defaults of that name, and when they only warn.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::string fixed_lib;
  std::vector<std::string> warnings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Untied : public ::testing::TestWithParam<Case> {};

TEST_P(Untied, KeepDefaultsTheCallMayRelyOn) {
  const Case& c = GetParam();
  FixtureTree tree(c.files);
  const std::string before = run_python(tree.root());
  Outcome out = tree.fix();
  EXPECT_EQ(out.files["lib.py"], c.fixed_lib);
  EXPECT_EQ(out.warnings, c.warnings);
  FixtureTree after(out.files);
  EXPECT_EQ(run_python(after.root()), before);
}

const std::string kLib = "def f(x=1):\n    return x\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, Untied,
    ::testing::Values(
        Case{"parameter_named_like_a_fixed_function",
             {{"lib.py", kLib}, {"main.py", "from lib import f as g\n\n\ndef call(f):\n    return f()\n\n\nprint(call(g))\n"}},
             kLib,
             {"main.py:5:12 f: this call cannot be tied to the definition that was fixed",
              "main.py:8:12 g: it is named here without being called, so the removed default cannot be supplied"}},
        Case{"instance_of_a_self_instantiating_class",
             {{"lib.py",
               "class Own:\n    def __new__(cls):\n        return super().__new__(cls)\n\n    def m(self, x=1):\n"
               "        return x\n"},
              {"main.py", "from lib import Own\n\n\ndef use():\n    o = Own()\n    return o.m()\n\n\nprint(use())\n"}},
             "class Own:\n    def __new__(cls):\n        return super().__new__(cls)\n\n    def m(self, x=1):\n"
             "        return x\n",
             {"main.py:6:12 m: this call cannot be tied to the definition that was fixed"}},
        Case{"alias_of_a_class_with_a_fixed_constructor",
             {{"lib.py", "class Widget:\n    def __init__(self, size=3):\n        self.size = size\n"},
              {"main.py", "import lib\n\nAlias = lib.Widget\nprint(Alias().size)\n"}},
             "class Widget:\n    def __init__(self, size=3):\n        self.size = size\n",
             {"main.py:4:7 Alias: this call cannot be tied to the definition that was fixed"}}));

}  // namespace
}  // namespace brevant::fix::testing
