// Objects that a program hands to the standard library, which then calls
// their methods itself: with fewer arguments than the methods declare
// (`json.load` reads with `read()`), through a delegating generator (`yield
// from` passes `close()` on), or to build them again (`copy.copy` calls an
// exception class with its `args`, `dataclasses.replace` leaves unnamed
// init-only fields out). Those defaults stay; the program's own calls of
// other methods are still rewritten. main.py prints the same before and after.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::library_caller_mends_test {
namespace {

using Case = TreeCase;

// A call of a fixed method's name on an object the fixer cannot type (a
// generator, a base outside the checked files).
std::string untied(std::string_view place, std::string_view callee) {
  // The path is fixed to main.py, so place is just line and column, as in untied("27:16", "send").
  return fmt::format("main.py:{} {}: this call cannot be tied to the definition that was fixed", place, callee);
}

// Unlike a single expected main.py, a case here maps paths to expected texts, so it can also state
// that a second file such as pkg/counter.py stays as it was.
class LibraryCaller : public ::testing::TestWithParam<Case> {};

TEST_P(LibraryCaller, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// json.load calls read(), copyfileobj calls write("abc") and closing calls close(), each leaving a
// default to fill in. Nothing here calls flush, yet its default is expected to stay with the
// others. Only describe is called by the program alone, so only it changes. The sink prints
// ['abc'], then ['abc', 'done'].
const std::string kFileObjects = R"py(import contextlib
import io
import json
import shutil


class Source:
    def __init__(self, text):
        self.text = text

    def read(self, size=-1):
        return self.text if size < 0 else self.text[:size]

    def describe(self, prefix="src"):
        return prefix + ":" + self.text


class Sink:
    def __init__(self):
        self.parts = []

    def write(self, data, end=""):
        self.parts.append(data + end)
        return len(data)

    def flush(self, hard=False):
        self.parts.append("flushed" if hard else "soft")

    def close(self, reason="done"):
        self.parts.append(reason)


print(json.load(Source('{"a": 1}')))
sink = Sink()
shutil.copyfileobj(io.StringIO("abc"), sink)
print(sink.parts)
with contextlib.closing(sink):
    pass
print(sink.parts, Source("xyz").describe())
)py";

const std::string kCounter = R"py(class Counter:
    def __init__(self, n):
        self.i = 0
        self.n = n

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i
)py";

// `yield from` hands g.send("x") to Tracked.send with one argument, so note falls back to "sent"
// and the first print shows 1 2. g.throw(KeyError) likewise reaches throw with the kind alone.
// Thrower is no iterator by itself; only Mixed, which joins it to Counter, puts it behind the
// generator, so its subclasses matter too.
const std::string kDelegation = R"py(from pkg.counter import Counter

log = []


class Tracked(Counter):
    def send(self, value, note="sent"):
        log.append((value, note))
        return next(self)


class Thrower:
    def throw(self, kind, value=None, tb=None):
        log.append(kind.__name__)
        raise kind


class Mixed(Counter, Thrower):
    pass


def gen(it):
    yield from it


g = gen(Tracked(5))
print(next(g), g.send("x"))
g = gen(Mixed(3))
next(g)
try:
    g.throw(KeyError)
except KeyError:
    pass
print(log)
)py";

// The same send signature, but without `__iter__` or `__next__` no `yield from` can drive it. The
// method name alone must not keep the default.
const std::string kNotAnIterator = R"py(class Plain:
    def send(self, value, note="sent"):
        return note


print(Plain().send(1))
)py";

const std::string kNotAnIteratorFixed = R"py(class Plain:
    def send(self, value, note):
        return note


print(Plain().send(1, note="sent"))
)py";

// Copying and unpickling an exception call its class with `args`, which holds what reached
// Exception's constructor. AppError passes on only msg, so it is rebuilt as AppError("boom") and
// needs the default of code. DerivedError ends the same way through AppError. FullError passes
// both, so args is ("bang", 3) and the rebuild never uses the default.
const std::string kExceptions = R"py(import copy
import pickle


class AppError(Exception):
    def __init__(self, msg, code=3):
        super().__init__(msg)
        self.code = code


class DerivedError(AppError):
    def __init__(self, msg, level=1):
        AppError.__init__(self, msg)
        self.level = level


class FullError(Exception):
    def __init__(self, msg, code=3):
        super().__init__(msg, code)
        self.code = code


e = AppError("boom")
print(copy.copy(e).code, pickle.loads(pickle.dumps(e)).code)
d = DerivedError("deep")
print(copy.copy(d).level)
f = FullError("bang")
print(copy.copy(f).code, copy.copy(f).args)
)py";

const std::string kExceptionsFixed = R"py(import copy
import pickle


class AppError(Exception):
    def __init__(self, msg, code=3):
        super().__init__(msg)
        self.code = code


class DerivedError(AppError):
    def __init__(self, msg, level=1):
        AppError.__init__(self, msg)
        self.level = level


class FullError(Exception):
    def __init__(self, msg, code):
        super().__init__(msg, code)
        self.code = code


e = AppError("boom")
print(copy.copy(e).code, pickle.loads(pickle.dumps(e)).code)
d = DerivedError("deep")
print(copy.copy(d).level)
f = FullError("bang", code=3)
print(copy.copy(f).code, copy.copy(f).args)
)py";

// Main.py never names Exception, so its classes show themselves as exceptions only through this
// base.
const std::string kFailureBase = R"py(class Failure(Exception):
    pass
)py";

const std::string kFailures = R"py(import copy

from pkg.errors import Failure


class AppFailure(Failure):
    def __init__(self, msg, code=3):
        super().__init__(msg)
        self.code = code


class FullFailure(Failure):
    def __init__(self, msg, code=3):
        super().__init__(msg, code)
        self.code = code


print(copy.copy(AppFailure("a")).code, copy.copy(FullFailure("f")).args)
)py";

// The copy calls AppFailure("a") from inside the library, where no edit of main.py reaches, so
// that default must stay. FullFailure is rebuilt from ("f", 3) and can lose its own.
const std::string kFailuresFixed = R"py(import copy

from pkg.errors import Failure


class AppFailure(Failure):
    def __init__(self, msg, code=3):
        super().__init__(msg)
        self.code = code


class FullFailure(Failure):
    def __init__(self, msg, code):
        super().__init__(msg, code)
        self.code = code


print(copy.copy(AppFailure("a", code=3)).code, copy.copy(FullFailure("f", code=3)).args)
)py";

// dataclasses.replace raises for an init-only field that is left unnamed and has no default, so
// scale must keep its 2. label must then keep its default too, because a field without one may not
// follow a field with one. Box(3) has size 6, and the replaced copy 4 * 2 = 8.
const std::string kInitVar = R"py(import dataclasses
from dataclasses import InitVar, dataclass


@dataclass
class Box:
    size: int
    scale: InitVar[int] = 2
    label: str = "box"

    def __post_init__(self, scale):
        self.size *= scale


@dataclass
class Tag:
    name: str = "t"


b = Box(3)
print(b, dataclasses.replace(b, size=4), Tag())
)py";

const std::string kInitVarFixed = R"py(import dataclasses
from dataclasses import InitVar, dataclass


@dataclass
class Box:
    size: int
    scale: InitVar[int] = 2
    label: str = "box"

    def __post_init__(self, scale):
        self.size *= scale


@dataclass
class Tag:
    name: str


b = Box(3)
print(b, dataclasses.replace(b, size=4), Tag(name="t"))
)py";

// Derived from the input so that the two texts differ in just these edits. kFileObjects must stay
// defined above, as globals in one file are initialised in order. If a searched text goes missing,
// find returns npos and replace throws before any test runs.
const std::string kFileObjectsFixed = [] {
  std::string text = kFileObjects;
  text.replace(text.find("prefix=\"src\""), std::string_view("prefix=\"src\"").size(), "prefix");
  // The empty parentheses pick out the call, since the definition reads `describe(self`.
  text.replace(text.find("describe()"), std::string_view("describe()").size(), "describe(prefix=\"src\")");
  return text;
}();

// A default that stays does not by itself bring a warning: the file object case expects none. The
// `__init__` warnings point at the calls inside the constructors, such as super().__init__(msg),
// not at AppError("boom").
INSTANTIATE_TEST_SUITE_P(
    HandedObjects, LibraryCaller,
    ::testing::Values(Case{"file_object_protocol", {{"main.py", kFileObjects}}, {{"main.py", kFileObjectsFixed}}, {}},
                      Case{"iterator_through_checked_bases",
                           {{"pkg/__init__.py", ""}, {"pkg/counter.py", kCounter}, {"main.py", kDelegation}},
                           {{"pkg/counter.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("27:16", "send"), untied("31:5", "throw")}},
                      Case{"send_of_a_class_that_is_no_iterator",
                           {{"main.py", kNotAnIterator}},
                           {{"main.py", kNotAnIteratorFixed}},
                           {}},
                      Case{"exception_rebuilt_from_args",
                           {{"main.py", kExceptions}},
                           {{"main.py", kExceptionsFixed}},
                           {untied("7:9", "__init__"), untied("13:9", "__init__"), untied("19:9", "__init__")}},
                      Case{"exception_through_a_checked_base_of_another_file",
                           {{"pkg/__init__.py", ""}, {"pkg/errors.py", kFailureBase}, {"main.py", kFailures}},
                           // The call passes the value although the default stays: it means the same.
                           {{"main.py", kFailuresFixed}},
                           {untied("8:9", "__init__"), untied("14:9", "__init__")}},
                      Case{"init_only_dataclass_field", {{"main.py", kInitVar}}, {{"main.py", kInitVarFixed}}, {}}));

}  // namespace
}  // namespace brevant::fix::testing::library_caller_mends_test
