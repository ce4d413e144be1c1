// Which definition a call reaches: receivers in methods, nested functions
// and lambdas, classes and their instances, super() and type(self), names
// that later statements rebind, class-level names, globals and modules.
// Cases that can run are run before and after the fix and must print the same.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::call_targets_test {
namespace {

using Case = MainCase;

// Runs each case as a test of its own. The parameter is a `MainCase`, which carries one expected
// text, that of main.py, and a `runs` flag for modules that are compared but not executed.
class Resolution : public ::testing::TestWithParam<Case> {};

// A case passes only if the appended texts, the refused calls with their positions and the printed
// output all agree. A call tied to the wrong definition shows up as an unexpected argument in
// main.py, and a call missed altogether as a missing warning or a changed output.
TEST_P(Resolution, TiesCallsAsPythonWould) {
  const Case& c = GetParam();
  // The expected map names main.py alone, so the texts of lib.py and the package files are not
  // compared. A default removed there shows only when main.py runs: if a call still relied on it,
  // Python would raise a TypeError. With `runs` false, just the new text of main.py and the
  // warnings are checked.
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

// `f` has the default to remove, and `other` takes no arguments at all. Cases rebind the name `f`
// to `other`, so an `x=1` appended to the wrong call would fail when run. Each function prints its
// own name, which shows in the output which one was reached.
const std::string kLib =
    R"py(def f(x=1):
    print('f', x)


def other():
    print('other')
)py";

// How a method is reached decides what is already filled: `self.m()` supplies the receiver itself,
// while `cls.i(obj)` passes it as a written argument, and both lack just `x`. A nested function
// sees the outer `self` unless it has its own parameter of that name. In
// `local_binding_hides_the_import`, assigning `f` anywhere in `g` makes it local there, while
// `global f` in `h` restores the import. In `instances_bound_once_in_a_function`, the default of
// `m` goes although the call in `twice` is only reported, so the module runs just `once()`.
INSTANTIATE_TEST_SUITE_P(
    Calls, Resolution,
    ::testing::Values(Case{"receiver_in_nested_def_and_lambda",
                           {{"main.py",
                             R"py(class C:
    def m(self, x=1):
        print(x)

    def run(self):
        def inner():
            self.m()
        inner()
        (lambda: self.m())()


C().run()
)py"}},
                           R"py(class C:
    def m(self, x):
        print(x)

    def run(self):
        def inner():
            self.m(x=1)
        inner()
        (lambda: self.m(x=1))()


C().run()
)py",
                           {}},
                      Case{"nested_def_rebinding_the_receiver_has_none",
                           {{"main.py",
                             R"py(class C:
    def m(self, x=1):
        print(x)

    def run(self):
        def other(self):
            self.m()
)py"}},
                           R"py(class C:
    def m(self, x):
        print(x)

    def run(self):
        def other(self):
            self.m()
)py",
                           {"main.py:7:13 m: this call cannot be tied to the definition that was fixed"},
                           false},
                      Case{"method_kinds_through_class_and_receiver",
                           {{"main.py",
                             R"py(class C:
    def i(self, x=1):
        print('i', x)

    @classmethod
    def c(cls, x=2):
        print('c', x)

    @staticmethod
    def s(x=3):
        print('s', x)

    @classmethod
    def run(cls, obj):
        cls.i(obj)
        cls.c()
        cls.s()

    def go(self):
        type(self).i(self)
        type(self).c()


C.run(C())
C().s()
C().go()
)py"}},
                           R"py(class C:
    def i(self, x):
        print('i', x)

    @classmethod
    def c(cls, x):
        print('c', x)

    @staticmethod
    def s(x):
        print('s', x)

    @classmethod
    def run(cls, obj):
        cls.i(obj, x=1)
        cls.c(x=2)
        cls.s(x=3)

    def go(self):
        type(self).i(self, x=1)
        type(self).c(x=2)


C.run(C())
C().s(x=3)
C().go()
)py",
                           {}},
                      Case{"super_forms",
                           {{"main.py",
                             R"py(class A:
    def __init__(self, v=1):
        print('A', v)


class B(A):
    def __init__(self):
        super().__init__()
        super(B, self).__init__()


B()
)py"}},
                           R"py(class A:
    def __init__(self, v):
        print('A', v)


class B(A):
    def __init__(self):
        super().__init__(v=1)
        super(B, self).__init__(v=1)


B()
)py",
                           {}},
                      Case{"instances_bound_once_in_a_function",
                           {{"main.py",
                             R"py(class C:
    def m(self, x=1):
        print(x)


def once():
    c = C()
    c.m()


def twice():
    c = C()
    c = C()
    c.m()


once()
)py"}},
                           R"py(class C:
    def m(self, x):
        print(x)


def once():
    c = C()
    c.m(x=1)


def twice():
    c = C()
    c = C()
    c.m()


once()
)py",
                           {"main.py:14:5 m: this call cannot be tied to the definition that was fixed"}},
                      Case{"local_binding_hides_the_import",
                           {{"lib.py", kLib},
                            {"main.py",
                             R"py(from lib import f, other


def g():
    f = other
    f()


def h():
    global f
    f()


g()
h()
)py"}},
                           R"py(from lib import f, other


def g():
    f = other
    f()


def h():
    global f
    f(x=1)


g()
h()
)py",
                           {"main.py:6:5 f: this call cannot be tied to the definition that was fixed"}},
                      // Dotted owners written with spaces or parentheses, and a target
                      // reached only under the name another module re-exports it as.
                      Case{"dotted_owners_and_renamed_reexports",
                           {{"pkg/__init__.py", ""},
                            {"pkg/lib.py", kLib},
                            {"pkg/again.py", "from pkg.lib import f as g\n"},
                            {"main.py",
                             R"py(import pkg.lib
import pkg.again
from pkg.again import g

pkg . lib.f()
(pkg.lib).f()
pkg.again.g()
g()
)py"}},
                           R"py(import pkg.lib
import pkg.again
from pkg.again import g

pkg . lib.f(x=1)
(pkg.lib).f(x=1)
pkg.again.g(x=1)
g(x=1)
)py",
                           {}},
                      Case{"module_level_def_replaces_the_import",
                           {{"lib.py", kLib}, {"main.py", R"py(from lib import f

f()


def f():
    print('own')


f()
)py"}},
                           R"py(from lib import f

f(x=1)


def f():
    print('own')


f()
)py",
                           {"main.py:10:1 f: this call cannot be tied to the definition that was fixed"}},
                      Case{"class_level_import_not_seen_by_methods",
                           {{"lib.py", kLib},
                            {"main.py",
                             R"py(def f():
    print('module f')


class K:
    from lib import f
    f()

    def m(self):
        f()


K().m()
)py"}},
                           R"py(def f():
    print('module f')


class K:
    from lib import f
    f(x=1)

    def m(self):
        f()


K().m()
)py",
                           {"main.py:10:9 f: this call cannot be tied to the definition that was fixed"}},
                      Case{"module_attributes_and_modules",
                           {{"pkg/__init__.py", ""}, {"pkg/mod.py", kLib}, {"main.py", R"py(import pkg.mod
import pkg.mod as m

pkg.mod.f()
m.f(2)
)py"}},
                           R"py(import pkg.mod
import pkg.mod as m

pkg.mod.f(x=1)
m.f(2)
)py",
                           {}}));

}  // namespace
}  // namespace brevant::fix::testing::call_targets_test
