// Dataclass field defaults that more than the generated constructor relies
// on: the class attribute each default also is, the constructors of
// subclasses that list a kept default's field first, and a subclass's own
// __init__ calling the generated one through super(). main.py prints what
// every call received, before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::dataclass_fields_test {
namespace {

using Case = TreeCase;

class DataclassField : public ::testing::TestWithParam<Case> {};

TEST_P(DataclassField, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DataclassField,
    ::testing::Values(
        // Read on the class, through `cls` and in the class body after the
        // field: the reads fail once the default is gone.
        Case{"default_read_as_a_class_attribute",
             {{"main.py", R"py(from dataclasses import dataclass


@dataclass
class Settings:
    name: str = "n"
    timeout: int = 5
    attempts: int = 2
    LIMIT = attempts * 10

    @classmethod
    def make(cls):
        return cls.timeout


def wait():
    return Settings.timeout


print(wait(), Settings.make(), Settings.LIMIT, Settings(), Settings("m").name)
)py"}},
             {{"main.py", R"py(from dataclasses import dataclass


@dataclass
class Settings:
    name: str
    timeout: int = 5
    attempts: int = 2
    LIMIT = attempts * 10

    @classmethod
    def make(cls):
        return cls.timeout


def wait():
    return Settings.timeout


print(wait(), Settings.make(), Settings.LIMIT, Settings(name="n", timeout=5, attempts=2), Settings("m", timeout=5, attempts=2).name)
)py"}},
             {"main.py:9:13 attempts: the field's default is also a class attribute, read here, so the default is kept",
              "main.py:13:16 timeout: the field's default is also a class attribute, read here, so the default is "
              "kept",
              "main.py:17:12 timeout: the field's default is also a class attribute, read here, so the default is "
              "kept"}},
        // The kept default of `timeout` keeps that of the positional field
        // after it, or the class statement raises "non-default argument
        // 'name' follows default argument"; a keyword-only field is free.
        Case{"kept_field_keeps_the_positional_fields_after_it",
             {{"main.py", R"py(from dataclasses import KW_ONLY, dataclass


@dataclass
class Settings:
    timeout: int = 5
    name: str = "svc"
    _: KW_ONLY
    retries: int = 1


print(Settings.timeout, Settings(), Settings(1), Settings(2, "x", retries=3))
)py"}},
             {{"main.py", R"py(from dataclasses import KW_ONLY, dataclass


@dataclass
class Settings:
    timeout: int = 5
    name: str = "svc"
    _: KW_ONLY
    retries: int


print(Settings.timeout, Settings(timeout=5, name="svc", retries=1), Settings(1, name="svc", retries=1), Settings(2, "x", retries=3))
)py"}},
             {"main.py:12:7 timeout: the field's default is also a class attribute, read here, so the default is "
              "kept"}},
        // Leaf defines `a` again, after the init-only `b` whose default stays:
        // its `a` stands where Mid's does and keeps Leaf's own default, so
        // Mid's removed default cannot stand for it in Leaf's calls.
        Case{"redefined_field_keeps_its_own_default",
             {{"main.py", R"py(from dataclasses import InitVar, dataclass


@dataclass
class Mid:
    a: int = 1


@dataclass
class Leaf(Mid):
    b: InitVar[int] = 2
    a: int = 3
    c: int = 4

    def __post_init__(self, b):
        self.total = self.a + b


print(Leaf(), Leaf(5).total, Leaf(5, 6).total, Leaf(5, 6, 7))
)py"}},
             {{"main.py", kUnchanged}},
             {"main.py:19:7 Leaf: the dataclass inherits fields, so its constructor is not known from the file that "
              "defines it",
              "main.py:19:15 Leaf: the dataclass inherits fields, so its constructor is not known from the file that "
              "defines it",
              "main.py:19:30 Leaf: the dataclass inherits fields, so its constructor is not known from the file that "
              "defines it",
              "main.py:19:48 Leaf: the dataclass inherits fields, so its constructor is not known from the file that "
              "defines it"}},
        // The issue's own example: the subclass's __init__ reaches the generated one.
        Case{"super_init_reaches_the_generated_constructor",
             {{"main.py", R"py(from dataclasses import dataclass


@dataclass
class Base:
    a: int = 1


class Child(Base):
    def __init__(self):
        super().__init__()


print(Child().a, Child())
)py"}},
             {{"main.py", R"py(from dataclasses import dataclass


@dataclass
class Base:
    a: int


class Child(Base):
    def __init__(self):
        super().__init__(a=1)


print(Child().a, Child())
)py"}},
             {}},
        // Unpacked arguments may or may not supply the field: it keeps its default.
        Case{"super_init_that_cannot_be_rewritten_keeps_the_defaults",
             {{"main.py", R"py(from dataclasses import dataclass


@dataclass
class Base:
    a: int = 1


class Child(Base):
    def __init__(self, **options):
        super().__init__(**options)


print(Child().a, Child(a=2))
)py"}},
             {{"main.py", kUnchanged}},
             {"main.py:11:9 __init__: the call unpacks `*` or `**` arguments, so its arguments are not known"}},
        // Base.a keeps its default (the call unpacks); the subclass reaches
        // Base through an alias, and lists a's field first.
        Case{"kept_default_of_a_base_through_an_alias",
             {{"models.py", R"py(from dataclasses import dataclass


@dataclass
class Base:
    a: int = 1


Parent = Base


@dataclass
class Child(Parent):
    b: int = 2
)py"},
              {"main.py", R"py(from models import Base, Child

print(Base(**{}), Child())
)py"}},
             {{"models.py", kUnchanged}},
             {"main.py:3:7 Base: the call unpacks `*` or `**` arguments, so its arguments are not known"}}));

}  // namespace
}  // namespace brevant::fix::testing::dataclass_fields_test
