// Method calls through `self`, `cls` and `super()`: at run time the receiver
// may be a subclass that overrides the method, so each fixed tree must still
// run as before whichever definition the call reaches.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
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
               "class Base:\n    def run(self):\n        return self.make('x', flag=1)\n\n"
               "    def make(self, text, flag=0):\n        return text\n\n\n"
               "class Child(Base):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Child().run(), Base().run())\n"}},
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x', flag=1)\n\n"
               "    def make(self, text, flag=0):\n        return text\n\n\n"
               "class Child(Base):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Child().run(), Base().run())\n"}},
             {fmt::format("main.py:3:16 make: {}", kOverrides)}},
        // A subclass that only inherits the method changes nothing.
        Case{"subclass_without_override_rewritten",
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    def other(self):\n        return 1\n\n\nprint(Child().run(), Base().run())\n"}},
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x', flag=0)\n\n"
               "    def make(self, text, flag):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    def other(self):\n        return 1\n\n\nprint(Child().run(), Base().run())\n"}},
             {}},
        // Overrides without removed defaults of their own: the call would hand them
        // `flag`, which one does not take and the other swallows into **options.
        Case{"override_without_removed_defaults_refused",
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    def make(self, text):\n        return text.upper()\n\n\n"
               "class Other(Base):\n    def make(self, text, *rest, **options):\n"
               "        return text + str(options)\n\n\nprint(Child().run(), Other().run(), Base().run())\n"}},
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    def make(self, text):\n        return text.upper()\n\n\n"
               "class Other(Base):\n    def make(self, text, *rest, **options):\n"
               "        return text + str(options)\n\n\nprint(Child().run(), Other().run(), Base().run())\n"}},
             {"main.py:3:16 make: a subclass overrides the method, so the call may reach a definition that does not "
              "take the arguments it would be given"}},
        // The override sits two levels down, below a class that only inherits.
        Case{"grandchild_override_refused",
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Mid(Base):\n    pass\n\n\n"
               "class Leaf(Mid):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Leaf().run(), Mid().run())\n"}},
             {{"main.py",
               "class Base:\n    def run(self):\n        return self.make('x')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Mid(Base):\n    pass\n\n\n"
               "class Leaf(Mid):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Leaf().run(), Mid().run())\n"}},
             {fmt::format("main.py:3:16 make: {}", kOverrides)}},
        // `type(self)` and `self.__class__` are the subclass too.
        Case{"class_of_self_calls_refused",
             {{"main.py",
               "class Base:\n    def run(self):\n"
               "        return type(self).make(self, 'x') + self.__class__.make(self, 'y')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Child().run(), Base().run())\n"}},
             {{"main.py",
               "class Base:\n    def run(self):\n"
               "        return type(self).make(self, 'x') + self.__class__.make(self, 'y')\n\n"
               "    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Child().run(), Base().run())\n"}},
             {fmt::format("main.py:3:16 make: {}", kOverrides),
              fmt::format("main.py:3:45 make: {}", kOverrides)}},
        // `cls` of a classmethod may be the subclass as well.
        Case{"cls_call_in_classmethod_refused",
             {{"main.py",
               "class Base:\n    @classmethod\n    def build(cls):\n        return cls.make('x')\n\n"
               "    @classmethod\n    def make(cls, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    @classmethod\n    def make(cls, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Child.build(), Base.build())\n"}},
             {{"main.py",
               "class Base:\n    @classmethod\n    def build(cls):\n        return cls.make('x')\n\n"
               "    @classmethod\n    def make(cls, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Child(Base):\n    @classmethod\n    def make(cls, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\nprint(Child.build(), Base.build())\n"}},
             {fmt::format("main.py:4:16 make: {}", kOverrides)}},
        // For a Both instance, super() in Left reaches Right.make, not the Base.make of Left's own order.
        Case{"super_reaching_a_sibling_override_refused",
             {{"main.py",
               "class Base:\n    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Left(Base):\n    def make(self, text, flag=0):\n        return super().make(text)\n\n\n"
               "class Right(Base):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\n"
               "class Both(Left, Right):\n    pass\n\n\nprint(Left().make('a'), Both().make('b'))\n"}},
             {{"main.py",
               "class Base:\n    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Left(Base):\n    def make(self, text, flag):\n        return super().make(text)\n\n\n"
               "class Right(Base):\n    def make(self, text, flag=0, upper=False):\n"
               "        return text.upper() if upper else text\n\n\n"
               "class Both(Left, Right):\n    pass\n\n\nprint(Left().make('a', flag=0), Both().make('b', flag=0))\n"}},
             {fmt::format("main.py:8:16 make: {}", kOverrides)}},
        // A subclass of the class holding super() skips its own override: the call is rewritten.
        Case{"super_past_a_subclass_override_rewritten",
             {{"main.py",
               "class Base:\n    def make(self, text, flag=0):\n        return text + str(flag)\n\n\n"
               "class Mid(Base):\n    def make(self, text, flag=0):\n        return super().make(text)\n\n\n"
               "class Leaf(Mid):\n    def make(self, text, flag=0, upper=False):\n"
               "        return 'L' + super().make(text)\n\n\n"
               "print(Mid().make('a'), Leaf().make('b'))\n"}},
             {{"main.py",
               "class Base:\n    def make(self, text, flag):\n        return text + str(flag)\n\n\n"
               "class Mid(Base):\n    def make(self, text, flag):\n        return super().make(text, flag=0)\n\n\n"
               "class Leaf(Mid):\n    def make(self, text, flag, upper):\n"
               "        return 'L' + super().make(text, flag=0)\n\n\n"
               "print(Mid().make('a', flag=0), Leaf().make('b', flag=0, upper=False))\n"}},
             {}}));

}  // namespace
}  // namespace brevant::fix::testing
