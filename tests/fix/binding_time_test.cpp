// Names as Python reads them when the call runs: names the module unbinds,
// code that runs later than it is written, class bodies inside functions and
// names rebound through `global` and `nonlocal`. A call tied for certain is
// rewritten; one that may reach a fixed definition without being tied to it
// keeps the defaults and warns. main.py prints what every call received,
// before and after the fix.
#include <gtest/gtest.h>

#include "call_site_harness.h"

namespace brevant::fix::testing::binding_time_test {
namespace {

using Case = TreeCase;

// Shared by every suite below, so each group of cases runs through the one test body.
class BindingTime : public ::testing::TestWithParam<Case> {};

// `expect_fix` is called without its `runs` argument, which defaults to true. So every case needs
// a main.py that Python can run, and its output must survive the fix as well as the texts and
// warnings matching.
TEST_P(BindingTime, FixedTreePrintsTheSame) {
  const Case& c = GetParam();
  expect_fix(c.files, c.fixed, c.warnings);
}

// Takes the name of a Python builtin, so a call that loses this binding still works but gives
// another result: `round(2.71828)` is 3 from the builtin and a tuple tagged "mathx" from here.
const std::string kMathx = R"py(def round(number, ndigits=2):
    return ("mathx", number, ndigits)
)py";
// `kFast` and `kSlow` define the same function name with different second parameters. A default
// copied from the wrong one fails loudly: `strict=False` given to the slow `parse` is a TypeError.
const std::string kFast = R"py(def parse(s, strict=False):
    return ("fast", s, strict)
)py";
// Expected only where every call that may reach this `parse` is tied to it; one untied call that
// may reach it keeps the default in place.
const std::string kFastFixed = R"py(def parse(s, strict):
    return ("fast", s, strict)
)py";
const std::string kSlow = R"py(def parse(s, mode="slow"):
    return ("slow", s, mode)
)py";
const std::string kSlowFixed = R"py(def parse(s, mode):
    return ("slow", s, mode)
)py";

// Builds the warning for a call in main.py. `at` is "line:column", both counted from 1, and points
// at the start of the callee expression or, for a method, at the method's name.
std::string untied(const char* at, const char* callee) {
  return fmt::format("main.py:{} {}: this call cannot be tied to the definition that was fixed", at, callee);
}

// The first call is tied and gains `ndigits=2`. After `del`, the second falls through to the
// builtin, where the same text would turn 3 into 2.72.
const std::string kDelThenCall = R"py(from mathx import round

print(round(1.5))
del round
print(round(2.71828))
)py";
// Python deletes the `as` name when the handler ends, so the last call finds the builtin. Inside
// the handler `round` is the exception, which is why that use draws no warning.
const std::string kHandlerUnbinds = R"py(from mathx import round

try:
    raise ValueError("x")
except ValueError as round:
    print(type(round).__name__)
print(round(2.71828))
)py";
// The body of `g` looks `round` up when it runs, not where it is written. By then the module has
// deleted the import, although the import stands above the function.
const std::string kFunctionAfterDel = R"py(from mathx import round


def g():
    return round(2.71828)


del round
print(g())
)py";

// A warning does not always keep the default. In the `del` case mathx.py stays whole although one
// call was rewritten. In the last case the call at 1:7 runs before the def exists, so the default
// is still removed and only the later call gains `ndigits=1`.
INSTANTIATE_TEST_SUITE_P(NamesTheModuleUnbinds, BindingTime,
                         ::testing::Values(Case{"del_gives_the_builtin_back",
                                                {{"mathx.py", kMathx}, {"main.py", kDelThenCall}},
                                                {{"mathx.py", kUnchanged}, {"main.py", R"py(from mathx import round

print(round(1.5, ndigits=2))
del round
print(round(2.71828))
)py"}},
                                                {untied("5:7", "round")}},
                                           Case{"except_as_deletes_the_name",
                                                {{"mathx.py", kMathx}, {"main.py", kHandlerUnbinds}},
                                                {{"mathx.py", kUnchanged}, {"main.py", kUnchanged}},
                                                {untied("7:7", "round")}},
                                           Case{"function_body_after_a_module_del",
                                                {{"mathx.py", kMathx}, {"main.py", kFunctionAfterDel}},
                                                {{"mathx.py", kUnchanged}, {"main.py", kUnchanged}},
                                                {untied("5:12", "round")}},
                                           // The call runs before the def binds the name: it reaches the builtin.
                                           Case{"module_level_call_before_the_def",
                                                {{"main.py", R"py(print(round(2.567))


def round(number, ndigits=1):
    return ("own", number, ndigits)


print(round(2.567))
)py"}},
                                                {{"main.py", R"py(print(round(2.567))


def round(number, ndigits):
    return ("own", number, ndigits)


print(round(2.567, ndigits=1))
)py"}},
                                                {untied("1:7", "round")}}));

// `list(gen)` runs after the second import, so both elements come from the slow `parse`. The
// direct call `parse("now")` is tied to the slow one and rewritten, yet slow.py keeps its default
// because the generator's call may reach it too.
const std::string kGeneratorAtModuleLevel = R"py(from fast import parse

gen = (parse(t) for t in ["a", "b"])
from slow import parse

print(list(gen), parse("now"))
)py";
// `parse("i")` sits in the iterable of the second `for`, which is evaluated only once the
// generator is consumed. Both calls therefore reach the slow `parse`, although the fast one is
// bound where they are written.
const std::string kGeneratorInFunction = R"py(def run():
    from fast import parse

    gen = (parse(t) for t in ["a"] for _ in [parse("i")])
    from slow import parse
    return list(gen)


print(run())
)py";
// The nested def and the lambda read the variable of `outer` itself, not a copy taken when they
// were created. Both run after the second import and reach the slow `parse`.
const std::string kNestedFunction = R"py(def outer():
    from fast import parse

    def inner():
        return parse("x")

    later = lambda: parse("l")
    from slow import parse
    return inner(), later()


print(outer())
)py";
// Same class and method names as in main.py but a default of 3 instead of 1, so the printed number
// shows whose default was used.
const std::string kShapes = R"py(class Widget:
    def area(self, scale=3):
        return ("shapes.Widget.area", scale)
)py";
// `make` runs twice, and the import between the runs rebinds `Widget`. Appending `scale=1` would
// suit the first run but make the second print 1 where it printed 3.
const std::string kInstanceInFunction = R"py(class Widget:
    def area(self, scale=1):
        return ("Widget.area", scale)


def make():
    w = Widget()
    return w.area()


print(make())
from shapes import Widget

print(make())
)py";

// Warnings are compared in order, so the two in the generator case must stay as listed: the call
// in the iterable at 4:46 comes before the element at 4:12. The files marked `kUnchanged` must
// keep their defaults, because a call left as written still relies on them.
INSTANTIATE_TEST_SUITE_P(
    CodeThatRunsLater, BindingTime,
    ::testing::Values(Case{"generator_consumed_after_a_module_rebinding",
                           {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", kGeneratorAtModuleLevel}},
                           {{"fast.py", kUnchanged}, {"slow.py", kUnchanged}, {"main.py", R"py(from fast import parse

gen = (parse(t) for t in ["a", "b"])
from slow import parse

print(list(gen), parse("now", mode="slow"))
)py"}},
                           {untied("3:8", "parse")}},
                      // The first iterable runs where the generator is written, the rest when it is consumed.
                      Case{"generator_consumed_after_a_local_rebinding",
                           {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", kGeneratorInFunction}},
                           {{"fast.py", kUnchanged}, {"slow.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("4:46", "parse"), untied("4:12", "parse")}},
                      Case{"nested_code_reads_a_local_rebound_later",
                           {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", kNestedFunction}},
                           {{"fast.py", kUnchanged}, {"slow.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("5:16", "parse"), untied("7:21", "parse")}},
                      Case{"instance_of_a_class_the_module_rebinds",
                           {{"shapes.py", kShapes}, {"main.py", kInstanceInFunction}},
                           {{"shapes.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("8:12", "area")}}));

// The class body assigns `parse`, which makes the name local to that body. Until the assignment
// runs, a read tries the class names and then the module, so `first` uses the fast `parse`. The
// `return` belongs to `build` and uses the slow one imported there.
const std::string kClassInFunction = R"py(from fast import parse


def build():
    from slow import parse

    class Holder:
        first = parse("a")
        parse = "x"
        second = parse

    return Holder.first, Holder.second, parse("b")


print(build())
)py";

// Both calls are tied, each to a different module, so there are no warnings and both modules lose
// their defaults. Swapping the two would pass a keyword the callee does not have.
INSTANTIATE_TEST_SUITE_P(
    ClassBodiesInFunctions, BindingTime,
    ::testing::Values(
        // Before the class body binds `parse`, a read goes to the module, past the function.
        Case{"read_before_the_body_binds_the_name",
             {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", kClassInFunction}},
             {{"fast.py", kFastFixed}, {"slow.py", kSlowFixed}, {"main.py", R"py(from fast import parse


def build():
    from slow import parse

    class Holder:
        first = parse("a", strict=False)
        parse = "x"
        second = parse

    return Holder.first, Holder.second, parse("b", mode="slow")


print(build())
)py"}},
             {}}));

// `global f` sends the import in the class body to the module's name, so the class statement
// itself replaces `f`. The first call gets the fast `parse` and the last one the slow.
const std::string kGlobalInClassBody = R"py(from fast import parse as f

print(f("a"))


class C:
    global f
    from slow import parse as f


print(f("b"))
)py";
// The replacement takes any keyword and returns what it got, so a wrong rewrite shows in the
// output: `f(x="main")` after `setup()` would print `{'x': 'main'}` instead of an empty dict.
const std::string kGlobalDef = R"py(def f(x="main"):
    return ("main.f", x)


def setup():
    global f

    def f(**kw):
        return ("new", kw)


print(f())
setup()
print(f())
)py";
// Calling `swap` rebinds the variable of `outer`, although nothing in the body of `outer` itself
// assigns it a second time. The call after `swap()` reaches the slow `parse`.
const std::string kNonlocal = R"py(def outer():
    from fast import parse

    def swap():
        nonlocal parse
        from slow import parse

    first = parse("a")
    swap()
    return first, parse("b")


print(outer())
)py";
// The def's own name, rebound by the nested def: every call of it in the
// function may reach the other one.
const std::string kNonlocalDef = R"py(def outer():
    def inner(x=1):
        return ("inner", x)

    def other():
        return ("other",)

    def swap():
        nonlocal inner
        inner = other

    def later():
        return inner()

    first = inner()
    swap()
    return first, inner(), later()


print(outer())
)py";

// `setup` replaces `f` in this module from inside a function. The lambda reports its keywords, so
// an appended `x="conf"` would be visible in what main.py prints.
const std::string kConf = R"py(def f(x="conf"):
    return ("conf.f", x)


def setup():
    global f
    f = lambda **kw: ("new", kw)
)py";
// There are two routes to one function: the name `f`, bound once by the import, and `conf.f`, read
// from the module at each call. After `conf.setup()` only the second gives the lambda.
const std::string kThroughConf = R"py(import conf
from conf import f

print(f())
conf.setup()
print(conf.f())
)py";

// In all of these the calls made before the rebinding are refused along with those after it, so no
// call in main.py is rewritten and every default stays.
INSTANTIATE_TEST_SUITE_P(
    GlobalAndNonlocal, BindingTime,
    ::testing::Values(Case{"module_name_bound_by_a_class_body_global",
                           {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", kGlobalInClassBody}},
                           {{"fast.py", kUnchanged}, {"slow.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("3:7", "f"), untied("11:7", "f")}},
                      Case{"module_def_replaced_by_a_function_global",
                           {{"main.py", kGlobalDef}},
                           {{"main.py", kUnchanged}},
                           {untied("12:7", "f"), untied("14:7", "f")}},
                      Case{"name_another_module_rebinds_through_global",
                           {{"conf.py", kConf}, {"main.py", kThroughConf}},
                           {{"conf.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("4:7", "f"), untied("6:7", "f")}},
                      Case{"local_rebound_by_a_nested_nonlocal",
                           {{"fast.py", kFast}, {"slow.py", kSlow}, {"main.py", kNonlocal}},
                           {{"fast.py", kUnchanged}, {"slow.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("8:13", "parse"), untied("10:19", "parse")}},
                      Case{"local_def_rebound_by_a_nested_nonlocal",
                           {{"main.py", kNonlocalDef}},
                           {{"main.py", kUnchanged}},
                           {untied("13:16", "inner"), untied("15:13", "inner"), untied("17:19", "inner")}}));

// The decorator stores its `tag` on the function, so printing `job.tag` shows which default it
// received.
const std::string kLib = R"py(def deco(fn, tag="lib"):
    fn.tag = tag
    return fn
)py";
// `d` is `deco` on one path and None on the other. The import succeeds when this runs, but the
// name has two possible bindings, so the decorator is left as written.
const std::string kDecoratorOnOnePath = R"py(try:
    from lib import deco as d
except ImportError:
    d = None


@d
def job():
    pass


print(job.tag)
)py";

// `from pkg import codec` asks the package for its attribute first: the
// module-level __getattr__ serves `codec` itself until pkg.codec is
// imported. The call keeps the defaults of both modules and warns; `util`,
// which it does not name, is the submodule.
const std::string kLazyInit = R"py(from . import codec_v2


def __getattr__(name):
    if name == "codec" or name in ("legacy",):
        return codec_v2
    raise AttributeError(name)
)py";
// The two codec modules have opposite defaults. The call in main.py really reaches codec_v2, so
// appending `upper=False` from here would change the printed True to False.
const std::string kCodec = R"py(def encode(s, upper=False):
    return ("codec", s, upper)
)py";
const std::string kCodecV2 = R"py(def encode(s, upper=True):
    return ("codec_v2", s, upper)
)py";
// `__getattr__` raises AttributeError for `util`, so Python goes on to import the submodule, and
// the call to `pad` can be tied.
const std::string kUtil = R"py(def pad(s, width=3):
    return s.ljust(width)
)py";

// Only files listed as expected have their text compared. pkg/util.py is not listed, so its
// removed default is checked just by main.py still printing the same. In the last case, appending
// `ndigits=2` would make the first `g()` print 2.72 instead of 3.
INSTANTIATE_TEST_SUITE_P(
    LeftOver, BindingTime,
    ::testing::Values(Case{"package_getattr_naming_a_submodule",
                           {{"pkg/__init__.py", kLazyInit},
                            {"pkg/codec.py", kCodec},
                            {"pkg/codec_v2.py", kCodecV2},
                            {"pkg/util.py", kUtil},
                            {"main.py", R"py(from pkg import codec, util

print(codec.encode("a"), util.pad("b"))
)py"}},
                           {{"pkg/codec.py", kUnchanged},
                            {"pkg/codec_v2.py", kUnchanged},
                            {"main.py", R"py(from pkg import codec, util

print(codec.encode("a"), util.pad("b", width=3))
)py"}},
                           {untied("3:7", "encode")}},
                      Case{"decorator_through_a_name_bound_on_one_path",
                           {{"lib.py", kLib}, {"main.py", kDecoratorOnOnePath}},
                           {{"lib.py", kUnchanged}, {"main.py", kUnchanged}},
                           {"main.py:7:2 d: this decorator cannot be tied to the definition that was fixed"}},
                      // The body runs after the module has bound `p`, once.
                      Case{"function_body_calls_a_name_bound_after_the_def",
                           {{"fast.py", kFast}, {"main.py", R"py(def g():
    return p("y"), mod.parse("z")


from fast import parse as p
import fast as mod

print(g())
)py"}},
                           {{"fast.py", kFastFixed}, {"main.py", R"py(def g():
    return p("y", strict=False), mod.parse("z", strict=False)


from fast import parse as p
import fast as mod

print(g())
)py"}},
                           {}},
                      // Called before the import runs, the body reaches the builtin round.
                      Case{"function_body_calls_a_builtin_name_bound_after_the_def",
                           {{"mathx.py", kMathx}, {"main.py", R"py(def g():
    return round(2.71828)


print(g())
from mathx import round

print(g())
)py"}},
                           {{"mathx.py", kUnchanged}, {"main.py", kUnchanged}},
                           {untied("2:12", "round")}}));

}  // namespace
}  // namespace brevant::fix::testing::binding_time_test
