// What a call may reach: names a class body sees from the scopes around it,
// and bindings that may not hold when the call runs. A call tied for certain
// is rewritten; one that may reach a fixed definition without being tied to
// it keeps that definition's defaults and warns. main.py prints what every
// call received, before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::reach_mends_test {
namespace {

using Case = TreeCase;

// The fixture holds no state; a case carries everything it needs, and both suites below feed the
// same test.
class Reach : public ::testing::TestWithParam<Case> {};

// A case gives the tree before the fix, the files expected after it and the warnings expected on
// the way, in that order.
TEST_P(Reach, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// The result names the function that ran and the value it received, so main.py's output shows both
// a call tied to the wrong definition and a wrong default.
const std::string kA = R"py(def f(x=1):
    return ("a.f", x)
)py";
// With the default gone, a call that still leaves out `x` raises TypeError. `a_mod.f()` must
// therefore become `a_mod.f(x=1)`, which returns the same `("a.f", 1)` as before.
const std::string kAFixed = R"py(def f(x):
    return ("a.f", x)
)py";

// The heads are found in different scopes: C and D use the module's imports, while E uses `local`
// from the function around it. In the last case `f` loses its default although it is named without
// a call. The references are left alone and warned about, and the output stays the same because
// `r(2)` and `C.r(3)` pass `x` themselves.
INSTANTIATE_TEST_SUITE_P(
    ClassBodyHeads, Reach,
    ::testing::Values(
        Case{"module_alias_in_class_bodies",
             {{"pkg/__init__.py", ""}, {"pkg/a.py", kA}, {"main.py", R"py(import pkg.a as a_mod
import pkg.a


class C:
    ATTR = a_mod.f()
    B = pkg.a.f()


def g():
    class D:
        ATTR = a_mod.f()
    return D.ATTR


def h():
    import pkg.a as local

    class E:
        ATTR = local.f()
    return E.ATTR


print(C.ATTR, C.B, g(), h())
)py"}},
             {{"pkg/a.py", kAFixed}, {"main.py", R"py(import pkg.a as a_mod
import pkg.a


class C:
    ATTR = a_mod.f(x=1)
    B = pkg.a.f(x=1)


def g():
    class D:
        ATTR = a_mod.f(x=1)
    return D.ATTR


def h():
    import pkg.a as local

    class E:
        ATTR = local.f(x=1)
    return E.ATTR


print(C.ATTR, C.B, g(), h())
)py"}},
             {}},
        Case{"package_reexport_in_a_class_body",
             {{"pkg/__init__.py", "from .a import f\n"}, {"pkg/a.py", kA}, {"main.py", R"py(import pkg


class C:
    ATTR = pkg.f()


print(C.ATTR)
)py"}},
             {{"pkg/a.py", kAFixed}, {"main.py", R"py(import pkg


class C:
    ATTR = pkg.f(x=1)


print(C.ATTR)
)py"}},
             {}},
        // The class body's own `a_mod` hides the module's until the body binds it.
        Case{"class_body_rebinds_the_head",
             {{"pkg/__init__.py", ""},
              {"pkg/a.py", kA},
              {"other.py", R"py(def f(x=5):
    return ('other.f', x)
)py"},
              {"main.py", R"py(import pkg.a as a_mod


class C:
    FIRST = a_mod.f()
    import other as a_mod
    SECOND = a_mod.f()


print(C.FIRST, C.SECOND)
)py"}},
             {{"pkg/a.py", kAFixed}, {"main.py", R"py(import pkg.a as a_mod


class C:
    FIRST = a_mod.f(x=1)
    import other as a_mod
    SECOND = a_mod.f(x=5)


print(C.FIRST, C.SECOND)
)py"}},
             {}},
        Case{"named_without_a_call_in_a_class_body",
             {{"pkg/__init__.py", ""}, {"pkg/a.py", kA}, {"main.py", R"py(import pkg.a as lib

r = lib.f


class C:
    r = staticmethod(lib.f)


print(r(2), C.r(3))
)py"}},
             {{"pkg/a.py", kAFixed}},
             {"main.py:3:5 f: it is named here without being called, so the removed default cannot be supplied",
              "main.py:7:22 f: it is named here without being called, so the removed default cannot be supplied"}}));

// The cases below list this text both as input and as expected output, because a definition that
// an untied call may reach must keep `strict=False`.
const std::string kFast = R"py(def parse(s, strict=False):
    return ("fast", s, strict)
)py";
// It has the same function name as in `kFast` but another defaulted parameter. Passing
// `mode="slow"` in a call that really reaches fast's `parse` would raise TypeError, so tying a
// call to the wrong module cannot go unnoticed.
const std::string kSlow = R"py(def parse(s, mode="slow"):
    return ("slow", s, mode)
)py";

// `g` looks up `parse` when it runs, after the `try`. With fast.py present it prints `("fast",
// "g", False)`; had the import failed, it would reach the local definition with `mine=True`. A
// call written with `mine=True` would break on fast's `parse`, so both definitions keep their
// defaults and the call is warned about.
const std::string kOwnThenImported = R"py(def parse(s, mine=True):
    return ("own", s, mine)


def g():
    return parse("g")


try:
    from fast import parse
except ImportError:
    pass

print(g())
)py";

// Both the constructor and a method have a default, so a case can check the two ways in which a
// class passes on what its base defines.
const std::string kBase = R"py(class Base:
    def __init__(self, x="base"):
        self.x = x

    def m(self, y="bm"):
        return ("Base.m", y)
)py";
// The signatures match those of `Base` and only the default values differ. A call tied to the
// wrong class would thus not raise, but would print "other" or "om" in place of "base" or "bm".
const std::string kOther = R"py(class Other:
    def __init__(self, x="other"):
        self.x = x

    def m(self, y="om"):
        return ("Other.m", y)
)py";
// A class reads its bases when its statement runs, not at the module's end.
const std::string kBaseRebound = R"py(from base import Base
import other


class C(Base):
    pass


class Outer:
    class D(Base):
        pass


Base = other.Other

print(C().x, C().m(), Outer.D().x)
)py";

// Other modules' imports of `parse` get fast's when it imports.
const std::string kCompat = R"py(def parse(s, mine=True):
    return ("own", s, mine)


try:
    from fast import parse
except ImportError:
    pass
)py";
// The name is reached in three ways: by a from-import, as an attribute of the module, and from a
// function body. By the time `import compat` is done, compat's own `parse` has been replaced, so
// all three print "fast" with `strict` False, and all three are warned about.
const std::string kThroughCompat = R"py(from compat import parse
import compat


def g():
    return parse("g")


print(parse("m"), compat.parse("c"), g())
)py";

// Under Python 3 the condition holds, since a full version tuple is greater than `(3,)`. `__all__`
// is then `["x"]` and the star import leaves `parse` out, but this is known only by running the
// expression.
const std::string kStarDynamicAll = R"py(import sys

__all__ = ["x"] if sys.version_info > (3,) else ["parse"]
x = 1


def parse(s, b=2):
    return ("star", s, b)
)py";
// The star import comes second, so it would replace fast's `parse` if it brought one. It does not,
// and the call prints `("fast", "m", False)`; adding `b=2` from star.py would raise TypeError, as
// fast's `parse` has no `b`.
const std::string kBeforeDynamicStar = R"py(from fast import parse
from star import *

print(parse("m"))
)py";

// `at` is line and column in main.py, both counted from 1, and points to the start of the whole
// call expression, while `callee` is the last name in it. For `mod.parse("b")` the column is that
// of `mod` but the name is `parse`. So `C().m()` gives two warnings at 16:14, one for `m` and one
// for the inner `C`.
std::string untied(const char* at, const char* callee) {
  return fmt::format("main.py:{} {}: this call cannot be tied to the definition that was fixed", at, callee);
}

// Each main.py is left as it is and every definition it may reach keeps its defaults.
INSTANTIATE_TEST_SUITE_P(
    BindingsThatMayNotHold, Reach,
    ::testing::Values(Case{"import_in_a_with_body",
                           {{"fast.py", kFast}, {"main.py", R"py(import contextlib

with contextlib.suppress(ImportError):
    from fast import parse as p
print(p("m"))


def g():
    with contextlib.suppress(ImportError):
        from fast import parse
    return parse("g")


print(g())
)py"}},
                           {{"fast.py", kFast}},
                           {untied("5:7", "p"), untied("11:12", "parse")}},
                      Case{"fixed_definition_on_one_path_only",
                           {{"fast.py", kFast}, {"main.py", R"py(try:
    from fast import parse as p
except ImportError:
    p = None

print(p("y"))
)py"}},
                           {{"fast.py", kFast}},
                           {untied("6:7", "p")}},
                      Case{"block_directly_in_a_class_body",
                           {{"fast.py", kFast}, {"main.py", R"py(import sys


class C:
    if sys.version_info >= (3,):
        from fast import parse as p
        import fast as mod
    A = p("a")
    B = mod.parse("b")


def g():
    class D:
        try:
            import fast as mod
        except ImportError:
            pass
        A = mod.parse("d")
    return D.A


print(C.A, C.B, g())
)py"}},
                           {{"fast.py", kFast}},
                           {untied("8:9", "p"), untied("9:9", "parse"), untied("18:13", "parse")}},
                      // A function body runs after the whole module, so it finds the last binding.
                      Case{"module_rebinds_a_name_after_a_function",
                           {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", R"py(from slow import parse
import slow as mod


def g():
    return parse("g"), mod.parse("m"), (lambda: parse("l"))()


from fast import parse
import fast as mod

print(g(), parse("top"))
)py"}},
                           {{"fast.py", kFast}, {"slow.py", kSlow}},
                           {untied("6:12", "parse"), untied("6:24", "parse"), untied("6:49", "parse")}},
                      Case{"module_rebinds_its_own_definition",
                           {{"fast.py", kFast}, {"main.py", kOwnThenImported}},
                           {{"fast.py", kFast}, {"main.py", kOwnThenImported}},
                           {untied("6:12", "parse")}},
                      Case{"class_base_rebound_after_the_class",
                           {{"base.py", kBase}, {"other.py", kOther}, {"main.py", kBaseRebound}},
                           {{"base.py", kBase}, {"other.py", kOther}, {"main.py", kBaseRebound}},
                           {untied("16:7", "C"), untied("16:14", "m"), untied("16:14", "C"), untied("16:23", "D")}},
                      Case{"import_of_a_name_its_module_rebinds",
                           {{"fast.py", kFast}, {"compat.py", kCompat}, {"main.py", kThroughCompat}},
                           {{"fast.py", kFast}, {"compat.py", kCompat}, {"main.py", kThroughCompat}},
                           {untied("6:12", "parse"), untied("9:7", "parse"), untied("9:19", "parse")}},
                      // An `__all__` without a static value may or may not list the name.
                      Case{"star_import_whose_all_is_computed",
                           {{"fast.py", kFast}, {"star.py", kStarDynamicAll}, {"main.py", kBeforeDynamicStar}},
                           {{"fast.py", kFast}, {"star.py", kStarDynamicAll}, {"main.py", kBeforeDynamicStar}},
                           {untied("4:7", "parse")}}));

}  // namespace
}  // namespace brevant::fix::testing::reach_mends_test
