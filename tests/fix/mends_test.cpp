// Faults that the plain rules let through, each with the smallest fixture
// that shows it: the fixed tree must still import and run as before.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::mends_test {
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
               R"py(import dataclasses


@dataclasses.dataclass
class Base:
    x: int = 1


@dataclasses.dataclass
class Sub(Base):
    y: int = 2
)py"},
              {"main.py", R"py(from models import Base, Sub

print(Base(**{}), Sub(5))
)py"}},
             {{"models.py", kUnchanged}, {"main.py", R"py(from models import Base, Sub

print(Base(**{}), Sub(5, y=2))
)py"}},
             {"main.py:3:7 Base: the call unpacks `*` or `**` arguments, so its arguments are not known"}},
        // `@Plugin` calls Plugin(fn) alone: removing `enabled` would break the import.
        Case{"class_used_as_decorator_refused",
             {{"main.py",
               R"py(class Plugin:
    def __init__(self, fn, enabled=True):
        self.enabled = enabled


@Plugin
def job():
    pass


print(job.enabled, Plugin(print).enabled)
)py"}},
             {{"main.py",
               R"py(class Plugin:
    def __init__(self, fn, enabled=True):
        self.enabled = enabled


@Plugin
def job():
    pass


print(job.enabled, Plugin(print, enabled=True).enabled)
)py"}},
             {"main.py:6:2 Plugin: the class is called with the decorated object alone, so the removed default "
              "cannot be supplied"}},
        // The decorated object fills the only removed default: nothing to refuse.
        Case{"class_decorator_filled_by_the_object",
             {{"main.py",
               R"py(class Wrap:
    def __init__(self, fn=None):
        self.fn = fn


@Wrap
def job():
    pass


print(job.fn.__name__)
)py"}},
             {{"main.py",
               R"py(class Wrap:
    def __init__(self, fn):
        self.fn = fn


@Wrap
def job():
    pass


print(job.fn.__name__)
)py"}},
             {}},
        // Replacing `@Registry().add` whole would swallow the insertion into `Registry()`.
        Case{"decorator_with_a_rewritten_call_inside_refused",
             {{"main.py",
               R"py(class Registry:
    def __init__(self, name='r'):
        self.name = name

    def add(self, fn, kind='k'):
        print(self.name, fn.__name__, kind)
        return fn


@Registry().add
def job():
    pass
)py"}},
             {{"main.py",
               R"py(class Registry:
    def __init__(self, name):
        self.name = name

    def add(self, fn, kind='k'):
        print(self.name, fn.__name__, kind)
        return fn


@Registry(name='r').add
def job():
    pass
)py"}},
             {"main.py:10:2 add: the decorator holds a call that is rewritten too, so it cannot be replaced as a "
              "whole"}},
        // A dataclass nested in a class is called through the outer class.
        Case{"nested_dataclass_constructor_tied",
             {{"main.py",
               R"py(import dataclasses


class Outer:
    @dataclasses.dataclass
    class Inner:
        v: int = 4


print(Outer.Inner())
)py"}},
             {{"main.py",
               R"py(import dataclasses


class Outer:
    @dataclasses.dataclass
    class Inner:
        v: int


print(Outer.Inner(v=4))
)py"}},
             {}},
        // `cls()` may build any subclass, whose constructor the call cannot know.
        Case{"class_through_cls_keeps_constructor_defaults",
             {{"main.py",
               R"py(class A:
    def __init__(self, a=1):
        self.a = a

    @classmethod
    def make(cls):
        return cls()

    def copy(self):
        return type(self)()


class B(A):
    def __init__(self, b=2):
        super().__init__()
        self.b = b


print(A.make().a, B.make().b, B().copy().b)
)py"}},
             {{"main.py",
               R"py(class A:
    def __init__(self, a=1):
        self.a = a

    @classmethod
    def make(cls):
        return cls()

    def copy(self):
        return type(self)()


class B(A):
    def __init__(self, b=2):
        super().__init__(a=1)
        self.b = b


print(A.make().a, B.make().b, B(b=2).copy().b)
)py"}},
             {"main.py:7:16 cls: this call cannot be tied to the definition that was fixed",
              "main.py:10:16 type: this call cannot be tied to the definition that was fixed"}}));

// Comments next to what the fix removes or inserts.
INSTANTIATE_TEST_SUITE_P(Comments, Mend,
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
}  // namespace brevant::fix::testing::mends_test
