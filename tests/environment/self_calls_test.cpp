// Self-call collection and the flattened hook map: which calls count, their shapes and
// static receivers, and how inheritance, cycles and re-exports combine the entries.
#include "environment/self_calls.h"

#include <gtest/gtest.h>

#include "environment/hook_flatten.h"
#include "model/hook_table.h"

namespace brevant::environment {
namespace {

// Keeps a module's source, the tree parsed from it and the imports read from that tree in one
// object. parse() fills the members in this order because each is computed from the one before. A
// scan() call drops its Parsed once the collection is done, while World keeps its own for the
// whole test.
struct Parsed {
  std::string text;
  python::ParsedModule tree;
  ModuleImports imports;
};

// The source is moved into the result before parsing, so a tree that refers to its text points at
// a string that lives as long as it does. The flag is_package decides what a leading dot means: in
// `pkg` with the flag set, `._impl` is `pkg._impl`, while in `pkg.impl` without it, `.core` is
// `pkg.core`.
std::unique_ptr<Parsed> parse(std::string_view module, std::string text, bool is_package = false) {
  auto out = std::make_unique<Parsed>();
  out->text = std::move(text);
  auto tree = python::parse_module(out->text);
  EXPECT_TRUE(tree) << out->text;
  out->tree = std::move(*tree);
  out->imports = module_imports(out->tree.body, module, is_package);
  return out;
}

// The Parsed is destroyed on return, so the tests read the collected calls after the tree and the
// source are gone.
ModuleSelfCalls scan(std::string_view module, std::string text) {
  auto parsed = parse(module, std::move(text));
  return collect_module_self_calls(module, parsed->tree.body, parsed->imports.bindings);
}

// Pins the count of plain positional arguments, the keyword names and the flag for unpacked
// arguments. `self.b(x, key=1, **kw)` gives 1, {"key"} and true, while `self.a(*args)` gives 0 and
// true because a starred argument adds nothing to the count.
TEST(SelfCalls, ShapesOfCallsThroughTheFirstParameter) {
  std::string text =
      R"py(class K:
    def run(self, *args, **kw):
        self.a(*args)
        self.b(x, key=1, **kw)
        self.c(x, y)
        self.d(self.e(1))
)py";
  // Passes a copy, since the same text is searched below for the expected offsets.
  auto out = scan("pkg.mod", text);
  model::SymbolRef k{"pkg.mod", "K"};
  // The last field is the byte offset of the method's name, not of `self`, which is the place a
  // definition query asks about. In `self.d(self.e(1))` the inner call counts as one positional
  // argument of `d` and is also an entry of its own.
  std::vector<SelfCall> expected = {
      {"pkg.mod", "a", k, 0, {}, true, text.find("a(*args)")}, {"pkg.mod", "b", k, 1, {"key"}, true, text.find("b(x,")},
      {"pkg.mod", "c", k, 2, {}, false, text.find("c(x, y)")}, {"pkg.mod", "d", k, 1, {}, false, text.find("d(self")},
      {"pkg.mod", "e", k, 1, {}, false, text.find("e(1)")},
  };
  // Comparing whole vectors fixes the order too: the outer call `d` comes before `e` in its
  // argument.
  EXPECT_EQ(out.calls, expected);
}

// What matters is the first positional parameter, whatever its name: `me` counts and a later
// `self` does not, and a keyword-only `self` gives nothing. Functions, lambdas, comprehensions and
// classes nested in the method are searched, but the method's own decorators and defaults are not,
// as they run outside its body.
TEST(SelfCalls, WhichCallsCount) {
  struct Case {
    const char* label;
    const char* body;  // the class body
    // Expected names in the order of the source, not of evaluation: in the comprehension `l` is
    // listed before `c`, though Python evaluates the iterable first.
    std::vector<std::string> methods;
  } cases[] = {
      {"not_through_self",
       R"py(    def f(self):
        super().m()
        type(self).m()
        self.a.b.m()
        other.m()
        m()
)py",
       {}},
      {"staticmethod_first_parameter",
       R"py(    @staticmethod
    def f(x):
        x.run()
)py",
       {"run"}},
      {"classmethod_cls",
       R"py(    @classmethod
    def f(cls):
        cls.make()
)py",
       {"make"}},
      {"positional_only_first",
       R"py(    def f(me, /, self):
        me.a()
        self.b()
)py",
       {"a"}},
      {"no_positional_parameter",
       R"py(    def f(*, self):
        self.a()
)py",
       {}},
      {"nested_bodies",
       R"py(    def f(self):
        def g(x=self.d()):
            return lambda: [self.l() for _ in self.c()]
        class Inner(self.base()):
            pass
)py",
       {"d", "l", "c", "base"}},
      {"own_decorators_and_defaults_skipped",
       R"py(    @self.deco()
    def f(self, x=self.default()):
        pass
)py",
       {}},
  };
  for (const Case& c : cases) {
    // The bodies carry four spaces of indent so that they fit under this class line.
    auto out = scan("m", std::string("class K:\n") + c.body);
    std::vector<std::string> methods;
    for (const SelfCall& call : out.calls) methods.push_back(call.method);
    EXPECT_EQ(methods, c.methods) << c.label;
  }
}

// A class counts only when its statement stands directly in the module body. A, in a function, B,
// under an `if`, and D, inside another class, are passed over along with their calls.
TEST(SelfCalls, OnlyTopLevelClasses) {
  auto out = scan("m",
                  R"py(def f():
    class A:
        def g(self):
            self.x()
if True:
    class B:
        def g(self):
            self.x()
class C:
    class D:
        def g(self):
            self.x()
)py");
  EXPECT_TRUE(out.calls.empty());
  // The one class is C, which has no methods directly in its body and so adds no call.
  EXPECT_EQ(out.classes.classes.size(), 1u);
}

// A call on a member, such as `self.a.save()`, is collected and takes its receiver from the
// class-level annotation. `None` is dropped from a union, so `Optional[Store]` and `Store | None`
// both name Store, but two remaining classes leave no receiver. ClassVar is unwrapped, and a
// quoted annotation or a member without one gives nothing.
TEST(SelfCalls, AttributeAnnotationsGiveStaticReceivers) {
  auto out = scan("app.core",
                  R"py(import typing as t
from typing import Optional, Union
from app.store import Store
import app.other as other
class K:
    a: Optional[Store]
    b: Store | Other
    c: Store | None = None
    d: t.ClassVar[other.sub.Thing]
    e: Union[Store, None, Other]
    f: Local
    f: Store | Other
    g: 'Store'
    def run(self):
        self.a.save()
        self.b.save()
        self.c.save()
        self.d.save()
        self.e.save()
        self.f.save()
        self.g.save()
        self.h.save()
)py");
  std::vector<std::optional<model::SymbolRef>> receivers;
  for (const SelfCall& call : out.calls) receivers.push_back(call.receiver);
  model::SymbolRef store{"app.store", "Store"};
  // The entries follow members `a` to `h`, read row by row. For `f` the first annotation, Local,
  // stands, although a later one names two classes.
  std::vector<std::optional<model::SymbolRef>> expected = {store,        std::nullopt,
                                                           store,        model::SymbolRef{"app.other.sub", "Thing"},
                                                           std::nullopt, model::SymbolRef{"app.core", "Local"},
                                                           std::nullopt, std::nullopt};
  EXPECT_EQ(receivers, expected);
}

// A dotted name is split at its last dot after its head is replaced by what the import bound, and
// a subscript is dropped: `y.z.W[int]` becomes `W` in `x.z`, because `y` stands for `x`. A bare
// name that no from-import supplies is taken as one of the current module, but a dotted name with
// an unbound head gives nothing.
TEST(QualifyAnnotation, NamesThroughImports) {
  auto parsed = parse("cur", R"py(import a.b
import x as y
from m import N as Alias
)py");
  const auto& bindings = parsed->imports.bindings;
  struct Case {
    const char* expr;
    std::optional<model::SymbolRef> expected;
  } cases[] = {
      {"List[int]", model::SymbolRef{"cur", "List"}},
      {"Alias", model::SymbolRef{"m", "N"}},
      {"Alias.Inner", model::SymbolRef{"m.N", "Inner"}},
      {"a.b.C", model::SymbolRef{"a.b", "C"}},
      {"y.z.W[int]", model::SymbolRef{"x.z", "W"}},
      {"unknown.C", std::nullopt},
      {"f().C", std::nullopt},
      {"'C'", std::nullopt},
      {"a", model::SymbolRef{"cur", "a"}},
  };
  for (const Case& c : cases) {
    auto expr = python::parse_expression(c.expr);
    // Stops the test here, because the next line dereferences the parsed expression.
    ASSERT_TRUE(expr);
    EXPECT_EQ(qualify_annotation(*expr->body, "cur", bindings), c.expected) << c.expr;
  }
}

// A class table built from module texts, and own hooks with one shape per named method.
struct World {
  // Holds the parsed modules behind pointers, so a growing vector does not move them. Declared
  // first, it is destroyed last, after the table and the uses that were built from these trees.
  std::vector<std::unique_ptr<Parsed>> keep;
  ClassTable table;
  // Each module name must be added once: emplace keeps the first entry and would ignore a second
  // one.
  void add(std::string module, std::string text, bool is_package = false) {
    keep.push_back(parse(module, std::move(text), is_package));
    // The collected calls are left unused, as the flattening tests write their own hooks by hand.
    ModuleSelfCalls scan = collect_module_self_calls(module, keep.back()->tree.body, keep.back()->imports.bindings);
    // The collector receives only the bindings, so the star imports have to be copied into the
    // class table here, before it is moved away below.
    scan.classes.star_modules = keep.back()->imports.star_modules;
    uses.emplace(module, std::move(scan.name_uses));
    table.emplace(module, std::move(scan.classes));
  }
  // Read only by the test of library uses, which passes the map by address.
  std::map<std::string, ModuleNameUses> uses;
};

// The positional count doubles as a label in these tests: each class gets its own number, so a
// flattened list shows where its entries came from and in which order.
model::CallShape shape(uint64_t positional) { return model::CallShape{positional, {}, false}; }

// Follows bases across modules: `user.A` names `pkg.Base`, which the package imports from
// `pkg._impl`, whose base `Base0` is `Root` of `pkg._base`.
TEST(FlattenHooks, BasesThroughImportChainsAfterOwnShapes) {
  World world;
  world.add("pkg", "from ._impl import Base\n", true);
  world.add("pkg._impl", R"py(from pkg._base import Root as Base0
class Base(Base0):
    pass
)py");
  world.add("pkg._base", R"py(class Root:
    pass
class Empty:
    pass
)py");
  world.add("user", R"py(import pkg
class A(pkg.Base):
    pass
)py");
  model::HookMap own{{{"pkg._impl", "Base"}, {{"run", {{shape(1)}, false}}}},
                     {{"pkg._base", "Root"}, {{"run", {{shape(2)}, false}}, {"stop", {{shape(0)}, false}}}},
                     {{"user", "A"}, {{"run", {{shape(3)}, false}}}}};
  model::HookMap out = flatten_hooks(world.table, own);
  model::MethodHooks base{{"run", {{shape(1), shape(2)}, false}}, {"stop", {{shape(0)}, false}}};
  // The class's own shape 3 comes first, then 1 from Base and 2 from Root. `stop` is inherited
  // from Root alone.
  model::MethodHooks a{{"run", {{shape(3), shape(1), shape(2)}, false}}, {"stop", {{shape(0)}, false}}};
  EXPECT_EQ(out.at(model::SymbolRef("pkg._impl", "Base")), base);
  // The package's re-export and the module-local alias of the base get copies.
  EXPECT_EQ(out.at(model::SymbolRef("pkg", "Base")), base);
  EXPECT_EQ(out.at(model::SymbolRef("pkg._impl", "Base0")), own.at({"pkg._base", "Root"}));
  EXPECT_EQ(out.at(model::SymbolRef("user", "A")), a);
  // A class with no hooks of its own or from a base gets no entry at all, not an empty one.
  EXPECT_FALSE(out.contains(model::SymbolRef("pkg._base", "Empty")));
}

// A and B derive from each other, which Python would refuse to run but a source scan can meet. T
// reaches D through both L and R.
TEST(FlattenHooks, CyclesEndAndDiamondsRepeat) {
  World world;
  world.add("m", R"py(class A(B):
    pass
class B(A):
    pass
class T(L, R):
    pass
class L(D):
    pass
class R(D):
    pass
class D:
    pass
)py");
  model::HookMap own{{{"m", "A"}, {{"f", {{shape(1)}, false}}}},
                     {{"m", "B"}, {{"f", {{shape(2)}, false}}}},
                     {{"m", "D"}, {{"g", {{shape(4)}, false}}}}};
  model::HookMap out = flatten_hooks(world.table, own);
  // The walk from A takes its own 1, then 2 from B, and ends on coming back to A.
  EXPECT_EQ(out.at(model::SymbolRef("m", "A")).at("f").calls, (std::vector<model::CallShape>{shape(1), shape(2)}));
  EXPECT_EQ(out.at(model::SymbolRef("m", "B")).at("f").calls, (std::vector<model::CallShape>{shape(2), shape(1)}));
  // Repeated shapes are kept: D's 4 arrives once through L and once through R.
  EXPECT_EQ(out.at(model::SymbolRef("m", "T")).at("g").calls, (std::vector<model::CallShape>{shape(4), shape(4)}));
}

TEST(FlattenHooks, ClassOutsideTheTableReachesOnlyThroughIndexedSubclasses) {
  World world;
  world.add("m", R"py(from elsewhere import Store
class Sub(Store):
    pass
)py");
  model::HookMap own{{{"elsewhere", "Store"}, {{"save", {{shape(0)}, false}}}}};
  model::HookMap out = flatten_hooks(world.table, own);
  // The single entry is that of Sub. Store's own hooks are not carried over under `elsewhere`, nor
  // under the name imported into `m`.
  EXPECT_EQ(out.size(), 1u);
  // A module that no search path holds as source may be anything: every method keeps its defaults.
  model::MethodHooks sub = own.at({"elsewhere", "Store"});
  sub[model::kEveryMethod].kept = "its base `Store` comes from `elsewhere`, which has no Python source here";
  EXPECT_EQ(out.at(model::SymbolRef("m", "Sub")), sub);
}

// Where the calls that reach an override cannot all be seen, the class's entry says so
// for every method, naming the base; builtins and the standard library's C modules do not.
TEST(FlattenHooks, BasesThatCannotBeFollowedKeepEveryMethod) {
  World world;
  // Root is reached through two star imports, from `pkg` to `pkg.impl` and on to `pkg.core`.
  world.add("pkg", "from .impl import *\n", true);
  world.add("pkg.impl", R"py(from .core import *
from ._speedups import Fast
import lazy
import six
import _socket

def helper(base):
    return base

_Base = helper(Root)

class ByStar(Root):
    pass
class ByFactory(six.with_metaclass(Meta, Root)):
    pass
class ByAssigned(_Base):
    pass
class ByCompiled(Fast):
    pass
class ByBuiltins(object, Exception, dict):
    pass
class ByStdlibC(_socket.socket):
    pass
class ByLazy(lazy.Thing):
    pass
)py");
  world.add("pkg.core", R"py(class Root:
    def go(self):
        self.step()
)py");
  // This module is in the table, but its module-level `__getattr__` can supply names that no
  // statement declares.
  world.add("lazy", "def __getattr__(name):\n    return object\n");
  model::HookMap own{{{"pkg.core", "Root"}, {{"step", {{shape(0)}, false}}}}};
  model::HookMap out = flatten_hooks(world.table, own);
  // Tells three outcomes apart: no entry for the class, an entry without a reason that covers
  // every method (an empty string), and the reason itself.
  auto every = [&](std::string module, std::string name) -> std::string {
    auto entry = out.find(model::SymbolRef{std::move(module), std::move(name)});
    if (entry == out.end()) return "<no entry>";
    auto found = entry->second.find(model::kEveryMethod);
    return found == entry->second.end() ? "" : found->second.kept;
  };
  // The star imports lead to Root: its shapes reach the class and the package's name.
  EXPECT_EQ(out.at(model::SymbolRef("pkg.impl", "ByStar")).at("step").calls, std::vector{shape(0)});
  EXPECT_EQ(every("pkg.impl", "ByStar"), "");
  EXPECT_EQ(out.at(model::SymbolRef("pkg", "ByStar")), out.at(model::SymbolRef("pkg.impl", "ByStar")));
  EXPECT_EQ(out.at(model::SymbolRef("pkg", "Root")), out.at(model::SymbolRef("pkg.core", "Root")));
  EXPECT_EQ(every("pkg.impl", "ByFactory"),
            "its base `six.with_metaclass(...)` of `pkg.impl.ByFactory` could not be followed");
  EXPECT_EQ(every("pkg.impl", "ByAssigned"),
            "its base `_Base` of `pkg.impl` could not be followed to a class statement");
  // `pkg._speedups` was not added to the world, so the import is known but leads to no source.
  EXPECT_EQ(every("pkg.impl", "ByCompiled"),
            "its base `Fast` comes from `pkg._speedups`, which has no Python source here");
  EXPECT_EQ(every("pkg.impl", "ByBuiltins"), "<no entry>");
  EXPECT_EQ(every("pkg.impl", "ByStdlibC"), "<no entry>");
  EXPECT_EQ(every("pkg.impl", "ByLazy"), "its base `Thing` comes from `lazy`, which supplies its names at run time");
  // A checked file that takes a name from such a module finds this entry.
  EXPECT_EQ(every("lazy", model::kEveryMethod), "`lazy` supplies its names at run time");
  EXPECT_EQ(model::known_hook_methods(out, "lazy", "Thing").at(model::kEveryMethod).kept,
            "`lazy` supplies its names at run time");
}

// What library code reaches other than through its own instance: names it uses on any
// object (a call on another receiver with its shape, a bound method, getattr with a
// constant, a word of a string), not the methods it calls on `self` itself nor those on a
// module, a literal, a class or `super()`, nor the constructor's names; and a class that dispatches by computed names,
// by prefix where the name has one.
TEST(FlattenHooks, LibraryUsesAndComputedDispatch) {
  World world;
  // Gives the table a class that `fw` imports, so that `Named.build(ext)` is seen as a call on a
  // class and `build` stays out of the library's uses.
  world.add("other", "class Named:\n    pass\n");
  world.add("fw", R"py(import logging
import os
from other import Named

class Plugin:
    """Calls `documented` never."""
    def run(self, root):
        self.prepare(root)
        self.helper.assist(root, key=1)
        super().setup()
        return root
    def prepare(self, root):
        pass
class Visitor:
    def visit(self, node):
        return getattr(self, "visit_" + node)(node)
class Handler:
    def handle(self, command):
        name = "do_" + command
        if getattr(self, name).__doc__:
            getattr(self, f"help_{command}")()
        return getattr(self, name)()
class Dynamic:
    def go(self, which):
        return getattr(self, which)()
class Rebound:
    def go(self, name):
        if name:
            name = "on_" + name
        return getattr(self, name)()
class Logged(logging.Handler):
    pass

def drive(plugins, ext):
    table = {"x": ext.convert}
    os.path.join("a", "b")
    ",".join(["a"])
    Plugin.prepare(ext, 1)
    Named.build(ext)
    code = "self.post_init()"
    ext.__init__(code, "__init__.py")
    return [p.run(1) for p in plugins] + [getattr(ext, "finish")(), p.run(*plugins)]
)py");
  // No own hooks are passed, so the entries checked below come from the name uses, the computed
  // dispatch and the standard library's table.
  model::HookMap out = flatten_hooks(world.table, {}, LibraryUses{&world.uses, {}});
  const model::MethodHooks& library = out.at(model::SymbolRef(model::kLibraryUses, model::kEveryMethod));
  // Sorts the library's names by whether they carry a reason to be kept, call shapes, or both.
  std::map<std::string, std::string> kept;
  std::map<std::string, std::vector<model::CallShape>> calls;
  for (const auto& [name, method] : library) {
    if (!method.kept.empty()) kept.emplace(name, method.kept);
    if (!method.calls.empty()) calls.emplace(name, method.calls);
  }
  // String constants are split into words: "self.post_init()" gives `self` and `post_init`, and
  // "__init__.py" gives only `py`, as the constructor's name is left out. The docstring's
  // `documented` is absent too.
  const std::map<std::string, std::string> expected_kept{
      {"convert", "`fw` uses `convert` other than in a call"},
      {"finish", "`fw` uses `finish` other than in a call"},
      {"helper", "`fw` uses `helper` other than in a call"},
      {"__doc__", "`fw` uses `__doc__` other than in a call"},
      {"post_init", "`fw` names `post_init` in a string"},
      {"py", "`fw` names `py` in a string"},
      {"self", "`fw` names `self` in a string"},
      {"x", "`fw` names `x` in a string"},
      {"a", "`fw` names `a` in a string"},
      {"b", "`fw` names `b` in a string"},
      {"help_", "`fw` names `help_` in a string"},
      {"on_", "`fw` names `on_` in a string"},
      {"do_", "`fw` names `do_` in a string"},
      {"visit_", "`fw` names `visit_` in a string"},
  };
  EXPECT_EQ(kept, expected_kept);
  // The two calls of `run` on `p` stay separate shapes, 1 positional and an unpacked list.
  // `prepare` is missing because it is called only on `self` and on the class.
  const std::map<std::string, std::vector<model::CallShape>> expected_calls{
      {"assist", {{1, {"key"}, false, "fw"}}},
      {"run", {{1, {}, false, "fw"}, {0, {}, true, "fw"}}},
  };
  EXPECT_EQ(calls, expected_calls);
  EXPECT_EQ(out.at(model::SymbolRef("fw", "Visitor")).at(std::string(model::kDispatchPrefix) + "visit_").kept,
            "`fw.Visitor` calls its own methods named `visit_...` by computed names (getattr)");
  // One prefix reaches getattr through a local variable and the other through an f-string; as both
  // are known, the class is not marked for every method.
  const model::MethodHooks& handler = out.at(model::SymbolRef("fw", "Handler"));
  EXPECT_TRUE(handler.contains(std::string(model::kDispatchPrefix) + "do_"));
  EXPECT_TRUE(handler.contains(std::string(model::kDispatchPrefix) + "help_"));
  EXPECT_FALSE(handler.contains(model::kEveryMethod));
  EXPECT_EQ(out.at(model::SymbolRef("fw", "Dynamic")).at(model::kEveryMethod).kept,
            "`fw.Dynamic` calls its own methods by computed names (getattr)");
  // A parameter may hold any name, whatever the body assigns to it.
  EXPECT_EQ(out.at(model::SymbolRef("fw", "Rebound")).at(model::kEveryMethod).kept,
            "`fw.Rebound` calls its own methods by computed names (getattr)");
  // The standard library's table applies through an installed subclass.
  const model::MethodHooks& logged = out.at(model::SymbolRef("fw", "Logged"));
  EXPECT_TRUE(logged.at("emit").builtin);
}

// The chain yields nothing in three ways: X goes from `a` to `b` and back, Y leads to `c`, which
// is not in the table, and Z names a module instead of a class.
TEST(FollowImportChain, StopsAtModulesAndLoops) {
  World world;
  world.add("a", R"py(from b import X
from c import Y
import b as Z
)py");
  world.add("b", "from a import X\n");
  EXPECT_EQ(follow_import_chain({"a", "X"}, world.table), std::nullopt);
  EXPECT_EQ(follow_import_chain({"a", "Y"}, world.table), std::nullopt);
  EXPECT_EQ(follow_import_chain({"a", "Z"}, world.table), std::nullopt);
}

}  // namespace
}  // namespace brevant::environment
