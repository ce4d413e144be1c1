// Names read as Python binds them when the call runs: a method's receiver
// bound again, imports that give a package's attribute or what a module's
// `__getattr__` supplies, star imports that hide earlier definitions, and
// private names called in their mangled spelling. A call tied for certain is
// rewritten; one that may reach a fixed definition without being tied keeps
// the defaults it may rely on and warns. main.py prints what every call
// received, before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::call_time_names_test {
namespace {

using Case = TreeCase;

// The four suites below share this fixture, so a row added to one of them runs through the same
// test body as the rows of the others.
class CallTime : public ::testing::TestWithParam<Case> {};

// A warning starts with the path, the line and the column in the Python file, then the name.
// Columns count from 1 and point at the start of the whole expression, receiver included: for
// `print(pkg.g())` on the third line the warning says 3:7, which is the `p` of `pkg`, while the
// name it gives is `g`.
TEST_P(CallTime, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  // A row may leave input files out of `fixed`: the `__getattr__` row, for one, lists helper.py
  // and main.py there but not lib.py.
  expect_fix(c.files, c.fixed, c.warnings);
}

const std::string kNodes = R"py(class Node:
    def __init__(self, owner):
        self.owner = owner

    def label(self, tag="node"):
        return ("Node.label", tag)


class Other:
    def label(self, tag="other"):
        return ("Other.label", tag)
)py";

// `make` has the same signature as the one in the appended `Maker`, apart from the default, so
// only the printed values tell the two apart. These four lines also count towards the position
// 15:16 that the warning expects.
const std::string kMakers = R"py(class Other:
    @classmethod
    def make(cls, tag="other"):
        return ("Other.make", tag)
)py";

// Supplying the default of the enclosing class would change the output here. In the first row
// `Tree(Other()).up()` prints "node" and then "other"; the second call with tag="node" filled in
// would reach `Other.label` and print "node" twice. The call before the assignment draws a warning
// as well, since the method binds `self` again somewhere in its body. In the comprehension row
// `self` is each member in turn, also inside the lambda, so one call reaches both classes. The
// binding matters per method: `build` assigns `cls` and is untied, while `own` does not and is
// rewritten.
INSTANTIATE_TEST_SUITE_P(
    ReboundReceiver, CallTime,
    ::testing::Values(Case{"assigned_in_the_method",
                           {{"main.py", kNodes + R"py(

class Tree(Node):
    def up(self):
        first = self.label()
        self = self.owner
        return first, self.label()


print(Tree(Other()).up())
)py"}},
                           {{"main.py", kUnchanged}},
                           {"main.py:16:17 label: this call cannot be tied to the definition that was fixed",
                            "main.py:18:23 label: this call cannot be tied to the definition that was fixed"}},
                      Case{"comprehension_variable",
                           {{"main.py", kNodes + R"py(

class Tree(Node):
    def each(self, members):
        return [self.label() for self in members] + [(lambda: self.label())() for self in members]


print(Tree(None).each([Other(), Node(None)]))
)py"}},
                           {{"main.py", kUnchanged}},
                           {"main.py:16:17 label: this call cannot be tied to the definition that was fixed",
                            "main.py:16:63 label: this call cannot be tied to the definition that was fixed"}},
                      Case{"class_assigned_in_a_classmethod",
                           {{"main.py", kMakers + R"py(

class Maker:
    @classmethod
    def make(cls, tag="maker"):
        return ("Maker.make", tag)

    @classmethod
    def build(cls):
        cls = Other
        return cls.make()

    @classmethod
    def own(cls):
        return cls.make()


print(Maker.build(), Maker.own())
)py"}},
                           // The tied call is rewritten; the untied one keeps every `make` default.
                           {{"main.py", kMakers + R"py(

class Maker:
    @classmethod
    def make(cls, tag="maker"):
        return ("Maker.make", tag)

    @classmethod
    def build(cls):
        cls = Other
        return cls.make()

    @classmethod
    def own(cls):
        return cls.make(tag="maker")


print(Maker.build(), Maker.own())
)py"}},
                           {"main.py:15:16 make: this call cannot be tied to the definition that was fixed"}}));

// What counts is the attribute the package holds once its init file has run. In the first row,
// importing pkg.config runs the init file, which loads the submodule and then binds `config` to
// the instance; the later imports find the module loaded and leave that attribute alone. Both
// `get` calls therefore print "instance", and both definitions of `get` keep their defaults. In
// the second row `codec.encode(1)` prints "fast", and writing mode="slow" into it would change
// that. Each of the other two rows has a tied call next to the untied ones, `fetch` and `real`,
// which is still rewritten.
INSTANTIATE_TEST_SUITE_P(
    PackageAttribute, CallTime,
    ::testing::Values(
        // The init file binds `config` to the module's instance.
        Case{"import_of_a_submodule_the_init_rebinds",
             {{"pkg/__init__.py", "from .config import config\n"},
              {"pkg/config.py", R"py(def get(key, default="module"):
    return ("config.get", key, default)


class Config:
    def get(self, key, default="instance"):
        return ("Config.get", key, default)


config = Config()
)py"},
              {"pkg/plain.py", R"py(def fetch(key, default="plain"):
    return ("plain.fetch", key, default)
)py"},
              {"main.py", R"py(import pkg.config
import pkg.plain
import pkg.config as conf

print(pkg.config.get("a"), conf.get("b"), pkg.plain.fetch("c"))
)py"}},
             {{"pkg/config.py", kUnchanged},
              {"pkg/plain.py", R"py(def fetch(key, default):
    return ("plain.fetch", key, default)
)py"},
              {"main.py", R"py(import pkg.config
import pkg.plain
import pkg.config as conf

print(pkg.config.get("a"), conf.get("b"), pkg.plain.fetch("c", default="plain"))
)py"}},
             {"main.py:5:7 get: this call cannot be tied to the definition that was fixed",
              "main.py:5:28 get: this call cannot be tied to the definition that was fixed"}},
        // `from . import codec` gives the package's `codec`, another module.
        Case{"sibling_import_of_a_name_the_init_binds",
             {{"pkg/__init__.py", "from . import fastcodec as codec\n"},
              {"pkg/codec.py", R"py(def encode(x, mode="slow"):
    return ("codec.encode", x, mode)
)py"},
              {"pkg/fastcodec.py", R"py(def encode(x, mode="fast"):
    return ("fastcodec.encode", x, mode)
)py"},
              {"pkg/user.py", R"py(from . import codec


def run():
    return codec.encode(1)
)py"},
              {"main.py", R"py(from pkg.user import run

print(run())
)py"}},
             {{"pkg/codec.py", kUnchanged}, {"pkg/fastcodec.py", kUnchanged}, {"pkg/user.py", kUnchanged}},
             {"pkg/user.py:5:12 encode: this call cannot be tied to the definition that was fixed"}},
        // A module-level __getattr__ supplies `helper`, which lib does not bind.
        Case{"name_a_module_getattr_supplies",
             {{"lib.py", R"py(def real(x, y="real"):
    return ("lib.real", x, y)


def __getattr__(name):
    if name == "helper":
        import helper

        return helper.helper
    raise AttributeError(name)
)py"},
              {"helper.py", R"py(def helper(x, y="module"):
    return ("helper.helper", x, y)
)py"},
              {"main.py", R"py(from lib import helper, real

print(helper(1), real(2))
)py"}},
             {{"helper.py", kUnchanged}, {"main.py", R"py(from lib import helper, real

print(helper(1), real(2, y="real"))
)py"}},
             {"lib.py:9:16 helper: it is named here without being called, so the removed default cannot be supplied",
              "main.py:3:7 helper: this call cannot be tied to the definition that was fixed"}}));

const std::string kMainG = R"py(def g(x="main"):
    return ("main.g", x)


)py";

// The star import runs after main's `def g`, so a `g` it brings in replaces that one. Writing
// main's default into the call would then fail or change the result: `plain.g` and `inner.g` take
// no arguments, and `b.g` takes no keywords. The `itertools.count` row would even run without an
// error, because `count` has a `start` parameter too: `next(g())` prints 0, but `next(g(start=5))`
// would print 5. In the `__all__` row `g()` draws the warning although it reaches main's
// definition, so both definitions of `g` keep their defaults, while `h` loses its own and gets
// x="h" at the call.
INSTANTIATE_TEST_SUITE_P(
    StarImportHides, CallTime,
    ::testing::Values(Case{"definition_without_defaults",
                           {{"plain.py", R"py(def g():
    return ("plain.g",)
)py"},
                            {"main.py", kMainG + R"py(from plain import *

print(g())
)py"}},
                           {{"main.py", kUnchanged}},
                           {"main.py:7:7 g: this call cannot be tied to the definition that was fixed"}},
                      Case{"standard_library_name",
                           {{"lib.py", "from itertools import count as g\n"}, {"main.py", R"py(def g(start=5):
    return iter([("main.g", start)])


from lib import *

print(next(g()))
)py"}},
                           {{"main.py", kUnchanged}},
                           {"main.py:7:12 g: this call cannot be tied to the definition that was fixed"}},
                      Case{"name_of_a_second_star_import",
                           {{"inner.py", R"py(def g():
    return ("inner.g",)
)py"},
                            {"lib.py", "from inner import *\n"},
                            {"main.py", kMainG + R"py(from lib import *

print(g())
)py"}},
                           {{"main.py", kUnchanged}},
                           {"main.py:7:7 g: this call cannot be tied to the definition that was fixed"}},
                      // Through a package's init file: `pkg.g` is b's g, not a's.
                      Case{"star_import_in_an_init_file",
                           {{"pkg/__init__.py", "from .a import g\nfrom .b import *\n"},
                            {"pkg/a.py", R"py(def g(x="a"):
    return ("a.g", x)
)py"},
                            {"pkg/b.py", R"py(def g(*args):
    return ("b.g", args)
)py"},
                            {"main.py", R"py(import pkg

print(pkg.g())
)py"}},
                           {{"pkg/a.py", R"py(def g(x):
    return ("a.g", x)
)py"},
                            {"main.py", kUnchanged}},
                           {"main.py:3:7 g: this call cannot be tied to the definition that was fixed"}},
                      // `remove` leaves `g` out of the list: g() stays main's; h, which
                      // main does not bind itself, is lib's.
                      Case{"dunder_all_changed_in_place",
                           {{"lib.py", R"py(__all__ = ["g", "h"]
__all__.remove("g")


def g(x="lib"):
    return ("lib.g", x)


def h(x="h"):
    return ("lib.h", x)
)py"},
                            {"main.py", kMainG + R"py(from lib import *

print(g(), h())
)py"}},
                           {{"lib.py", R"py(__all__ = ["g", "h"]
__all__.remove("g")


def g(x="lib"):
    return ("lib.g", x)


def h(x):
    return ("lib.h", x)
)py"},
                            {"main.py", kMainG + R"py(from lib import *

print(g(), h(x="h"))
)py"}},
                           {"main.py:7:7 g: this call cannot be tied to the definition that was fixed"}}));

// Python mangles `__m` in a class body to an underscore, the class name without its leading
// underscores, and `__m`. Thus `C` holds `_C__m`, and `_D` holds `_D__m`, not `__D__m`. The two
// never override each other: `d._C__m()` reaches the inherited method and gets "m", `d._D__m()`
// gets "d". In `_D._D__m(d)` the explicit `d` fills `self`, so only `x` is added. In the second
// row `obj` is a bare parameter with no known class, so the default stays, and the warning gives
// the name as the call spells it.
INSTANTIATE_TEST_SUITE_P(
    MangledName, CallTime,
    ::testing::Values(Case{"called_from_outside_the_class",
                           {{"main.py", R"py(class C:
    def __m(self, x="m"):
        return ("C.__m", x)

    def inside(self):
        return self._C__m()


class _D(C):
    def __m(self, x="d"):
        return ("_D.__m", x)


def main():
    c = C()
    d = _D()
    print(c._C__m(), c.inside(), d._C__m(), d._D__m(), _D._D__m(d))


main()
)py"}},
                           {{"main.py", R"py(class C:
    def __m(self, x):
        return ("C.__m", x)

    def inside(self):
        return self._C__m(x="m")


class _D(C):
    def __m(self, x):
        return ("_D.__m", x)


def main():
    c = C()
    d = _D()
    print(c._C__m(x="m"), c.inside(), d._C__m(x="m"), d._D__m(x="d"), _D._D__m(d, x="d"))


main()
)py"}},
                           {}},
                      Case{"untied_keeps_the_defaults",
                           {{"lib.py", R"py(class C:
    def __m(self, x="m"):
        return ("C.__m", x)
)py"},
                            {"main.py", R"py(from lib import C


def call(obj):
    return obj._C__m()


print(call(C()))
)py"}},
                           {{"lib.py", kUnchanged}, {"main.py", kUnchanged}},
                           {"main.py:5:12 _C__m: this call cannot be tied to the definition that was fixed"}}));

}  // namespace
}  // namespace brevant::fix::testing::call_time_names_test
