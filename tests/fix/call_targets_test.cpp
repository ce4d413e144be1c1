// Which definition a call reaches: receivers in methods, nested functions
// and lambdas, classes and their instances, super() and type(self), names
// that later statements rebind, class-level names, globals and modules.
// Cases that can run are run before and after the fix and must print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

using Case = MainCase;

class Resolution : public ::testing::TestWithParam<Case> {};

TEST_P(Resolution, TiesCallsAsPythonWould) {
  const Case& c = GetParam();
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

const std::string kLib =
    "def f(x=1):\n    print('f', x)\n\n\ndef other():\n    print('other')\n";

INSTANTIATE_TEST_SUITE_P(
    Calls, Resolution,
    ::testing::Values(
        Case{"receiver_in_nested_def_and_lambda",
             {{"main.py",
               "class C:\n    def m(self, x=1):\n        print(x)\n\n    def run(self):\n        def inner():\n"
               "            self.m()\n        inner()\n        (lambda: self.m())()\n\n\nC().run()\n"}},
             "class C:\n    def m(self, x):\n        print(x)\n\n    def run(self):\n        def inner():\n"
             "            self.m(x=1)\n        inner()\n        (lambda: self.m(x=1))()\n\n\nC().run()\n",
             {}},
        Case{"nested_def_rebinding_the_receiver_has_none",
             {{"main.py",
               "class C:\n    def m(self, x=1):\n        print(x)\n\n    def run(self):\n        def other(self):\n"
               "            self.m()\n"}},
             "class C:\n    def m(self, x):\n        print(x)\n\n    def run(self):\n        def other(self):\n"
             "            self.m()\n",
             {"main.py:7:13 m: this call cannot be tied to the definition that was fixed"},
             false},
        Case{"method_kinds_through_class_and_receiver",
             {{"main.py",
               "class C:\n    def i(self, x=1):\n        print('i', x)\n\n    @classmethod\n    def c(cls, x=2):\n"
               "        print('c', x)\n\n    @staticmethod\n    def s(x=3):\n        print('s', x)\n\n"
               "    @classmethod\n    def run(cls, obj):\n        cls.i(obj)\n        cls.c()\n        cls.s()\n"
               "\n    def go(self):\n        type(self).i(self)\n        type(self).c()\n\n\nC.run(C())\nC().s()\nC().go()\n"}},
             "class C:\n    def i(self, x):\n        print('i', x)\n\n    @classmethod\n    def c(cls, x):\n"
             "        print('c', x)\n\n    @staticmethod\n    def s(x):\n        print('s', x)\n\n"
             "    @classmethod\n    def run(cls, obj):\n        cls.i(obj, x=1)\n        cls.c(x=2)\n        cls.s(x=3)\n"
             "\n    def go(self):\n        type(self).i(self, x=1)\n        type(self).c(x=2)\n\n\nC.run(C())\nC().s(x=3)\nC().go()\n",
             {}},
        Case{"super_forms",
             {{"main.py",
               "class A:\n    def __init__(self, v=1):\n        print('A', v)\n\n\nclass B(A):\n"
               "    def __init__(self):\n        super().__init__()\n        super(B, self).__init__()\n\n\nB()\n"}},
             "class A:\n    def __init__(self, v):\n        print('A', v)\n\n\nclass B(A):\n"
             "    def __init__(self):\n        super().__init__(v=1)\n        super(B, self).__init__(v=1)\n\n\nB()\n",
             {}},
        Case{"instances_bound_once_in_a_function",
             {{"main.py",
               "class C:\n    def m(self, x=1):\n        print(x)\n\n\ndef once():\n    c = C()\n    c.m()\n\n\n"
               "def twice():\n    c = C()\n    c = C()\n    c.m()\n\n\nonce()\n"}},
             "class C:\n    def m(self, x):\n        print(x)\n\n\ndef once():\n    c = C()\n    c.m(x=1)\n\n\n"
             "def twice():\n    c = C()\n    c = C()\n    c.m()\n\n\nonce()\n",
             {"main.py:14:5 m: this call cannot be tied to the definition that was fixed"}},
        Case{"local_binding_hides_the_import",
             {{"lib.py", kLib},
              {"main.py",
               "from lib import f, other\n\n\ndef g():\n    f = other\n    f()\n\n\ndef h():\n    global f\n    f()\n\n\n"
               "g()\nh()\n"}},
             "from lib import f, other\n\n\ndef g():\n    f = other\n    f()\n\n\ndef h():\n    global f\n    f(x=1)\n\n\n"
             "g()\nh()\n",
             {"main.py:6:5 f: this call cannot be tied to the definition that was fixed"}},
        // Dotted owners written with spaces or parentheses, and a target
        // reached only under the name another module re-exports it as.
        Case{"dotted_owners_and_renamed_reexports",
             {{"pkg/__init__.py", ""},
              {"pkg/lib.py", kLib},
              {"pkg/again.py", "from pkg.lib import f as g\n"},
              {"main.py",
               "import pkg.lib\nimport pkg.again\nfrom pkg.again import g\n\npkg . lib.f()\n(pkg.lib).f()\n"
               "pkg.again.g()\ng()\n"}},
             "import pkg.lib\nimport pkg.again\nfrom pkg.again import g\n\npkg . lib.f(x=1)\n(pkg.lib).f(x=1)\n"
             "pkg.again.g(x=1)\ng(x=1)\n",
             {}},
        Case{"module_level_def_replaces_the_import",
             {{"lib.py", kLib},
              {"main.py", "from lib import f\n\nf()\n\n\ndef f():\n    print('own')\n\n\nf()\n"}},
             "from lib import f\n\nf(x=1)\n\n\ndef f():\n    print('own')\n\n\nf()\n",
             {"main.py:10:1 f: this call cannot be tied to the definition that was fixed"}},
        Case{"class_level_import_not_seen_by_methods",
             {{"lib.py", kLib},
              {"main.py",
               "def f():\n    print('module f')\n\n\nclass K:\n    from lib import f\n    f()\n\n    def m(self):\n"
               "        f()\n\n\nK().m()\n"}},
             "def f():\n    print('module f')\n\n\nclass K:\n    from lib import f\n    f(x=1)\n\n    def m(self):\n"
             "        f()\n\n\nK().m()\n",
             {"main.py:10:9 f: this call cannot be tied to the definition that was fixed"}},
        Case{"module_attributes_and_modules",
             {{"pkg/__init__.py", ""},
              {"pkg/mod.py", kLib},
              {"main.py", "import pkg.mod\nimport pkg.mod as m\n\npkg.mod.f()\nm.f(2)\n"}},
             "import pkg.mod\nimport pkg.mod as m\n\npkg.mod.f(x=1)\nm.f(2)\n",
             {}}));

}  // namespace
}  // namespace brevant::fix::testing
