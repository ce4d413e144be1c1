// Classes as Python builds and binds them: the metaclass that a class
// statement calls, dataclasses made by a call or through a decorator
// variable, and the class that `super()` reads where the call runs. main.py
// prints what every call received, before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::class_building_test {
namespace {

class SuperBinding : public ::testing::TestWithParam<MainCase> {};

TEST_P(SuperBinding, FixedMainPrintsTheSame) {
  const MainCase& c = GetParam();
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

// The first argument of super(B, self) is read where the call runs: from a
// method, the module's B rather than the class around it, or what the method
// bound to the name. Neither proxy can be tied, so the calls draw the warning
// instead of taking the default of the wrong class.
const std::string kSuperNames = R"py(class A:
    def m(self, x=1):
        return ("A.m", x)


class B(A):
    def m(self, x=2):
        return ("B.m", x)


class Wrapper:
    class B(B):
        def m(self, x=3):
            return ("Wrapper.B.m", x)

        def call(self):
            return super(B, self).m()


class Leaf(B):
    def m(self, x=4):
        return ("Leaf.m", x)

    def call(self):
        Leaf = B
        return super(Leaf, self).m()


print(Wrapper.B().call(), Leaf().call())
)py";
const std::string kSuperNamesFixed = R"py(class A:
    def m(self, x):
        return ("A.m", x)


class B(A):
    def m(self, x):
        return ("B.m", x)


class Wrapper:
    class B(B):
        def m(self, x):
            return ("Wrapper.B.m", x)

        def call(self):
            return super(B, self).m()


class Leaf(B):
    def m(self, x):
        return ("Leaf.m", x)

    def call(self):
        Leaf = B
        return super(Leaf, self).m()


print(Wrapper.B().call(), Leaf().call())
)py";

INSTANTIATE_TEST_SUITE_P(
    ReadWhereTheCallRuns, SuperBinding,
    ::testing::Values(MainCase{"first_argument_is_a_name_of_the_method_scope",
                               {{"main.py", kSuperNames}},
                               kSuperNamesFixed,
                               {"main.py:17:20 m: this call cannot be tied to the definition that was fixed",
                                "main.py:26:16 m: this call cannot be tied to the definition that was fixed"},
                               false},
                      // In a classmethod the proxy is bound to the class: P.m takes `obj`
                      // as its instance, and `x` still needs its value.
                      MainCase{"classmethod_proxy_is_bound_to_the_class",
                               {{"main.py", R"py(class P:
    def m(self, x=5):
        return ("P.m", type(self).__name__, x)

    @classmethod
    def build(cls, tag="p"):
        return (cls.__name__, tag)


class Q(P):
    @classmethod
    def make(cls, obj):
        return super().m(obj), super(Q, cls).m(obj), super().build()


print(Q.make(P()))
)py"}},
                               R"py(class P:
    def m(self, x):
        return ("P.m", type(self).__name__, x)

    @classmethod
    def build(cls, tag):
        return (cls.__name__, tag)


class Q(P):
    @classmethod
    def make(cls, obj):
        return super().m(obj, x=5), super(Q, cls).m(obj, x=5), super().build(tag="p")


print(Q.make(P()))
)py",
                               {}},
                      // The name resolves to the class itself: still the proxy it was.
                      MainCase{"first_argument_naming_the_own_class_stays_tied",
                               {{"main.py", R"py(class A:
    def m(self, x=1):
        return ("A.m", x)


class B(A):
    def call(self):
        return super(B, self).m()


print(B().call())
)py"}},
                               R"py(class A:
    def m(self, x):
        return ("A.m", x)


class B(A):
    def call(self):
        return super(B, self).m(x=1)


print(B().call())
)py",
                               {}}));

class Metaclass : public ::testing::TestWithParam<TreeCase> {};

TEST_P(Metaclass, ClassStatementStillGetsTheDefaults) {
  const TreeCase& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// The class statement calls Meta.__init__(cls, name, bases, ns): no call of
// the checked files shows it, and it needs every default it has.
INSTANTIATE_TEST_SUITE_P(
    CalledByTheClassStatement, Metaclass,
    ::testing::Values(TreeCase{"standard_library_metaclass_bases",
                               {{"main.py", R"py(import enum
from abc import ABCMeta


class Tagged(ABCMeta):
    def __init__(cls, name, bases, ns, tag=None):
        type.__init__(cls, name, bases, ns)
        cls.tag = tag


class Named(enum.EnumMeta):
    def __init__(cls, *args, label="n", **kwargs):
        type.__init__(cls, *args, **kwargs)
        cls.label = label


class A(metaclass=Tagged):
    pass


class Color(enum.Enum, metaclass=Named):
    RED = 1


print(A.tag, Color.label)
)py"}},
                               {{"main.py", kUnchanged}},
                               {}},
                      // Base reaches `type` only in its own module; Registry derives from it.
                      TreeCase{"metaclass_base_from_another_module",
                               {{"meta.py", R"py(class Base(type):
    pass
)py"},
                                {"main.py", R"py(from meta import Base


class Registry(Base):
    def __init__(cls, name, bases, ns, key="r"):
        type.__init__(cls, name, bases, ns)
        cls.key = key


class Sub(Registry):
    pass


class R(metaclass=Sub):
    pass


print(R.key)
)py"}},
                               {{"main.py", kUnchanged}},
                               {"main.py:6:9 __init__: this call cannot be tied to the definition that was fixed"}},
                      // Nothing in the bases says metaclass: the keyword that names it does.
                      TreeCase{"class_named_by_a_metaclass_keyword",
                               {{"meta.py", R"py(Base = type("Base", (type,), {}))py"
                                            "\n"},
                                {"kinds.py", R"py(from meta import Base


class Dyn(Base):
    def __init__(cls, name, bases, ns, flag=False):
        type.__init__(cls, name, bases, ns)
        cls.flag = flag
)py"},
                                {"main.py", R"py(from kinds import Dyn


class D(metaclass=Dyn):
    pass


print(D.flag)
)py"}},
                               {{"kinds.py", kUnchanged}, {"main.py", kUnchanged}},
                               {"kinds.py:6:9 __init__: this call cannot be tied to the definition that was fixed"}}));

class DataclassForm : public ::testing::TestWithParam<MainCase> {};

TEST_P(DataclassForm, GeneratedInitStillFindsTheDefaults) {
  const MainCase& c = GetParam();
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

// The generated __init__ calls __post_init__(self) with no argument for
// `scale`. A helper decorator may apply dataclass itself; the call form and
// the decorator variable are read as dataclasses, whose fields stay since
// the class is decorated or rebound where it is not written.
const std::string kDataclassForms = R"py(import dataclasses
from dataclasses import InitVar, dataclass


def model(cls):
    return dataclass(cls)


frozen = dataclasses.dataclass(frozen=True)


@model
class Helper:
    a: int = 1


    def __post_init__(self, scale=3):
        self.total = self.a * scale


class Item:
    a: int = 4


    def __post_init__(self, scale=6):
        object.__setattr__(self, "total", self.a * scale)


Item = dataclasses.dataclass(Item)


@frozen
class Point:
    x: int = 7


    def __post_init__(self, scale=9):
        object.__setattr__(self, "total", self.x * scale)


print(Helper().total, Item().total, Item(1).total, Point().total, Point(1).total)
)py";

INSTANTIATE_TEST_SUITE_P(AppliedOtherThanInPlace, DataclassForm,
                         ::testing::Values(MainCase{
                             "helper_call_form_and_decorator_variable",
                             {{"main.py", kDataclassForms}},
                             kDataclassForms,
                             {"main.py:41:23 Item: this call cannot be tied to the definition that was fixed",
                              "main.py:41:37 Item: this call cannot be tied to the definition that was fixed"}}));

}  // namespace
}  // namespace brevant::fix::testing::class_building_test
