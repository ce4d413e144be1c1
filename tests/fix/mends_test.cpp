// Faults that the plain rules let through, each with the smallest fixture
// that shows it: the fixed tree must still import and run as before.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing {
namespace {

using Case = TreeCase;

class Mend : public ::testing::TestWithParam<Case> {};

TEST_P(Mend, FixedTreeStillRuns) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Mend,
    ::testing::Values(
        // Base.x keeps its default (its call unpacks), so Sub.y must keep its own.
        Case{"dataclass_subclass_keeps_positional_defaults",
             {{"models.py",
               "import dataclasses\n\n\n@dataclasses.dataclass\nclass Base:\n    x: int = 1\n\n\n"
               "@dataclasses.dataclass\nclass Sub(Base):\n    y: int = 2\n"},
              {"main.py", "from models import Base, Sub\n\nprint(Base(**{}), Sub(5))\n"}},
             {{"models.py",
               "import dataclasses\n\n\n@dataclasses.dataclass\nclass Base:\n    x: int = 1\n\n\n"
               "@dataclasses.dataclass\nclass Sub(Base):\n    y: int = 2\n"},
              {"main.py", "from models import Base, Sub\n\nprint(Base(**{}), Sub(5, y=2))\n"}},
             {"main.py:3:7 Base: the call unpacks `*` or `**` arguments, so its arguments are not known"}},
        // `@Plugin` calls Plugin(fn) alone: removing `enabled` would break the import.
        Case{"class_used_as_decorator_refused",
             {{"main.py",
               "class Plugin:\n    def __init__(self, fn, enabled=True):\n        self.enabled = enabled\n\n\n"
               "@Plugin\ndef job():\n    pass\n\n\nprint(job.enabled, Plugin(print).enabled)\n"}},
             {{"main.py",
               "class Plugin:\n    def __init__(self, fn, enabled=True):\n        self.enabled = enabled\n\n\n"
               "@Plugin\ndef job():\n    pass\n\n\nprint(job.enabled, Plugin(print, enabled=True).enabled)\n"}},
             {"main.py:6:2 Plugin: the class is called with the decorated object alone, so the removed default "
              "cannot be supplied"}},
        // The decorated object fills the only removed default: nothing to refuse.
        Case{"class_decorator_filled_by_the_object",
             {{"main.py",
               "class Wrap:\n    def __init__(self, fn=None):\n        self.fn = fn\n\n\n@Wrap\ndef job():\n    "
               "pass\n\n\nprint(job.fn.__name__)\n"}},
             {{"main.py",
               "class Wrap:\n    def __init__(self, fn):\n        self.fn = fn\n\n\n@Wrap\ndef job():\n    "
               "pass\n\n\nprint(job.fn.__name__)\n"}},
             {}},
        // Replacing `@Registry().add` whole would swallow the insertion into `Registry()`.
        Case{"decorator_with_a_rewritten_call_inside_refused",
             {{"main.py",
               "class Registry:\n    def __init__(self, name='r'):\n        self.name = name\n\n"
               "    def add(self, fn, kind='k'):\n        print(self.name, fn.__name__, kind)\n        return fn\n\n\n"
               "@Registry().add\ndef job():\n    pass\n"}},
             {{"main.py",
               "class Registry:\n    def __init__(self, name):\n        self.name = name\n\n"
               "    def add(self, fn, kind='k'):\n        print(self.name, fn.__name__, kind)\n        return fn\n\n\n"
               "@Registry(name='r').add\ndef job():\n    pass\n"}},
             {"main.py:10:2 add: the decorator holds a call that is rewritten too, so it cannot be replaced as a "
              "whole"}},
        // A dataclass nested in a class is called through the outer class.
        Case{"nested_dataclass_constructor_tied",
             {{"main.py",
               "import dataclasses\n\n\nclass Outer:\n    @dataclasses.dataclass\n    class Inner:\n        v: int = "
               "4\n\n\nprint(Outer.Inner())\n"}},
             {{"main.py",
               "import dataclasses\n\n\nclass Outer:\n    @dataclasses.dataclass\n    class Inner:\n        v: "
               "int\n\n\nprint(Outer.Inner(v=4))\n"}},
             {}},
        // `cls()` may build any subclass, whose constructor the call cannot know.
        Case{"class_through_cls_keeps_constructor_defaults",
             {{"main.py",
               "class A:\n    def __init__(self, a=1):\n        self.a = a\n\n    @classmethod\n    def make(cls):\n"
               "        return cls()\n\n    def copy(self):\n        return type(self)()\n\n\nclass B(A):\n    def __init__(self, b=2):\n        super().__init__()\n"
               "        self.b = b\n\n\nprint(A.make().a, B.make().b, B().copy().b)\n"}},
             {{"main.py",
               "class A:\n    def __init__(self, a=1):\n        self.a = a\n\n    @classmethod\n    def make(cls):\n"
               "        return cls()\n\n    def copy(self):\n        return type(self)()\n\n\nclass B(A):\n    def __init__(self, b=2):\n        super().__init__(a=1)\n"
               "        self.b = b\n\n\nprint(A.make().a, B.make().b, B(b=2).copy().b)\n"}},
             {"main.py:7:16 cls: this call cannot be tied to the definition that was fixed",
              "main.py:10:16 type: this call cannot be tied to the definition that was fixed"}}));

// Comments next to what the fix removes or inserts.
INSTANTIATE_TEST_SUITE_P(
    Comments, Mend,
    ::testing::Values(
        // The unused directive's removal starts where the argument ends, which is
        // where the removed value goes.
        Case{"insertion_where_an_unused_directive_starts",
             {{"main.py", R"py(def f(a, b=1):
    return a + b


print(f(
    0  # noqa: BRV001
))
)py"}},
             {{"main.py", R"py(def f(a, b):
    return a + b


print(f(
    0, b=1
))
)py"}},
             {}},
        Case{"comments_inside_removed_defaults_stay",
             {{"main.py", R"py(def connect(host, port  # TCP port; do not change
= 5432, timeout=(  # seconds
30)):
    return host, port, timeout


print(connect("db"))
)py"}},
             {{"main.py", R"py(def connect(host, port  # TCP port; do not change
, timeout  # seconds
):
    return host, port, timeout


print(connect("db", port=5432, timeout=30))
)py"}},
             {}},
        // The call inside the removed default goes with it; its comment stays.
        Case{"call_inside_a_removed_default_with_a_comment",
             {{"main.py", R"py(def f(a, b=1):
    return a + b


def g(x=f(  # the base
        2)):
    return x


print(f(3))
)py"}},
             {{"main.py", R"py(def f(a, b):
    return a + b


def g(x  # the base
        ):
    return x


print(f(3, b=1))
)py"}},
             {}},
        // Both remove the directive; the line break after it stays.
        Case{"unused_directive_inside_a_removed_default",
             {{"main.py", R"py(def f(
    a  # noqa: BRV001
    =1):
    return a


print(f())
)py"}},
             {{"main.py", R"py(def f(
    a
    ):
    return a


print(f(a=1))
)py"}},
             {}}));

}  // namespace
}  // namespace brevant::fix::testing
