// Defaults of functions, methods and lambdas: what is reported, which
// defaults keep their fix, the fix ranges and the fix targets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_helpers.h"

namespace brevant::detect {
namespace {

using testing::apply_fix;
using testing::check;
using testing::CheckOptions;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::shown;

// Renders each target as its qualified name and kind, in the order of `fix_targets`, so tests can
// compare targets and their order as plain strings.
std::vector<std::string> target_names(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::FixTarget& t : r.fix_targets) {
    // The lambda is instantiated once for each alternative of the variant. The explicit return
    // type is needed because some branches return a string literal and another a `std::string`.
    std::string kind = std::visit(
        [](const auto& k) -> std::string {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, model::FunctionTarget>) return "function";
          if constexpr (std::is_same_v<K, model::ConstructorTarget>) return "constructor";
          if constexpr (std::is_same_v<K, model::DataclassConstructorTarget>) return "dataclass";
          if constexpr (std::is_same_v<K, model::MethodTarget>) {
            // The enum value is used as an index, so this array must keep the order of the method
            // kinds. Reordering the enum would mislabel targets without a compile error.
            const char* kinds[] = {"instance", "classmethod", "staticmethod"};
            return fmt::format("method {} {}", k.class_qualname, kinds[static_cast<int>(k.method_kind)]);
          }
        },
        t.kind);
    out.push_back(fmt::format("{} ({})", t.qualname, kind));
  }
  return out;
}

TEST(FunctionDefaults, ModuleFunctionIsReportedFixedAndTargeted) {
  const char* text = R"py(def f(a, b=1, c=2):
    pass
)py";
  FileCheckResult r = check(text, CheckOptions{.fixing = true});
  // The column is that of the default value, counted from 1, not that of the parameter. In the
  // first line the `1` has offset 11, so it is reported at column 12.
  EXPECT_THAT(shown(r), ElementsAre("1:12 BRV001 parameter `b` of function `f` has a default [fix]",
                                    "1:17 BRV001 parameter `c` of function `f` has a default [fix]"));
  // Only the first diagnostic's fix is applied, which shows that a fix covers one default: `c=2`
  // is still there.
  EXPECT_EQ(apply_fix(text, r.diagnostics[0]), R"py(def f(a, b, c=2):
    pass
)py");
  ASSERT_EQ(r.fix_targets.size(), 1u);
  const model::FixTarget& t = r.fix_targets[0];
  EXPECT_EQ(t.qualname, "f");
  EXPECT_EQ(t.file, "/proj/mod.py");
  // Parameters without a default are listed too, so `a` keeps its place and the positions of `b`
  // and `c` match those of arguments in a call.
  EXPECT_THAT(t.positional_names, ElementsAre("a", "b", "c"));
  EXPECT_TRUE(std::holds_alternative<model::FunctionTarget>(t.kind));
  EXPECT_TRUE(t.rewritable);
  EXPECT_EQ(t.positional_only_count, 0u);
  // The ranges are offsets into the file, end excluded, and start at the `=`. For `b` that is 10
  // to 12, the two characters `=1`.
  EXPECT_THAT(t.removed_defaults,
              ElementsAre(model::RemovedDefault{"b", "1", {10, 12}}, model::RemovedDefault{"c", "2", {15, 17}}));
}

TEST(FunctionDefaults, NoFixDataWithoutFixing) {
  FileCheckResult r = check(R"py(def f(a=1):
    pass
h = lambda x=1: x
)py");
  // Both defaults are still reported. The lambda would add a skipped call in a fix run, as the
  // `Lambdas` test shows, so the empty list below proves that the option suppresses it.
  EXPECT_EQ(r.diagnostics.size(), 2u);
  EXPECT_THAT(r.fix_targets, IsEmpty());
  EXPECT_THAT(r.skipped_calls, IsEmpty());
}

TEST(FunctionDefaults, NestedFunctionsUseLocalsQualifiedNames) {
  FileCheckResult r = check(R"py(def outer():
    def inner(x=1):
        pass
)py",
                            CheckOptions{.fixing = true});
  // The `<locals>` part follows Python's own `__qualname__` form and keeps a nested function apart
  // from a module-level `inner`.
  EXPECT_THAT(target_names(r), ElementsAre("outer.<locals>.inner (function)"));
}

TEST(FunctionDefaults, KeptPositionalDefaultKeepsLaterPositionalOnes) {
  const char* positional =
      R"py(def f(
    b=1,  # noqa: BRV001
    c=2,
):
    pass
)py";
  // Python rejects a positional parameter without a default after one that has a default. Since
  // the directive keeps `b=1`, removing `c=2` would be a syntax error, so `c` is reported without
  // a fix.
  EXPECT_THAT(shown(check(positional)), ElementsAre("3:7 BRV001 parameter `c` of function `f` has a default"));
  const char* keyword_only =
      R"py(def f(
    b=1,  # noqa: BRV001
    *, c=2,
):
    pass
)py";
  // Parameters after `*` are free of that ordering rule, so `c` can lose its default although `b`
  // keeps one.
  EXPECT_THAT(shown(check(keyword_only)), ElementsAre("3:10 BRV001 parameter `c` of function `f` has a default [fix]"));
}

TEST(FunctionDefaults, DirectiveOnTheNameLineCoversTheWholeSignatureButNotTheBody) {
  const char* text =
      R"py(@decorator
def f(  # noqa: BRV001
    b=1,
    c=2,
):
    return lambda x=1: x
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("6:21 BRV001 parameter `x` of lambda has a default [fix]"));
  // A directive on the decorator's line is not the definition line.
  const char* on_decorator =
      R"py(@decorator  # noqa: BRV001
def f(b=1):
    pass
)py";
  // The directive silences nothing here, so it is itself reported as unused. The default of `b`
  // has no fix because the function has an unknown decorator.
  EXPECT_THAT(shown(check(on_decorator)), ElementsAre("1:13 BRV002 unused `noqa` directive for `BRV001` [fix]",
                                                      "2:9 BRV001 parameter `b` of function `f` has a default"));
}

TEST(FunctionDefaults, FixRangesTakeParenthesesAndAnnotations) {
  struct Case {
    const char* text;
    const char* after;
  };
  // Parentheses around the value go with it, however deeply nested, while those around the
  // annotation in `x: (int) = 1` stay. Blanks before the `=` go too, so `x = 0` becomes `x` with
  // no blank before the comma.
  for (const Case& c : {
           Case{"def f(x=(1)): pass\n", "def f(x): pass\n"},
           Case{"def f(x: int=0): pass\n", "def f(x: int): pass\n"},
           Case{"def f(x = 0, y=1): pass\n", "def f(x, y=1): pass\n"},
           Case{"def f(x=((1)), y=2): pass\n", "def f(x, y=2): pass\n"},
           Case{R"py(def f(x=(  # why
    1
)): pass
)py",
                R"py(def f(x  # why
    ): pass
)py"},
           Case{"def f(x=(1, 2)): pass\n", "def f(x): pass\n"},
           Case{"def f(x: (int) = 1): pass\n", "def f(x: (int)): pass\n"},
           Case{R"py(def f(x=(1)
): pass
)py",
                R"py(def f(x
): pass
)py"},
       }) {
    // The check runs without `fixing`, and the diagnostics carry their fixes all the same. The
    // option governs the fix targets and skipped calls, not the fix attached to a diagnostic.
    FileCheckResult r = check(c.text);
    ASSERT_FALSE(r.diagnostics.empty()) << c.text;
    EXPECT_EQ(apply_fix(c.text, r.diagnostics[0]), c.after) << c.text;
  }
}

// Only the `=` and the default's own tokens go: every comment inside the
// removal range stays on its line, and so does the line break after it.
TEST(FunctionDefaults, FixRangesKeepTheCommentsInsideThem) {
  struct Case {
    const char* text;
    // Index into the diagnostics in the order they are reported. In the `connect` snippet 0 is the
    // default `5432` and 1 is the default `30`.
    size_t diagnostic;
    const char* after;  // null: reported without a fix
  };
  const char* connect = R"py(def connect(host, port  # TCP port; do not change
= 5432, timeout=(  # seconds
30)):
    pass
)py";
  const char* field = R"py(from dataclasses import dataclass, field
@dataclass
class C:
    x: int = (  # why
        5)
    y: int = field(default=1,  # why not
                   kw_only=True)
)py";
  // The two lambda rows with `# why` differ in what surrounds them. Inside `g((...))` a line break
  // is harmless, so the fix may drop the value's own parentheses and leave the break. In `f =
  // lambda x=(` those parentheses are the only ones holding the lines together, so no fix is
  // offered.
  for (const Case& c : {
           Case{connect, 0, R"py(def connect(host, port  # TCP port; do not change
, timeout=(  # seconds
30)):
    pass
)py"},
           Case{connect, 1, R"py(def connect(host, port  # TCP port; do not change
= 5432, timeout  # seconds
):
    pass
)py"},
           Case{R"py(def f(x=[1,  # one
       2]): pass
)py",
                0, R"py(def f(x  # one
       ): pass
)py"},
           Case{R"py(def f(x=(1  # one
  # two
)): pass
)py",
                0, R"py(def f(x  # one
  # two
): pass
)py"},
           // The indentation of the line the value stood on stays (blanks only).
           Case{field, 0,
                R"py(from dataclasses import dataclass, field
@dataclass
class C:
    x: int  # why
        
    y: int = field(default=1,  # why not
                   kw_only=True)
)py"},
           Case{field, 1, R"py(from dataclasses import dataclass, field
@dataclass
class C:
    x: int = (  # why
        5)
    y: int = field(  # why not
                   kw_only=True)
)py"},
           Case{R"py(g((lambda x=(  # why
    1): x))
)py",
                0, R"py(g((lambda x  # why
    : x))
)py"},
           // The line break would end the statement inside the lambda.
           Case{R"py(f = lambda x=(  # why
    1): x
)py",
                0, nullptr},
           Case{R"py(x = 1  # one
f = lambda x=(1): x  # two
)py",
                0, R"py(x = 1  # one
f = lambda x: x  # two
)py"},
       }) {
    FileCheckResult r = check(c.text);
    // The index is checked before use, since a snippet that reports too few diagnostics would
    // otherwise be read out of bounds.
    ASSERT_GT(r.diagnostics.size(), c.diagnostic) << c.text;
    const report::Diagnostic& d = r.diagnostics[c.diagnostic];
    if (c.after == nullptr) {
      EXPECT_FALSE(d.fix.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(d.fix.has_value()) << c.text;
    EXPECT_EQ(apply_fix(c.text, d), c.after) << c.text;
  }
}

TEST(FunctionDefaults, LiteralTextOfRemovedDefaults) {
  struct Case {
    const char* default_text;
    std::optional<std::string> literal;
  };
  // Constants count as literal, also behind a unary operator or as adjacent strings, and their
  // source text is kept unchanged. Anything else gives no literal text, even where the value looks
  // fixed: `1 + 2`, the empty tuple `()` and `f'x'` are all refused, as are names, attributes and
  // calls.
  for (const Case& c : {
           Case{"-1", "-1"},
           Case{"not True", "not True"},
           Case{"'a' 'b'", "'a' 'b'"},
           Case{"b''", "b''"},
           Case{"None", "None"},
           Case{"...", "..."},
           Case{"1.5j", "1.5j"},
           Case{"1 + 2", std::nullopt},
           Case{"float('inf')", std::nullopt},
           Case{"math.inf", std::nullopt},
           Case{"()", std::nullopt},
           Case{"f'x'", std::nullopt},
           Case{"x", std::nullopt},
       }) {
    // The literal text is read from the fix targets, which are filled only in a fix run, so
    // `fixing` must be on here.
    FileCheckResult r = check(fmt::format("def f(a={}): pass\n", c.default_text), CheckOptions{.fixing = true});
    ASSERT_EQ(r.fix_targets.size(), 1u) << c.default_text;
    ASSERT_EQ(r.fix_targets[0].removed_defaults.size(), 1u) << c.default_text;
    EXPECT_EQ(r.fix_targets[0].removed_defaults[0].literal_text, c.literal) << c.default_text;
  }
}

TEST(FunctionDefaults, PrivateOnlyMode) {
  struct Case {
    const char* path;
    const char* text;
    std::vector<std::string> reported;  // parameter names
    // Names treated as public although their module is private. The default member value lets the
    // other rows leave the field out.
    std::set<std::string> reexported = {};
  };
  // In a private module with `public` re-exported, `public` and its nested `inner` count as
  // public, while `_inner` is private by its own name. That leaves `z` as the only parameter
  // reported.
  const char* nested = R"py(def public(x=1):
    def inner(y=1): pass
    def _inner(z=1): pass
)py";
  // Privacy is inherited: a method of `_C`, a function inside `_outer` and a lambda inside `_f`
  // are reported though their own names are public or absent. A directory such as `_impl` makes
  // the whole module private. A name with double underscores on both sides, like `__p__`, is
  // public.
  for (const Case& c : {
           Case{"/proj/mod.py", "def public(x=1): pass\n", {}},
           Case{"/proj/mod.py", "def _p(x=1): pass\n", {"x"}},
           Case{"/proj/mod.py", "def __p__(x=1): pass\n", {}},
           Case{"/proj/mod.py",
                R"py(class _C:
    def public(self, x=1): pass
)py",
                {"x"}},
           Case{"/proj/mod.py",
                R"py(def _outer():
    def inner(x=1): pass
)py",
                {"x"}},
           Case{"/proj/mod.py", "f = lambda x=1: x\n", {}},
           Case{"/proj/mod.py",
                R"py(def _f():
    return lambda x=1: x
)py",
                {"x"}},
           Case{"/proj/_impl/mod.py",
                R"py(def public(x=1): pass
f = lambda y=1: y
)py",
                {"x", "y"}},
           Case{"/proj/_impl/mod.py", nested, {"z"}, {"public"}},
       }) {
    CheckOptions options{.enforcement = settings::Enforcement::Private, .path = c.path};
    options.reexports.names = c.reexported;
    std::vector<std::string> reported;
    for (const report::Diagnostic& d : check(c.text, options).diagnostics) {
      // The first pair of backticks in the message encloses the parameter's name. The length
      // excludes both marks: with the opening one at `n` and the closing one at `n + 2`, one
      // character is taken.
      size_t open = d.message.find('`');
      reported.push_back(d.message.substr(open + 1, d.message.find('`', open + 1) - open - 1));
    }
    EXPECT_EQ(reported, c.reported) << c.path << "\n" << c.text;
  }
}

// Whether each reported default of the snippet carries its fix.
std::vector<bool> fixes(const FileCheckResult& r) {
  // There is one entry for each diagnostic, in order, so comparing with an expected list also
  // checks how many defaults were reported.
  std::vector<bool> out;
  for (const report::Diagnostic& d : r.diagnostics) out.push_back(d.fix.has_value());
  return out;
}

// A fix is withheld where a call that cannot be rewritten may rely on the default. A decorator
// other than `staticmethod` or `classmethod` has that effect, and so does a special method that
// the interpreter calls itself. `__eq__` is special only inside a class, whereas `__getattr__` is
// also a hook at module level.
TEST(FunctionDefaults, FunctionWideFixDecision) {
  struct Case {
    // Other uses of the function's name matter as well. Rebinding `f`, assigning `self.f`, or
    // passing it to `register` or `property` blocks the fix, but `f = staticmethod(f)` does not.
    // An alias under a name called from outside, such as `__eq__ = f` or `close = _close`, blocks
    // it too.
    const char* text;
    // One value for each default in source order. The `read`/`write`/`readinto`/`reader` row
    // expects three refusals and one fix, so protocol names must match exactly and not by prefix.
    std::vector<bool> fixed;
  };
  // In the exception rows, copying calls the class with `args`, which the base `__init__` sets. If
  // `super().__init__(msg)` stores only `msg`, the copy is made as `E(msg)` and fails once `code`
  // has no default. The fix is therefore allowed only if the base call passes the parameters in
  // order, unconditionally and once, and `args` is not reassigned. A keyword-only `code` can never
  // arrive through `args`, since those are passed by position.
  for (const Case& c : {
           Case{R"py(class C:
    @property
    def p(self, x=1): pass
)py",
                {false}},
           Case{R"py(class C:
    @staticmethod
    def p(x=1): pass
)py",
                {true}},
           Case{R"py(class C:
    @classmethod
    def p(cls, x=1): pass
)py",
                {true}},
           Case{R"py(import builtins
class C:
    @builtins.staticmethod
    def p(x=1): pass
)py",
                {true}},
           Case{R"py(import functools
class C:
    @functools.cache
    def p(self, x=1): pass
)py",
                {false}},
           Case{R"py(@decorator
def f(x=1): pass
)py",
                {false}},
           Case{R"py(class C:
    def __eq__(self, other=None): pass
)py",
                {false}},
           Case{"def __eq__(self, other=None): pass\n", {true}},
           Case{"def __getattr__(name=None): pass\n", {false}},
           Case{R"py(class C:
    def __getattr__(self, name=None): pass
)py",
                {false}},
           Case{R"py(if c:
    def f(x=1): pass
else:
    def f(x=2): pass
)py",
                {false, false}},
           Case{R"py(class C:
    def __iter__(self): pass
    def __next__(self): pass
    def send(self, value=None): pass
)py",
                {false}},
           Case{R"py(class C:
    def send(self, value=None): pass
)py",
                {true}},
           Case{R"py(class M(type):
    def mro(cls, x=1): pass
)py",
                {false}},
           Case{R"py(class C:
    def f(self, x=1): pass
    f = something_else
)py",
                {false}},
           Case{R"py(class C:
    def f(self, x=1): pass
    f = staticmethod(f)
)py",
                {true}},
           Case{R"py(class C:
    def f(self, x=1): pass
    g = register(f)
)py",
                {false}},
           Case{R"py(class C:
    def f(self, x=1): pass
    def g(self):
        self.f = None
)py",
                {false}},
           Case{R"py(class C:
    def get(self, x=1): pass
    p = property(C.get)
)py",
                {false}},
           Case{R"py(class C:
    def f(self, x=1): pass
    __eq__ = f
)py",
                {false}},
           // A dataclass base's generated __init__ calls __post_init__ with no argument of its own.
           Case{R"py(from base import Base
class C(Base):
    def __post_init__(self, x=1): pass
)py",
                {false}},
           Case{R"py(import dataclasses
@dataclasses.dataclass
class B:
    a: int = 0
class C(B):
    def __post_init__(self, x=1): pass
)py",
                {true, false}},
           Case{R"py(class C(object):
    def __post_init__(self, x=1): pass
)py",
                {true}},
           Case{R"py(class C:
    def __post_init__(self, x=1): pass
)py",
                {true}},
           // The standard library calls the file-object protocol on the objects it is handed.
           Case{R"py(class C:
    def read(self, size=-1): pass
    def write(self, data, flush=False): pass
    def readinto(self, b, n=None): pass
    def reader(self, size=-1): pass
)py",
                {false, false, false, true}},
           Case{"def read(size=-1): pass\n", {true}},
           Case{R"py(class C:
    def _close(self, how=1): pass
    close = _close
)py",
                {false}},
           // copy and pickle call an exception class with its args alone.
           Case{R"py(class E(Exception):
    def __init__(self, msg, code=3):
        super().__init__(msg)
        self.code = code
)py",
                {false}},
           Case{R"py(class E(Exception):
    def __init__(self, msg, code=3):
        super().__init__(msg, code)
        self.code = code
)py",
                {true}},
           Case{R"py(import socket
class E(socket.error):
    def __init__(self, msg, code=3):
        socket.error.__init__(self, msg, code)
)py",
                {true}},
           Case{R"py(class E(ValueError):
    def __init__(self, msg, code=3):
        ValueError.__init__(self, code, msg)
)py",
                {false}},
           Case{R"py(class E(LookupError):
    def __init__(self, msg, code=3):
        super().__init__(msg, code)
    def reset(self):
        self.args = ()
)py",
                {false}},
           Case{R"py(class E(Exception):
    def __init__(self, msg, code=3):
        if msg:
            super().__init__(msg, code)
)py",
                {false}},
           Case{R"py(class E(Exception):
    def __init__(self, msg, code=3):
        super().__init__(msg, code)
        if not msg:
            super().__init__()
)py",
                {false}},
           Case{R"py(class E(Exception):
    def __init__(self, msg, *, code=3):
        super().__init__(msg, code)
)py",
                {false}},
           Case{R"py(class Base(KeyboardInterrupt):
    pass
class E(Base):
    def __init__(self, msg, code=3):
        self.code = code
)py",
                {false}},
           Case{R"py(class E(Thing):
    def __init__(self, msg, code=3):
        self.code = code
)py",
                {true}},
           Case{R"py(class E(Exception):
    def make(self, msg, code=3):
        pass
)py",
                {true}},
       }) {
    EXPECT_EQ(fixes(check(c.text, CheckOptions{.fixing = true})), c.fixed) << c.text;
  }
  // A stub file still has its default reported, but no fix is attached.
  FileCheckResult stub = check("def f(x=1): pass\n", CheckOptions{.path = "/proj/mod.pyi"});
  EXPECT_EQ(fixes(stub), std::vector<bool>{false});
}

TEST(FunctionDefaults, MethodTargets) {
  FileCheckResult r = check(R"py(class C:
    def m(self, a=1, /, b=2, *, c=3): pass
)py",
                            CheckOptions{.fixing = true});
  // Indexing an empty list would be undefined, so the count is asserted first.
  ASSERT_EQ(r.fix_targets.size(), 1u);
  const model::FixTarget& t = r.fix_targets[0];
  EXPECT_THAT(target_names(r), ElementsAre("m (method C instance)"));
  EXPECT_THAT(t.positional_names, ElementsAre("self", "a", "b"));
  // `self` counts as positional-only along with `a`, because both stand before the `/`.
  EXPECT_EQ(t.positional_only_count, 2u);
  ASSERT_EQ(t.removed_defaults.size(), 3u);
  // The keyword-only `c` is among the removed defaults although it is missing from
  // `positional_names`, so a call can receive it only by name.
  EXPECT_EQ(t.removed_defaults[2].name, "c");

  // An `__init__` yields two targets, because it is reached both by calling the class and by
  // calling the method explicitly.
  EXPECT_THAT(target_names(check(R"py(class C:
    def __init__(self, x=1): pass
)py",
                                 CheckOptions{.fixing = true})),
              ElementsAre("__init__ (constructor)", "__init__ (method C instance)"));
  // A second name for the method in the class body gives a target of its own, so calls through `g`
  // are covered as well as those through `f`.
  EXPECT_THAT(target_names(check(R"py(class C:
    def f(self, x=1): pass
    g = f
)py",
                                 CheckOptions{.fixing = true})),
              ElementsAre("g (method C instance)", "f (method C instance)"));
  // Rebinding through `staticmethod` changes the kind of the single target instead of adding
  // another. The kind matters because a static method receives no implicit first argument.
  EXPECT_THAT(target_names(check(R"py(class C:
    def f(x=1): pass
    f = staticmethod(f)
)py",
                                 CheckOptions{.fixing = true})),
              ElementsAre("f (method C staticmethod)"));
  EXPECT_THAT(target_names(check(R"py(def f():
    class C:
        def m(self, x=1): pass
)py",
                                 CheckOptions{.fixing = true})),
              ElementsAre("m (method f.<locals>.C instance)"));
}

TEST(FunctionDefaults, HookMethodsOfInstalledBasesDecideTheFix) {
  // Builds a subclass whose base is known to call `handle` with the given shapes, and returns
  // whether the defaults of `x` and `y` may be fixed, in that order.
  auto shapes_allow = [](std::vector<model::CallShape> calls, bool builtin = false) {
    CheckOptions options{.fixing = true};
    options.hook_map[{"pkg", "Base"}]["handle"] = model::HookMethod{std::move(calls), builtin};
    FileCheckResult r = check(R"py(from pkg import Base
class C(Base):
    def handle(self, x=1, *, y=2): pass
)py",
                              options);
    return fixes(r);
  };
  using model::CallShape;
  // A shape holds the number of positional arguments, without `self`, and the keywords passed. The
  // first call gives `x` by position and omits `y`; the second gives both by keyword. A default
  // may go only if each call passes its parameter, so `x` is fixed and `y` is not.
  EXPECT_EQ(shapes_allow({model::CallShape{1, {}, false}, model::CallShape{0, {"x", "y"}, false}}),
            (std::vector<bool>{true, false}))
      << "y is not passed by the first call";
  EXPECT_EQ(shapes_allow({model::CallShape{1, {"y"}, false}, model::CallShape{0, {"x", "y"}, false}}),
            (std::vector<bool>{true, true}));
  EXPECT_EQ(shapes_allow({model::CallShape{0, {"y"}, false}}), (std::vector<bool>{false, true}));
  // The shape passes both parameters, yet both defaults stay: a true third field overrides what
  // the count and keywords would allow.
  EXPECT_EQ(shapes_allow({model::CallShape{1, {"y"}, true}}), (std::vector<bool>{false, false}));
  // An empty list of calls raises no objection, so both fixes remain. With the built-in flag set,
  // the same empty list keeps both defaults.
  EXPECT_EQ(shapes_allow({}), (std::vector<bool>{true, true}));
  EXPECT_EQ(shapes_allow({}, true), (std::vector<bool>{false, false}));
  // The built-in standard-library table keeps every default of an override.
  FileCheckResult e = check(R"py(import enum
class C(enum.Enum):
    def _missing_(cls, value=None): pass
)py");
  EXPECT_EQ(fixes(e), std::vector<bool>{false});
}

// Where installed code may call an override without an argument, its defaults stay and a
// fix run says why at the method; the check reports them all the same. The base is found
// through the forms the file may name it by.
TEST(FunctionDefaults, InstalledBasesThatKeepDefaultsWarnAtTheMethod) {
  CheckOptions options{.fixing = true};
  options.hook_map[{"pkg", "Base"}][model::kEveryMethod].kept = "its base `f(...)` of `pkg.Base` could not be followed";
  // The prefix entry applies to methods whose names start with `do_`, including one named exactly
  // `do_`, and leaves `other` in the same class fixable.
  options.hook_map[{"pkg.sub", "Plugin"}][std::string(model::kDispatchPrefix) + "do_"].kept =
      "`pkg.sub.Plugin` calls its own methods named `do_...` by computed names (getattr)";
  model::MethodHooks& library = options.hook_map[{model::kLibraryUses, model::kEveryMethod}];
  library["run"].kept = "`pkg` uses `run` other than in a call";
  // Both calls pass `a`, one by position and one by keyword, and neither passes `b`. So `a` keeps
  // its fix while `b` loses it and is named in the warning, together with the caller `pkg.io`.
  library["render"].calls = {model::CallShape{1, {}, false, "pkg.io"}, model::CallShape{0, {"a"}, false, "pkg.io"}};
  // This shape passes nothing and names no caller, so the warning speaks of installed code in
  // general. Both defaults of `go` stay, but the warning mentions only the first missing
  // parameter.
  options.hook_map[{"pkg.sub", "Shaped"}]["go"].calls = {model::CallShape{0, {}, false}};
  struct Case {
    const char* text;
    std::vector<bool> fixes;
    // At most one warning is expected for a method, placed at its name and not at a default.
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"from pkg import Base\nclass C(Base):\n    def any(self, x=1): pass\n",
       {false},
       {"3:9 any: its base `f(...)` of `pkg.Base` could not be followed"}},
      {"from pkg import sub\nclass C(sub.Plugin):\n    def do_it(self, x=1): pass\n    def other(self, x=1): pass\n",
       {false, true},
       {"3:9 do_it: `pkg.sub.Plugin` calls its own methods named `do_...` by computed names (getattr)"}},
      {"import pkg.sub\nPlugin = pkg.sub.Plugin\nclass C(Plugin):\n    def do_(self, x=1): pass\n",
       {false},
       {"4:9 do_: `pkg.sub.Plugin` calls its own methods named `do_...` by computed names (getattr)"}},
      // Library code may call a method of any class on an object it was handed; a
      // function outside a class is no method.
      {"class C:\n    def run(self, x=1): pass\n    def render(self, a=1, b=2): pass\ndef run(x=1): pass\n",
       {false, true, false, true},
       {"2:9 run: `pkg` uses `run` other than in a call", "3:9 render: `pkg.io` calls it without passing `b`"}},
      {"from pkg.sub import *\nclass C(Shaped):\n    def go(self, a=1, *, b=2): pass\n",
       {false, false},
       {"3:9 go: installed code calls it without passing `a`"}},
      {"import enum\nclass C(enum.Enum):\n    def _missing_(cls, value=None): pass\n",
       {false},
       {"3:9 _missing_: the standard library calls it on its own instances"}},
  };
  for (const Case& c : cases) {
    FileCheckResult r = check(c.text, options);
    EXPECT_EQ(fixes(r), c.fixes) << c.text;
    std::vector<std::string> warnings;
    for (const model::SkippedCall& s : r.skipped_calls) {
      // The flag marks an entry that concerns the definition itself, as opposed to a call site
      // that was left alone.
      EXPECT_TRUE(s.at_definition);
      warnings.push_back(fmt::format("{}:{} {}: {}", s.line, s.column, s.callee, s.reason));
    }
    EXPECT_EQ(warnings, c.warnings) << c.text;
  }
  // Only a fix run warns.
  CheckOptions check_only = options;
  check_only.fixing = false;
  // The same source gave a warning in the loop above, so an empty list here is due to the option
  // alone.
  EXPECT_THAT(check(cases[0].text, check_only).skipped_calls, IsEmpty());
}

TEST(FunctionDefaults, Lambdas) {
  FileCheckResult r = check("f = lambda x=1, *, y=2: x\n", CheckOptions{.fixing = true});
  EXPECT_THAT(shown(r), ElementsAre("1:14 BRV001 parameter `x` of lambda has a default [fix]",
                                    "1:22 BRV001 parameter `y` of lambda has a default [fix]"));
  EXPECT_THAT(r.fix_targets, IsEmpty());
  // A single entry covers the lambda although two defaults are removed. Its position is that of
  // the `lambda` keyword, column 5. Since no target exists, calls of `f` are not rewritten, and
  // this entry is how a fix run says so.
  EXPECT_THAT(r.skipped_calls,
              ElementsAre(model::SkippedCall{"/proj/mod.py", "<lambda>",
                                             "an anonymous function has no name to resolve a call through", 1, 5}));
  FileCheckResult stub = check("f = lambda x=1: x\n", CheckOptions{.fixing = true, .path = "/proj/mod.pyi"});
  EXPECT_EQ(fixes(stub), std::vector<bool>{false});
  // Nothing is removed from a stub, so there are no calls to warn about even in a fix run.
  EXPECT_THAT(stub.skipped_calls, IsEmpty());
  // One directive silences both defaults on its line, and because it is used it is not reported as
  // unused either.
  FileCheckResult kept = check("f = lambda x=1, y=2: x  # noqa: BRV001\n");
  EXPECT_THAT(kept.diagnostics, IsEmpty());
}

}  // namespace
}  // namespace brevant::detect
