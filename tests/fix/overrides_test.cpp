// Method calls through `self`, `cls` and `super()`: at run time the receiver
// may be a subclass that overrides the method, so each fixed tree must still
// run as before whichever definition the call reaches.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::overrides_test {
namespace {

using Case = TreeCase;

class Override : public ::testing::TestWithParam<Case> {};

TEST_P(Override, FixedTreeStillRuns) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

constexpr const char* kOverrides =
    "a subclass overrides the method, so the call may reach a definition with other defaults";

INSTANTIATE_TEST_SUITE_P(
    Receivers, Override,
    ::testing::Values(
        // Child.make would lose `upper` while the call, tied to Base.make, passes nothing for it.
        Case{"override_with_other_defaults_refused",
             {{"main.py",
               R"py(class Base:
    def run(self):
        return self.make('x', flag=1)

    def make(self, text, flag=0):
        return text


class Child(Base):
    def make(self, text, flag=0, upper=False):
        return text.upper() if upper else text


print(Child().run(), Base().run())
)py"}},
             {{"main.py", kUnchanged}},
             {fmt::format("main.py:3:16 make: {}", kOverrides)}},
        // A subclass that only inherits the method changes nothing.
        Case{"subclass_without_override_rewritten",
             {{"main.py",
               R"py(class Base:
    def run(self):
        return self.make('x')

    def make(self, text, flag=0):
        return text + str(flag)


class Child(Base):
    def other(self):
        return 1


print(Child().run(), Base().run())
)py"}},
             {{"main.py",
               R"py(class Base:
    def run(self):
        return self.make('x', flag=0)

    def make(self, text, flag):
        return text + str(flag)


class Child(Base):
    def other(self):
        return 1


print(Child().run(), Base().run())
)py"}},
             {}},
        // Overrides without removed defaults of their own: the call would hand them
        // `flag`, which one does not take and the other swallows into **options.
        Case{"override_without_removed_defaults_refused",
             {{"main.py",
               R"py(class Base:
    def run(self):
        return self.make('x')

    def make(self, text, flag=0):
        return text + str(flag)


class Child(Base):
    def make(self, text):
        return text.upper()


class Other(Base):
    def make(self, text, *rest, **options):
        return text + str(options)


print(Child().run(), Other().run(), Base().run())
)py"}},
             {{"main.py", kUnchanged}},
             {"main.py:3:16 make: a subclass overrides the method, so the call may reach a definition that does not "
              "take the arguments it would be given"}},
        // The override sits two levels down, below a class that only inherits.
        Case{"grandchild_override_refused",
             {{"main.py",
               R"py(class Base:
    def run(self):
        return self.make('x')

    def make(self, text, flag=0):
        return text + str(flag)


class Mid(Base):
    pass


class Leaf(Mid):
    def make(self, text, flag=0, upper=False):
        return text.upper() if upper else text


print(Leaf().run(), Mid().run())
)py"}},
             {{"main.py", kUnchanged}},
             {fmt::format("main.py:3:16 make: {}", kOverrides)}},
        // `type(self)` and `self.__class__` are the subclass too.
        Case{"class_of_self_calls_refused",
             {{"main.py",
               R"py(class Base:
    def run(self):
        return type(self).make(self, 'x') + self.__class__.make(self, 'y')

    def make(self, text, flag=0):
        return text + str(flag)


class Child(Base):
    def make(self, text, flag=0, upper=False):
        return text.upper() if upper else text


print(Child().run(), Base().run())
)py"}},
             {{"main.py", kUnchanged}},
             {fmt::format("main.py:3:16 make: {}", kOverrides), fmt::format("main.py:3:45 make: {}", kOverrides)}},
        // `cls` of a classmethod may be the subclass as well.
        Case{"cls_call_in_classmethod_refused",
             {{"main.py",
               R"py(class Base:
    @classmethod
    def build(cls):
        return cls.make('x')

    @classmethod
    def make(cls, text, flag=0):
        return text + str(flag)


class Child(Base):
    @classmethod
    def make(cls, text, flag=0, upper=False):
        return text.upper() if upper else text


print(Child.build(), Base.build())
)py"}},
             {{"main.py", kUnchanged}},
             {fmt::format("main.py:4:16 make: {}", kOverrides)}},
        // For a Both instance, super() in Left reaches Right.make, not the Base.make of Left's own order.
        Case{"super_reaching_a_sibling_override_refused",
             {{"main.py",
               R"py(class Base:
    def make(self, text, flag=0):
        return text + str(flag)


class Left(Base):
    def make(self, text, flag=0):
        return super().make(text)


class Right(Base):
    def make(self, text, flag=0, upper=False):
        return text.upper() if upper else text


class Both(Left, Right):
    pass


print(Left().make('a'), Both().make('b'))
)py"}},
             {{"main.py",
               R"py(class Base:
    def make(self, text, flag=0):
        return text + str(flag)


class Left(Base):
    def make(self, text, flag):
        return super().make(text)


class Right(Base):
    def make(self, text, flag=0, upper=False):
        return text.upper() if upper else text


class Both(Left, Right):
    pass


print(Left().make('a', flag=0), Both().make('b', flag=0))
)py"}},
             {fmt::format("main.py:8:16 make: {}", kOverrides)}},
        // A subclass of the class holding super() skips its own override: the call is rewritten.
        Case{"super_past_a_subclass_override_rewritten",
             {{"main.py",
               R"py(class Base:
    def make(self, text, flag=0):
        return text + str(flag)


class Mid(Base):
    def make(self, text, flag=0):
        return super().make(text)


class Leaf(Mid):
    def make(self, text, flag=0, upper=False):
        return 'L' + super().make(text)


print(Mid().make('a'), Leaf().make('b'))
)py"}},
             {{"main.py",
               R"py(class Base:
    def make(self, text, flag):
        return text + str(flag)


class Mid(Base):
    def make(self, text, flag):
        return super().make(text, flag=0)


class Leaf(Mid):
    def make(self, text, flag, upper):
        return 'L' + super().make(text, flag=0)


print(Mid().make('a', flag=0), Leaf().make('b', flag=0, upper=False))
)py"}},
             {}}));

}  // namespace
}  // namespace brevant::fix::testing::overrides_test
