// References that hand a fixed definition on without calling it: a class
// passed as a value or to its decorator, a method read from a receiver of
// unknown type, a member looked up by a literal name. Each warns where it is
// written; the defaults are still removed, and main.py, whose later calls
// pass every argument, prints the same before and after the fix. Reads that
// only look at a class (a base, isinstance, except, an annotation) do not warn.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::handed_on_test {
namespace {

using Case = TreeCase;

// Builds the expected warning for one bare reference in main.py, so that the table only has to
// give its place and name. `at` is a ready-made "line:column" and goes into the message as it
// stands: named("18:10", "ShoutingServer") yields a text starting "main.py:18:10 ShoutingServer:
// it is named here", for the list element in `KINDS = [ShoutingServer, Plain]`, where nine
// characters come before the name. Lines and columns both count from 1.
std::string named(const char* at, const char* name) {
  // The path is fixed, so a reference in a second module would need its own text. The column marks
  // where the referring expression starts, which is not always where `name` stands. For `f =
  // a.rank` it is 9, the receiver `a`, though the name given is only "rank"; for `getattr(g,
  // "greet")` it is 20, the opening quote of the literal; for `@register("scale")` it is 2, just
  // after the `@`, while the name is that of the decorated class, Scale. Keep to this when adding
  // a row, or the expected position will be off by the length of the receiver or the quote.
  return fmt::format("main.py:{} {}: it is named here without being called, so the removed default cannot be supplied",
                     at, name);
}

// Holds no state of its own, so a case depends on nothing but its parameter and the rows can run
// in any order or alone. The suite name ties the test body to the table below: both macros have to
// name this class, and a row reaches the body only through that instantiation.
class HandedOn : public ::testing::TestWithParam<Case> {};

// One body serves the rows that warn and those that must stay silent: the expected warnings are
// part of the row, and an empty list, as in the last one, says that no reference there should be
// reported. The defaults are expected to go in that row too, so it shows that silence comes from
// how the members are read and not from a fixer that left the definitions alone.
TEST_P(HandedOn, WarnsWhereTheDefinitionEscapes) {
  // A reference is enough, since GoogleTest owns the parameter for as long as the test runs, and
  // it spares a copy of the Python sources. `files` is the tree before the fix and `fixed` the
  // tree after it; both are written alike in the table, so exchanging them would turn the
  // expectation round without any help from the compiler.
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    References, HandedOn,
    ::testing::Values(Case{"class_handed_on_as_a_value",
                           {{"main.py", R"py(import functools


class ShoutingServer:
    def __init__(self, host, port=8000):
        self.where = (host.upper(), port)


class Plain:
    def __init__(self, host):
        self.where = host


def run_server(server_cls, **opts):
    return server_cls(**opts).where


KINDS = [ShoutingServer, Plain]
TABLE = {"shout": ShoutingServer}
make = functools.partial(ShoutingServer, "h")
print(run_server(ShoutingServer, host="a", port=1), [c.__name__ for c in KINDS])
print(TABLE["shout"]("b", 2).where, make(port=3).where)
)py"}},
                           {{"main.py", R"py(import functools


class ShoutingServer:
    def __init__(self, host, port):
        self.where = (host.upper(), port)


class Plain:
    def __init__(self, host):
        self.where = host


def run_server(server_cls, **opts):
    return server_cls(**opts).where


KINDS = [ShoutingServer, Plain]
TABLE = {"shout": ShoutingServer}
make = functools.partial(ShoutingServer, "h")
print(run_server(ShoutingServer, host="a", port=1), [c.__name__ for c in KINDS])
print(TABLE["shout"]("b", 2).where, make(port=3).where)
)py"}},
                           {named("18:10", "ShoutingServer"), named("19:19", "ShoutingServer"),
                            named("20:26", "ShoutingServer"), named("21:18", "ShoutingServer")}},
                      Case{"class_handed_to_its_decorator",
                           {{"main.py", R"py(from dataclasses import dataclass

REG = {}


def register(name):
    def add(cls):
        REG[name] = cls
        return cls
    return add


def plugin(cls):
    REG[cls.__name__] = cls
    return cls


@register("scale")
class Scale:
    def __init__(self, factor=2):
        self.factor = factor


@plugin
@dataclass
class Shift:
    by: int = 1


@dataclass
class Kept:
    n: int = 0


@plugin
class Offset:
    def __init__(self, by=1):
        self.by = by


print(REG["scale"](factor=3).factor, REG["Shift"](by=4).by, Kept(n=5).n, REG["Offset"](by=6).by)
)py"}},
                           {{"main.py", R"py(from dataclasses import dataclass

REG = {}


def register(name):
    def add(cls):
        REG[name] = cls
        return cls
    return add


def plugin(cls):
    REG[cls.__name__] = cls
    return cls


@register("scale")
class Scale:
    def __init__(self, factor):
        self.factor = factor


@plugin
@dataclass
class Shift:
    by: int = 1


@dataclass
class Kept:
    n: int


@plugin
class Offset:
    def __init__(self, by):
        self.by = by


print(REG["scale"](factor=3).factor, REG["Shift"](by=4).by, Kept(n=5).n, REG["Offset"](by=6).by)
)py"}},
                           {named("18:2", "Scale"), named("35:2", "Offset")}},
                      Case{"method_of_an_untyped_receiver",
                           {{"main.py", R"py(import functools


class Ranker:
    def rank(self, x=0):
        return -x

    def label(self, x="?"):
        return "#" + str(x)

    def compare(self, a, b=None):
        return (a > b) - (a < b)

    def scale(self, x, by=2):
        return x * by


def pipeline(r, order, obj, xs):
    a, b = Ranker(), Ranker()
    f = a.rank
    return (
        sorted(xs, key=r.rank),
        list(map(r.label, xs)),
        sorted(xs, key=functools.cmp_to_key(order.compare)),
        [obj.scale][0](3, by=3),
        f(1),
    )


print(pipeline(Ranker(), Ranker(), Ranker(), [3, 1, 2]))
)py"}},
                           {{"main.py", R"py(import functools


class Ranker:
    def rank(self, x):
        return -x

    def label(self, x):
        return "#" + str(x)

    def compare(self, a, b):
        return (a > b) - (a < b)

    def scale(self, x, by):
        return x * by


def pipeline(r, order, obj, xs):
    a, b = Ranker(), Ranker()
    f = a.rank
    return (
        sorted(xs, key=r.rank),
        list(map(r.label, xs)),
        sorted(xs, key=functools.cmp_to_key(order.compare)),
        [obj.scale][0](3, by=3),
        f(1),
    )


print(pipeline(Ranker(), Ranker(), Ranker(), [3, 1, 2]))
)py"}},
                           {named("20:9", "rank"), named("22:24", "rank"), named("23:18", "label"),
                            named("24:45", "compare"), named("25:10", "scale")}},
                      Case{"member_named_by_a_literal",
                           {{"main.py", R"py(import operator


class Greeter:
    def greet(self, who="world"):
        return "hi " + who

    def wave(self, times=1):
        return "wave" * times


def show(g):
    return (
        getattr(g, "greet")("you"),
        operator.methodcaller("wave", 2)(g),
        Greeter.__dict__["wave"](g, 3),
        vars(Greeter)["greet"](g, "me"),
    )


print(show(Greeter()))
)py"}},
                           {{"main.py", R"py(import operator


class Greeter:
    def greet(self, who):
        return "hi " + who

    def wave(self, times):
        return "wave" * times


def show(g):
    return (
        getattr(g, "greet")("you"),
        operator.methodcaller("wave", 2)(g),
        Greeter.__dict__["wave"](g, 3),
        vars(Greeter)["greet"](g, "me"),
    )


print(show(Greeter()))
)py"}},
                           {named("14:20", "greet"), named("15:31", "wave"), named("16:26", "wave"),
                            named("17:23", "greet")}},
                      Case{"class_read_in_place",
                           {{"main.py", R"py(class Base:
    kind = "base"

    def __init__(self, x=1):
        self.x = x


class Err(Exception):
    def __init__(self, msg="m"):
        super().__init__(msg)


class Child(Base):
    def __init__(self, x, y=2):
        super(Child, self).__init__(x)
        self.y = y


def describe(obj: Base) -> Base:
    if isinstance(obj, (Base, Err)) and issubclass(type(obj), Base):
        return obj
    return None


def check(obj):
    try:
        raise Err(msg="boom")
    except (Err, ValueError) as e:
        caught = e.args
    match obj:
        case Child(x=1):
            got = "child"
        case _:
            got = "other"
    return caught, got, type(obj) is Child, Base.kind, Child.__name__, obj.x


print(describe(Child(1, 2)).x, check(Child(x=1, y=2)))
)py"}},
                           {{"main.py", R"py(class Base:
    kind = "base"

    def __init__(self, x):
        self.x = x


class Err(Exception):
    def __init__(self, msg):
        super().__init__(msg)


class Child(Base):
    def __init__(self, x, y):
        super(Child, self).__init__(x)
        self.y = y


def describe(obj: Base) -> Base:
    if isinstance(obj, (Base, Err)) and issubclass(type(obj), Base):
        return obj
    return None


def check(obj):
    try:
        raise Err(msg="boom")
    except (Err, ValueError) as e:
        caught = e.args
    match obj:
        case Child(x=1):
            got = "child"
        case _:
            got = "other"
    return caught, got, type(obj) is Child, Base.kind, Child.__name__, obj.x


print(describe(Child(1, 2)).x, check(Child(x=1, y=2)))
)py"}},
                           {"main.py:10:9 __init__: this call cannot be tied to the definition that was fixed"}},
                      // An imported module's attribute, a builtin's method, a value only
                      // formatted or inspected, and a name that holds data elsewhere.
                      Case{"reads_that_reach_no_fixed_definition",
                           {{"main.py", R"py(import os
import types


class Paths:
    def join(self, part="x"):
        return part

    def upper(self, text="t"):
        return text

    def label(self, text="l"):
        return text

    def size(self, n=0):
        return n


class Sized:
    def __init__(self, n=1):
        self.size = n


def show(item):
    return (
        "%s" % (item.label,),
        f"{item.label}",
        hasattr(Sized, "size"),
        type(Sized).__name__,
        [item.size],
    )


print(list(map(os.path.join, ["a"], ["b"])), list(map(str.upper, ["c"])))
print(show(types.SimpleNamespace(label="L", size=2)))
)py"}},
                           {{"main.py", R"py(import os
import types


class Paths:
    def join(self, part):
        return part

    def upper(self, text):
        return text

    def label(self, text):
        return text

    def size(self, n):
        return n


class Sized:
    def __init__(self, n):
        self.size = n


def show(item):
    return (
        "%s" % (item.label,),
        f"{item.label}",
        hasattr(Sized, "size"),
        type(Sized).__name__,
        [item.size],
    )


print(list(map(os.path.join, ["a"], ["b"])), list(map(str.upper, ["c"])))
print(show(types.SimpleNamespace(label="L", size=2)))
)py"}},
                           {}}));

}  // namespace
}  // namespace brevant::fix::testing::handed_on_test
