// Calls that cannot be tied to a definition but may reach a fixed one: when
// they keep the defaults of that name, and when they only warn.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::untied_calls_test {
namespace {

// Unlike a case with a fixed library, each one brings its own lib.py and main.py, but only the
// text of lib.py is compared.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  // The first case gives kLib itself, so `x=1` must still stand in lib.py after the run.
  std::string fixed_lib;
  std::vector<std::string> warnings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Untied : public ::testing::TestWithParam<Case> {};

TEST_P(Untied, KeepDefaultsTheCallMayRelyOn) {
  const Case& c = GetParam();
  expect_fix(c.files, {{"lib.py", c.fixed_lib}}, c.warnings);
}

// A call without arguments returns 1 only through this default, so removing it would break `f()`
// in main.py.
const std::string kLib = R"py(def f(x=1):
    return x
)py";

// In the first case the parameter f hides what the caller passes, so `f()` at 5:12 is untied, and
// g at 8:12 is a value rather than a call. In the second, a Python `__new__` may return an object
// of another class, so the type of o is not certain.
INSTANTIATE_TEST_SUITE_P(
    Calls, Untied,
    ::testing::Values(
        Case{"parameter_named_like_a_fixed_function",
             {{"lib.py", kLib}, {"main.py", R"py(from lib import f as g


def call(f):
    return f()


print(call(g))
)py"}},
             kLib,
             {"main.py:5:12 f: this call cannot be tied to the definition that was fixed",
              "main.py:8:12 g: it is named here without being called, so the removed default cannot be supplied"}},
        Case{"instance_of_a_self_instantiating_class",
             {{"lib.py",
               R"py(class Own:
    def __new__(cls):
        return super().__new__(cls)

    def m(self, x=1):
        return x
)py"},
              {"main.py", R"py(from lib import Own


def use():
    o = Own()
    return o.m()


print(use())
)py"}},
             kUnchanged,
             {"main.py:6:12 m: this call cannot be tied to the definition that was fixed"}},
        Case{"alias_of_a_class_with_a_fixed_constructor",
             {{"lib.py", R"py(class Widget:
    def __init__(self, size=3):
        self.size = size
)py"},
              {"main.py", R"py(import lib

Alias = lib.Widget
print(Alias().size)
)py"}},
             kUnchanged,
             {"main.py:4:7 Alias: this call cannot be tied to the definition that was fixed"}}));

}  // namespace
}  // namespace brevant::fix::testing::untied_calls_test
