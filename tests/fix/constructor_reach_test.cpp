// What a class call reaches besides the `__init__` in the class's order: a
// `__new__` or a metaclass that takes the call's arguments first, and the
// constructors that dataclasses generate from their fields. Every fixed tree
// must run as before.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::constructor_reach_test {
namespace {

using Case = TreeCase;

class ConstructorReach : public ::testing::TestWithParam<Case> {};

TEST_P(ConstructorReach, FixedTreeStillRuns) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// A tree the fix leaves as it is, with the warnings that say why.
Case unchanged(const char* name, const std::map<std::string, std::string>& files, std::vector<std::string> warnings) {
  return Case{name, files, files, std::move(warnings)};
}

constexpr const char* kNewReason =
    "the class makes its own instances, so the constructor it inherits is not what this call reaches";

// Built-in and standard-library bases whose `__new__` rejects an argument
// added for the `__init__`, followed through imports, nested scopes and
// subclasses; a metaclass `__call__` and an inherited `__new__` of the
// checked files; and a base that takes any arguments, still rewritten.
INSTANTIATE_TEST_SUITE_P(
    OwnNew, ConstructorReach,
    ::testing::Values(
        unchanged("builtin_base_and_its_subclass", {{"main.py", R"py(class Tag(str):
    def __init__(self, s, color="red"):
        self.color = color


class Bold(Tag):
    pass


print(Tag("x").color, Bold("y").color)
)py"}},
                  {std::string("main.py:10:7 Tag: ") + kNewReason, std::string("main.py:10:23 Bold: ") + kNewReason}),
        unchanged("library_bases_through_imports_across_modules",
                  {{"numbers_lib.py", R"py(import datetime as dt
from fractions import Fraction as Fr


class Ratio(Fr):
    def __init__(self, n, label="r"):
        self.label = label


class Day(dt.date):
    def __init__(self, y, m, d, note="n"):
        self.note = note
)py"},
                   {"main.py", R"py(from numbers_lib import Day, Ratio


def money():
    from decimal import Decimal

    class Money(Decimal):
        def __init__(self, v, currency="EUR"):
            self.currency = currency

    return Money("1.5").currency


print(Ratio(3).label, Day(2020, 1, 2).note, money())
)py"}},
                  {std::string("main.py:11:12 Money: ") + kNewReason, std::string("main.py:14:7 Ratio: ") + kNewReason,
                   std::string("main.py:14:23 Day: ") + kNewReason}),
        unchanged("metaclass_call_and_inherited_new",
                  {{"meta.py", R"py(class Strict(type):
    def __call__(cls, *args):
        return super().__call__(*args)


class Interned:
    def __new__(cls, key):
        return super().__new__(cls)
)py"},
                   {"main.py", R"py(from meta import Interned, Strict


class Config(metaclass=Strict):
    def __init__(self, level=1):
        self.level = level


class Key(Interned):
    def __init__(self, key, size=2):
        self.size = size


print(Config().level, Key("k").size)
)py"}},
                  {std::string("main.py:14:7 Config: ") + kNewReason, std::string("main.py:14:23 Key: ") + kNewReason}),
        Case{"base_that_takes_any_arguments_still_rewritten",
             {{"main.py", R"py(class str_like:
    pass


class Bag(list):
    def __init__(self, items, tag="t"):
        self.tag = tag


class Shadow(str_like):
    def __init__(self, note="n"):
        self.note = note


print(Bag([1]).tag, Shadow().note)
)py"}},
             {{"main.py", R"py(class str_like:
    pass


class Bag(list):
    def __init__(self, items, tag):
        self.tag = tag


class Shadow(str_like):
    def __init__(self, note):
        self.note = note


print(Bag([1], tag="t").tag, Shadow(note="n").note)
)py"}},
             {}}));

// A fixed dataclass `Base` in its own module, and classes elsewhere whose
// calls or `super().__init__` reach its generated constructor.
constexpr const char* kBase = R"py(import dataclasses


@dataclasses.dataclass
class Base:
    a: int = 0
)py";
constexpr const char* kFixedBase = R"py(import dataclasses


@dataclasses.dataclass
class Base:
    a: int
)py";

INSTANTIATE_TEST_SUITE_P(
    DataclassHierarchies, ConstructorReach,
    ::testing::Values(
        Case{"undecorated_subclasses_and_super_init_reach_the_generated_constructor",
             {{"base.py", kBase}, {"main.py", R"py(from base import Base


class Child(Base):
    pass


class Own(Base):
    def __init__(self, z=5):
        super().__init__()
        self.z = z


def local():
    class Inner(Child):
        pass

    return Inner()


print(Child(), Child(3), Own().a, local())
)py"}},
             {{"base.py", kFixedBase}, {"main.py", R"py(from base import Base


class Child(Base):
    pass


class Own(Base):
    def __init__(self, z):
        super().__init__(a=0)
        self.z = z


def local():
    class Inner(Child):
        pass

    return Inner(a=0)


print(Child(a=0), Child(3), Own(z=5).a, local())
)py"}},
             {}},
        // Its fields are not known from its file: calls that rely on the
        // base's defaults still get them, in the places they hold there.
        Case{"dataclass_subclass_in_another_module_without_a_target",
             {{"base.py", kBase}, {"main.py", R"py(import dataclasses

from base import Base


@dataclasses.dataclass
class Far(Base):
    b: int = 1


print(Far(), Far(5), Far(b=2))
)py"}},
             {{"base.py", kFixedBase}, {"main.py", R"py(import dataclasses

from base import Base


@dataclasses.dataclass
class Far(Base):
    b: int = 1


print(Far(a=0), Far(5), Far(b=2, a=0))
)py"}},
             {}},
        // Two dataclass bases: the constructor of `Both` is not known, so
        // its call is refused, and the defaults of both bases stay as well.
        unchanged(
            "refused_dataclass_keeps_the_defaults_of_its_bases", {{"main.py", R"py(import dataclasses


@dataclasses.dataclass
class Left:
    a: int = 0


@dataclasses.dataclass
class Right:
    b: int = 1


@dataclasses.dataclass
class Both(Left, Right):
    c: int = 2


print(Both())
)py"}},
            {"main.py:19:7 Both: the dataclass inherits fields, so its constructor is not known from the file that "
             "defines it"}),
        // The instance is passed as the first argument, which the generated
        // constructor does not count among its fields.
        unchanged("generated_init_called_on_the_class_keeps_its_defaults",
                  {{"base.py", kBase}, {"main.py", R"py(from base import Base


class Init(Base):
    def __init__(self):
        Base.__init__(self)


print(Init())
)py"}},
                  {"main.py:6:9 __init__: this call cannot be tied to the definition that was fixed"})));

}  // namespace
}  // namespace brevant::fix::testing::constructor_reach_test
