// Tied calls that Python may send elsewhere at run time: an attribute set on
// the instance, a class-wide __getattribute__, a subclass whose bases may be
// any class, a base from outside the checked files earlier in the order, a
// decorator that replaces the class, a subscript of the class. Such a call
// keeps the defaults it may rely on and warns; main.py prints what every
// call received, before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::dynamic_reach_test {
namespace {

using Case = MainCase;

// Holds no state of its own: each row carries its files, the expected main.py and the expected
// warnings. The four suites below instantiate this one fixture, so a new kind of dynamic reach
// needs only another row or suite. The rows leave `runs` at its default.
class DynamicReach : public ::testing::TestWithParam<Case> {};

// Runs once for each row of each suite. In a row, a call that stays as it was should come with a
// warning at its line and column, and a call that gained a keyword should show it in the expected
// text. Where one definition has both kinds of call, its default must stay, because the unchanged
// call may still depend on it.
TEST_P(DynamicReach, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  // Only main.py gets an expected text here, even for the case that also has shapes.py. A row
  // therefore cannot describe a rewritten second module; a case that needs one would have to pass
  // a fuller map. `kUnchanged` goes through the same field when main.py must stay as it is.
  expect_fix(c.files, {{"main.py", c.fixed_main}}, c.warnings, c.runs);
}

// One call site can serve several classes: `self.fmt("a")` in `show` reaches `Base.fmt` for
// `Base()` but `hook` for `Custom()`, and `hook` takes only `text`, so adding `width=8` would
// raise a TypeError. In the last case "call" starts with "ca", so `Traced` answers it with a
// lambda that accepts no keywords. The calls on `Plain()` and `Base()` are still rewritten, to
// `call(4, y=2)` and `render(5, style="plain")`, while the definitions keep their defaults for the
// three refused calls.
INSTANTIATE_TEST_SUITE_P(Receivers, DynamicReach,
                         ::testing::Values(
                             // Custom sets `fmt` on the instance: self.fmt() in Base reaches hook.
                             Case{"subclass_sets_the_method_on_the_instance",
                                  {{"main.py", R"py(def hook(text):
    return ("hook", text)


class Base:
    def fmt(self, text, width=8):
        return ("Base.fmt", text, width)

    def show(self):
        return self.fmt("a")


class Custom(Base):
    def __init__(self):
        self.fmt = hook


print(Base().show(), Custom().show())
)py"}},
                                  kUnchanged,
                                  {"main.py:10:16 fmt: this call cannot be tied to the definition that was fixed"}},
                             // A subclass that defines __getattribute__ answers every lookup on its instances.
                             Case{"subclass_defines_getattribute",
                                  {{"main.py", R"py(class Base:
    def step(self, n=1):
        return ("Base.step", n)

    def run(self):
        return self.step()


class Loud(Base):
    def __getattribute__(self, name):
        if name == "step":
            return lambda *args: ("Loud", args)
        return object.__getattribute__(self, name)


print(Base().run(), Loud().run())
)py"}},
                                  kUnchanged,
                                  {"main.py:6:16 step: this call cannot be tied to the definition that was fixed"}},
                             // __getattr__ serves only names the class does not define: the call stays tied.
                             Case{"subclass_getattr_leaves_defined_names",
                                  {{"main.py", R"py(class Base:
    def step(self, n=1):
        return ("Base.step", n)

    def run(self):
        return self.step()


class Lazy(Base):
    def __getattr__(self, name):
        return lambda *args: ("Lazy", args)


print(Base().run(), Lazy().run())
)py"}},
                                  R"py(class Base:
    def step(self, n):
        return ("Base.step", n)

    def run(self):
        return self.step(n=1)


class Lazy(Base):
    def __getattr__(self, name):
        return lambda *args: ("Lazy", args)


print(Base().run(), Lazy().run())
)py",
                                  {}},
                             // Receivers typed by a constructor call: the instance's own attribute
                             // and __getattribute__ come before the class's method.
                             Case{
                                 "constructor_typed_receivers",
                                 {{"main.py", R"py(class Plain:
    def call(self, x, y=2):
        return ("Plain.call", x, y)


class Traced(Plain):
    def __getattribute__(self, name):
        if name.startswith("ca"):
            return lambda *args: ("traced", args)
        return object.__getattribute__(self, name)


class Base:
    def render(self, x, style="plain"):
        return ("Base.render", x, style)


class Conf(Base):
    def __init__(self):
        self.render = lambda x: ("lambda", x)


def main():
    s = Traced()
    c = Conf()
    return s.call(1), Traced().call(2), c.render(3)


print(main(), Plain().call(4), Base().render(5))
)py"}},
                                 R"py(class Plain:
    def call(self, x, y=2):
        return ("Plain.call", x, y)


class Traced(Plain):
    def __getattribute__(self, name):
        if name.startswith("ca"):
            return lambda *args: ("traced", args)
        return object.__getattribute__(self, name)


class Base:
    def render(self, x, style="plain"):
        return ("Base.render", x, style)


class Conf(Base):
    def __init__(self):
        self.render = lambda x: ("lambda", x)


def main():
    s = Traced()
    c = Conf()
    return s.call(1), Traced().call(2), c.render(3)


print(main(), Plain().call(4, y=2), Base().render(5, style="plain"))
)py",
                                 {"main.py:26:12 call: this call cannot be tied to the definition that was fixed",
                                  "main.py:26:23 call: this call cannot be tied to the definition that was fixed",
                                  "main.py:26:41 render: this call cannot be tied to the definition that was fixed"}}));

// A subclass whose bases are not plain names may derive from the class.
const char* const kOpenBaseTemplate = R"py(import sys

FANCY = len(sys.argv) < 5


class Plain:
    pass


class A:
    def render(self, x, sep="-"):
        return ("A.render", x, sep)

    def run(self):
        return self.render(1)


bases = (A,)


class B({}):
    def render(self, x):
        return ("B.render", x)


print(A().run(), B().run())
)py";

// Builds a case that differs from its siblings only in the base list of `B`. The refused call is
// `self.render(1)` in `A.run`: if `B` derives from `A`, `B().run()` lands in `B.render`, which has
// no `sep`, so writing `sep="-"` into the call would raise a TypeError. The base text must stay on
// one line. `run` stands above `class B`, so the warning is at 15:16 whatever is put in.
Case open_base_case(const char* name, const char* bases) {
  // `fmt::runtime` makes fmt read the template when the test runs, so a mistake in its braces
  // shows up then and not at compile time. The template may hold just the one `{}`; a Python dict
  // or set literal added to it would need its braces doubled. With "bases[0]" the line becomes
  // `class B(bases[0]):`.
  return Case{name,
              {{"main.py", fmt::format(fmt::runtime(kOpenBaseTemplate), bases)}},
              kUnchanged,
              {"main.py:15:16 render: this call cannot be tied to the definition that was fixed"}};
}

// The three texts are a choice made at run time, an index and an unpacking, none of which names a
// class directly. `bases` is `(A,)`, so the last two make `B` a subclass of `A`. The conditional
// does so while `FANCY` is true, that is with fewer than four arguments after the script name;
// otherwise `B` would derive from `Plain`, which has no `run`, and the last line would fail.
INSTANTIATE_TEST_SUITE_P(OpenBases, DynamicReach,
                         ::testing::Values(open_base_case("conditional_base", "A if FANCY else Plain"),
                                           open_base_case("indexed_base", "bases[0]"),
                                           open_base_case("starred_bases", "*bases")));

// The order of the bases decides. `Record` is searched as Record, dict, Tagged, so `Record(a=1)`
// fills the dict, and an added `tag="t"` would become a second item and change the printed list.
// `Kept` puts `Tagged` first, so its calls do gain `tag="t"` and `deep=False`, but `Tagged` keeps
// both defaults for the refused calls. For `C(A, B)` the order is C, A, B, Exception: `describe`
// is found on `B` before the outside class is asked, so the default can go.
INSTANTIATE_TEST_SUITE_P(OutsideBases, DynamicReach,
                         ::testing::Values(
                             // dict, OrderedDict and str come before Tagged and Titled in the
                             // order: their __init__, copy and title are what the calls reach.
                             Case{"outside_base_before_the_defining_class",
                                  {{"main.py", R"py(from collections import OrderedDict


class Tagged:
    def __init__(self, *args, tag="t", **kwargs):
        self.tag = tag

    def copy(self, deep=False):
        return ("Tagged.copy", deep)


class Titled:
    def title(self, sep=" "):
        return ("Titled.title", sep)


class Record(dict, Tagged):
    pass


class Cache(OrderedDict, Tagged):
    pass


class Name(str, Titled):
    pass


class Kept(Tagged, dict):
    pass


print(sorted(Record(a=1).items()), Cache(a=1).copy(), Name("ab").title())
print(Kept().tag, Kept().copy())
)py"}},
                                  R"py(from collections import OrderedDict


class Tagged:
    def __init__(self, *args, tag="t", **kwargs):
        self.tag = tag

    def copy(self, deep=False):
        return ("Tagged.copy", deep)


class Titled:
    def title(self, sep=" "):
        return ("Titled.title", sep)


class Record(dict, Tagged):
    pass


class Cache(OrderedDict, Tagged):
    pass


class Name(str, Titled):
    pass


class Kept(Tagged, dict):
    pass


print(sorted(Record(a=1).items()), Cache(a=1).copy(), Name("ab").title())
print(Kept(tag="t").tag, Kept(tag="t").copy(deep=False))
)py",
                                  {"main.py:33:14 Record: this call cannot be tied to the definition that was fixed",
                                   "main.py:33:36 copy: this call cannot be tied to the definition that was fixed",
                                   "main.py:33:36 Cache: this call cannot be tied to the definition that was fixed",
                                   "main.py:33:55 title: this call cannot be tied to the definition that was fixed"}},
                             // Both bases end in the same outside class, which Python puts after them.
                             Case{"shared_outside_base_comes_last",
                                  {{"main.py", R"py(class A(Exception):
    pass


class B(Exception):
    def describe(self, style="short"):
        return ("B.describe", style)


class C(A, B):
    pass


print(C().describe())
)py"}},
                                  R"py(class A(Exception):
    pass


class B(Exception):
    def describe(self, style):
        return ("B.describe", style)


class C(A, B):
    pass


print(C().describe(style="short"))
)py",
                                  {}},
                             // object, Generic, Protocol and ABC define nothing that a call reaches.
                             Case{"plain_bases_keep_calls_tied",
                                  {{"main.py", R"py(import abc
from typing import Generic, TypeVar

T = TypeVar("T")


class Box(abc.ABC, Generic[T], object):
    def __init__(self, item, size=1):
        self.item = (item, size)


print(Box("a").item)
)py"}},
                                  R"py(import abc
from typing import Generic, TypeVar

T = TypeVar("T")


class Box(abc.ABC, Generic[T], object):
    def __init__(self, item, size):
        self.item = (item, size)


print(Box("a", size=1).item)
)py",
                                  {}}));

// What stands under the class's name, or comes back from its subscript, need not be the class.
// `Box("a")` runs `make`, which takes only positional arguments, so `size=1` would raise a
// TypeError; `Crate` stays itself and loses its default. `Codec["json"]()` likewise builds a
// `JsonCodec`, whose constructor has no `level`. A decorated class can draw two warnings, one at
// the decorator and one at the call, and in the second case the decorator's warning lies in
// shapes.py while the calls are in main.py.
INSTANTIATE_TEST_SUITE_P(ReplacedClasses, DynamicReach,
                         ::testing::Values(
                             // The decorator puts a factory in the class's place; total_ordering
                             // hands the class back.
                             Case{"decorator_replaces_the_class",
                                  {{"main.py", R"py(import functools


def register_factory(cls):
    def make(*args):
        return ("factory", cls.__name__, args)
    return make


@register_factory
class Box:
    def __init__(self, label, size=1):
        self.label = (label, size)


@functools.total_ordering
class Crate:
    def __init__(self, label, size=1):
        self.label = (label, size)

    def __eq__(self, other):
        return True

    def __lt__(self, other):
        return False


print(Box("a"), Crate("b").label)
)py"}},
                                  R"py(import functools


def register_factory(cls):
    def make(*args):
        return ("factory", cls.__name__, args)
    return make


@register_factory
class Box:
    def __init__(self, label, size=1):
        self.label = (label, size)


@functools.total_ordering
class Crate:
    def __init__(self, label, size):
        self.label = (label, size)

    def __eq__(self, other):
        return True

    def __lt__(self, other):
        return False


print(Box("a"), Crate("b", size=1).label)
)py",
                                  // The decorator is handed the class itself, and may call it.
                                  {"main.py:10:2 Box: it is named here without being called, so the removed default "
                                   "cannot be supplied",
                                   "main.py:28:7 Box: this call cannot be tied to the definition that was fixed"}},
                             // The same class named through its module, with a base from outside first.
                             Case{"class_named_through_its_module",
                                  {{"shapes.py", R"py(def register_factory(cls):
    def make(*args):
        return ("factory", cls.__name__, args)
    return make


@register_factory
class Box:
    def __init__(self, label, size=1):
        self.label = (label, size)


class Tagged:
    def __init__(self, *args, tag="t", **kwargs):
        self.tag = tag


class Record(dict, Tagged):
    pass
)py"},
                                   {"main.py", R"py(import shapes

print(shapes.Box("a"), sorted(shapes.Record(a=1).items()))
)py"}},
                                  kUnchanged,
                                  {"main.py:3:7 Box: this call cannot be tied to the definition that was fixed",
                                   "main.py:3:31 Record: this call cannot be tied to the definition that was fixed",
                                   "shapes.py:7:2 Box: it is named here without being called, so the removed default "
                                   "cannot be supplied"}},
                             // Codec["json"] is what __class_getitem__ or the metaclass's
                             // __getitem__ returns, not Codec.
                             Case{
                                 "subscript_of_the_class_returns_another",
                                 {{"main.py", R"py(class JsonCodec:
    def __init__(self, *args):
        self.level = ("json", args)


class Codec:
    def __init__(self, level=1):
        self.level = level

    def __class_getitem__(cls, key):
        return JsonCodec


class Meta(type):
    def __getitem__(cls, key):
        return JsonCodec


class Tagged(metaclass=Meta):
    def __init__(self, level=2):
        self.level = level


print(Codec["json"]().level, Tagged["json"]().level)
)py"}},
                                 kUnchanged,
                                 {"main.py:24:7 Codec: this call cannot be tied to the definition that was fixed",
                                  "main.py:24:30 Tagged: this call cannot be tied to the definition that was fixed"}}));

}  // namespace
}  // namespace brevant::fix::testing::dynamic_reach_test
