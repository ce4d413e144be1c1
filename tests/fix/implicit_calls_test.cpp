// Calls that Python makes itself, with no call written in the checked files:
// a class named by `raise`, `keys` of a mapping unpacked with `**`, the
// hook methods a standard-library base calls, `type(it)(...)`; and the
// defaults of dataclass fields, which are also class attributes and which
// the generated constructors of subclasses rely on. main.py prints what every
// call received, before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::implicit_calls_test {
namespace {

using Case = TreeCase;

class ImplicitCall : public ::testing::TestWithParam<Case> {};

TEST_P(ImplicitCall, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// Boom passes its parameter on to Exception, so a copy rebuilt from `args`
// still gets it: only the raise statements decide whether it is kept. The
// call into Exception's own __init__ is not one the fixer can tie, and says so.
const std::string kErrors = R"py(class Boom(Exception):
    def __init__(self, code=3):
        Exception.__init__(self, code)
        self.code = code


class Sub(Boom):
    pass
)py";
const std::string kErrorsFixed = R"py(class Boom(Exception):
    def __init__(self, code):
        Exception.__init__(self, code)
        self.code = code


class Sub(Boom):
    pass
)py";

INSTANTIATE_TEST_SUITE_P(
    PythonCalls, ImplicitCall,
    ::testing::Values(Case{"raise_calls_the_class_with_no_arguments",
                           {{"errors.py", kErrors}, {"main.py", R"py(import errors as mod
from errors import Boom, Sub


def report(n):
    try:
        if n == 0:
            raise Boom
        if n == 1:
            raise Sub from None
        if n == 2:
            raise mod.Boom from None
        raise KeyError() from Boom
    except Exception as e:
        return (type(e).__name__, getattr(e, "code", None), getattr(e.__cause__, "code", None))


print([report(n) for n in range(4)])
)py"}},
                           {{"errors.py", kErrorsFixed}, {"main.py", R"py(import errors as mod
from errors import Boom, Sub


def report(n):
    try:
        if n == 0:
            raise Boom(code=3)
        if n == 1:
            raise Sub(code=3) from None
        if n == 2:
            raise mod.Boom(code=3) from None
        raise KeyError() from Boom(code=3)
    except Exception as e:
        return (type(e).__name__, getattr(e, "code", None), getattr(e.__cause__, "code", None))


print([report(n) for n in range(4)])
)py"}},
                           {"errors.py:3:9 __init__: this call cannot be tied to the definition that was fixed"}},
                      // The name may hold either class when the raise runs.
                      Case{"raise_of_an_untied_class_keeps_the_defaults",
                           {{"errors.py", kErrors}, {"main.py", R"py(import sys

from errors import Boom

if len(sys.argv) > 5:
    class Boom(Exception):
        pass


def report():
    try:
        raise Boom
    except Exception as e:
        return getattr(e, "code", None)


print(report())
)py"}},
                           {{"errors.py", kUnchanged}, {"main.py", kUnchanged}},
                           {"errors.py:3:9 __init__: this call cannot be tied to the definition that was fixed",
                            "main.py:12:15 Boom: this call cannot be tied to the definition that was fixed"}},
                      // `{**m}`, `dict(m)` and `f(**m)` call m.keys() with no arguments.
                      Case{"keys_is_called_by_unpacking",
                           {{"main.py", R"py(class Pairs:
    def keys(self, prefix="k"):
        return [prefix + "1", prefix + "2"]

    def __getitem__(self, key):
        return key.upper()


def show(**kwargs):
    return kwargs


m = Pairs()
print({**m}, dict(m), show(**m))
)py"}},
                           {{"main.py", kUnchanged}},
                           {}},
                      // Python calls __init_subclass__ with the new class: `cls` is a class,
                      // so `cls.describe(cls)` passes the class as `self`.
                      Case{"init_subclass_receives_the_class",
                           {{"main.py", R"py(class Base:
    def describe(self, verbose=False):
        return (self.__name__, verbose)

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        print(cls.describe(cls))


class Child(Base):
    pass
)py"}},
                           {{"main.py", R"py(class Base:
    def describe(self, verbose):
        return (self.__name__, verbose)

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        print(cls.describe(cls, verbose=False))


class Child(Base):
    pass
)py"}},
                           {}},
                      // logging.Handler calls emit(record) on its instances; the hook is
                      // reached through a base in another module, an assigned alias, and
                      // a module alias.
                      Case{"library_hooks_through_other_modules_and_aliases",
                           {{"base.py", R"py(import logging


class Base(logging.Handler):
    pass
)py"},
                            {"main.py", R"py(import logging
import logging as L

from base import Base

Handler = logging.Handler


class Mine(Base):
    def emit(self, record, extra=None):
        print("mine", record.getMessage(), extra)


class Other(Handler):
    def emit(self, record, extra=None):
        print("other", record.getMessage(), extra)


class Third(L.Handler):
    def emit(self, record, extra=None):
        print("third", record.getMessage(), extra)


log = logging.getLogger("implicit")
log.propagate = False
for handler in (Mine(), Other(), Third()):
    log.addHandler(handler)
log.warning("hi")
)py"}},
                           {{"main.py", kUnchanged}},
                           {}},
                      // Any subclass may be the instance's class: the calls keep the defaults.
                      Case{"class_of_a_local_instance",
                           {{"main.py", R"py(class Foo:
    def __init__(self, x=1):
        self.x = x


def copies():
    it = Foo()
    a = type(it)()
    b = it.__class__()
    return a.x, b.x


print(copies())
)py"}},
                           {{"main.py", R"py(class Foo:
    def __init__(self, x=1):
        self.x = x


def copies():
    it = Foo(x=1)
    a = type(it)()
    b = it.__class__()
    return a.x, b.x


print(copies())
)py"}},
                           {"main.py:8:9 type: this call cannot be tied to the definition that was fixed",
                            "main.py:9:9 __class__: this call cannot be tied to the definition that was fixed"}}));

}  // namespace
}  // namespace brevant::fix::testing::implicit_calls_test
