// Class statements through the per-file check: inherited hook methods,
// metaclass bodies, classes that make their own instances, member-alias fix
// targets, and the state a class statement leaves behind.
#include "detect/class_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_helpers.h"

namespace brevant::detect {
namespace {

using testing::check;
using testing::CheckOptions;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::shown;

CheckOptions fixing() { return CheckOptions{.fixing = true}; }

// The names come in the order the check recorded them, and ElementsAre compares that order as well
// as the number.
std::vector<std::string> generated(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::GeneratedInitClass& g : r.generated_init_classes) out.push_back(g.qualname);
  return out;
}

TEST(ClassWalk, ClassNameForms) {
  const std::vector<std::string> scope{"a", "b"};
  // The forms are the bare name, then the full path, then the path with its outer scopes dropped
  // one by one. With an empty scope they would coincide, so the name is given once.
  EXPECT_THAT(class_name_forms("C", scope), ElementsAre("C", "a.b.C", "b.C"));
  EXPECT_THAT(class_name_forms("C", {}), ElementsAre("C"));
}

// The library calls these methods itself, and such calls cannot be rewritten, so their defaults
// stay. The rule follows the import, also under the alias H, and passes from C to its subclass D.
// `other` is no hook and keeps its fix.
TEST(ClassWalk, HookMethodsOfStandardLibraryBasesAreInherited) {
  const char* text =
      R"py(import enum
from logging import Handler as H
class C(enum.Enum):
    def _missing_(cls, value=None): ...
    def other(self, x=1): ...
class D(C):
    def _missing_(cls, value=None): ...
class E(H):
    def emit(self, record=None): ...
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("4:30 BRV001 parameter `value` of function `_missing_` has a default",
                                              "5:23 BRV001 parameter `x` of function `other` has a default [fix]",
                                              "7:30 BRV001 parameter `value` of function `_missing_` has a default",
                                              "9:27 BRV001 parameter `record` of function `emit` has a default"));
}

TEST(ClassWalk, HookMethodsOfInstalledPackages) {
  CheckOptions options;
  // The two shapes describe calls made by the package: one passes a single positional argument,
  // the other passes x by keyword. Both supply x, so its default can go. Neither supplies y, so a
  // handle without that default would fail when the package calls it. The count leaves out self,
  // since one positional argument is enough for x.
  model::CallShape by_position{.positional = 1, .keywords = {}, .unpacks = false};
  model::CallShape by_keyword{.positional = 0, .keywords = {"x"}, .unpacks = false};
  // The map is keyed by the module and name of the class and then by method, so the `pb.Base` and
  // `Base` spellings in the snippet must both resolve to this one entry.
  options.hook_map[model::SymbolRef{"pkg.base", "Base"}]["handle"] =
      model::HookMethod{{by_position, by_keyword}, false};
  const char* text =
      R"py(import pkg.base as pb
from pkg.base import Base
class A(pb.Base):
    def handle(self, x=1, y=2): ...
class B(Base):
    def handle(self, x=1, y=2): ...
)py";
  EXPECT_THAT(shown(check(text, options)),
              ElementsAre("4:24 BRV001 parameter `x` of function `handle` has a default [fix]",
                          "4:29 BRV001 parameter `y` of function `handle` has a default",
                          "6:24 BRV001 parameter `x` of function `handle` has a default [fix]",
                          "6:29 BRV001 parameter `y` of function `handle` has a default"));
}

// The interpreter calls mro and __init__ of a metaclass while it runs a class statement, so their
// defaults stay. N is a metaclass only through M, while the same __init__ in the ordinary class P
// gets its fix.
TEST(ClassWalk, MetaclassBodies) {
  const char* text =
      R"py(class M(type):
    def mro(cls, x=1): ...
class N(M):
    def __init__(cls, x=1): ...
class P:
    def __init__(self, x=1): ...
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("2:20 BRV001 parameter `x` of function `mro` has a default",
                                              "4:25 BRV001 parameter `x` of function `__init__` has a default",
                                              "6:26 BRV001 parameter `x` of function `__init__` has a default [fix]"));
}

// Each class gives another reason to keep a default. C looks up its attributes through its own
// __getattribute__, and G has a metaclass that does so. `It` is an iterator, whose send can be
// called by `yield from`. In S, setup replaces h on the instance, so a call of h need not reach
// the method.
TEST(ClassWalk, ClassBodyFactsForbidMethodFixes) {
  const char* text =
      R"py(class C:
    def __getattribute__(self, name): ...
    def m(self, x=1): ...
class It:
    def __iter__(self): ...
    def __next__(self): ...
    def send(self, value=None): ...
class S:
    def h(self, x=1): ...
    def setup(self):
        self.h = None
class Meta(type):
    def __getattribute__(cls, name): ...
class G(metaclass=Meta):
    def g(self, x=1): ...
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("3:19 BRV001 parameter `x` of function `m` has a default",
                                              "7:26 BRV001 parameter `value` of function `send` has a default",
                                              "9:19 BRV001 parameter `x` of function `h` has a default",
                                              "15:19 BRV001 parameter `x` of function `g` has a default"));
}

TEST(ClassWalk, ClassesThatMakeTheirOwnInstancesGenerateNoConstructor) {
  // A metaclass can decide how instances are made, so a dataclass that inherits from such a class
  // cannot count on its generated constructor being called. That is why B, the first dataclass, is
  // missing from the list below.
  const char* text =
      R"py(from dataclasses import dataclass
class A(metaclass=Meta):
    pass
@dataclass
class B(A):
    x: int = 1
class A:
    pass
@dataclass
class C(A):
    y: int = 2
if flag:
    class C(metaclass=Meta):
        pass
class C:
    pass
@dataclass
class D(C):
    z: int = 3
)py";
  FileCheckResult r = check(text, fixing());
  // A loses its entry when redefined at depth 0; C's conditional
  // redefinition is then replaced by a redefinition at depth 0 again.
  EXPECT_THAT(generated(r), ElementsAre("C", "D"));
  // The default in B is still reported, but without a fix; those of C and D come after the
  // redefinitions and keep theirs.
  EXPECT_THAT(shown(r), ElementsAre("6:14 BRV001 dataclass field `x` has a default",
                                    "11:14 BRV001 dataclass field `y` has a default [fix]",
                                    "19:14 BRV001 dataclass field `z` has a default [fix]"));
}

// What a class body learnt about its nested classes outlives it, and only
// those: a class whose name merely starts with the same letters keeps none.
TEST(ClassWalk, NestedOwnInstanceClassesOutliveTheirClassBody) {
  const char* text =
      R"py(from dataclasses import dataclass
class Outer:
    class Inner(metaclass=Meta):
        pass
class OuterX:
    class Inner:
        pass
@dataclass
class D(Outer.Inner):
    x: int = 1
@dataclass
class E(OuterX.Inner):
    y: int = 2
)py";
  FileCheckResult r = check(text, fixing());
  // Outer.Inner is remembered under its dotted name after the body of Outer ends, so D gets no
  // fix. OuterX.Inner is a plain class and must not be matched by the shared prefix "Outer".
  EXPECT_THAT(shown(r), ElementsAre("10:14 BRV001 dataclass field `x` has a default",
                                    "13:14 BRV001 dataclass field `y` has a default [fix]"));
}

// The `if` may not run, in which case A is still the class with the metaclass. The entry must
// therefore survive a conditional redefinition, unlike one at module level, and B generates no
// constructor.
TEST(ClassWalk, ConditionalRedefinitionKeepsOwnInstanceEntry) {
  const char* text =
      R"py(from dataclasses import dataclass
class A(metaclass=Meta):
    pass
if flag:
    class A:
        pass
@dataclass
class B(A):
    x: int = 1
)py";
  EXPECT_THAT(generated(check(text, fixing())), IsEmpty());
}

TEST(ClassWalk, NestedClassBodiesStartFromTheEnclosingClassBodysStart) {
  // Three dataclasses derive from the same A. Direct sees it in its own class body and Later
  // through the dotted name, so neither is listed; Deep is the one that remains.
  const char* text =
      R"py(from dataclasses import dataclass
class Outer:
    class A(metaclass=Meta):
        pass
    @dataclass
    class Direct(A):
        x: int = 1
    class Inner:
        @dataclass
        class Deep(A):
            y: int = 2
@dataclass
class Later(Outer.A):
    z: int = 3
)py";
  // Inner's body does not see that Outer's body made A a class with its own
  // instances; after Outer, A is known under its dotted name.
  EXPECT_THAT(generated(check(text, fixing())), ElementsAre("Outer.Inner.Deep"));
}

// A member that points at a method of another class gets a target of its own under B, beside the
// target of the method itself, and is named after the alias.
TEST(ClassWalk, MemberAliasTargets) {
  const char* text =
      R"py(class Other:
    def meth(self, x=1): ...
class B:
    alias = Other.meth
    salias = staticmethod(Other.meth)
)py";
  FileCheckResult r = check(text, fixing());
  std::vector<std::string> shown_targets;
  for (const model::FixTarget& t : r.fix_targets) {
    const auto* m = std::get_if<model::MethodTarget>(&t.kind);
    // Fatal, because the next statement reads through the pointer, which is null for a target that
    // is not a method.
    ASSERT_NE(m, nullptr) << t.qualname;
    shown_targets.push_back(
        fmt::format("{} of {} kind {}", t.qualname, m->class_qualname, static_cast<int>(m->method_kind)));
  }
  // The kind is shown as its enum number, so reordering the enumerators changes this expectation.
  // A plain alias has the same kind as the method, and wrapping it in staticmethod changes it from
  // 0 to 2.
  EXPECT_THAT(shown_targets, ElementsAre("meth of Other kind 0", "alias of B kind 0", "salias of B kind 2"));
}

TEST(ClassWalk, WhatClassStatementsDoToWellKnownNames) {
  // An import in a class body binds the name in that class alone. At module level dc is still
  // None, so the decorator of D is not dataclass.
  const char* text =
      R"py(dc = None
class C:
    import dataclasses as dc
@dc.dataclass
class D:
    x: int = 1
)py";
  EXPECT_THAT(check(text).diagnostics, IsEmpty());
  // Here the class body does reach the module: `global g` makes its assignment rebind the module's
  // g, so g no longer means dataclasses.
  const char* global_rebind =
      R"py(import dataclasses as g
class C:
    global g
    g = 1
@g.dataclass
class D:
    x: int = 1
)py";
  EXPECT_THAT(check(global_rebind).diagnostics, IsEmpty());
  // The same snippet without class C gives one diagnostic, which shows that the empty result above
  // comes from the rebinding.
  EXPECT_EQ(check(R"py(import dataclasses as g
@g.dataclass
class D:
    x: int = 1
)py")
                .diagnostics.size(),
            1u);
  // The base list is evaluated in the scope around the class, so the walrus rebinds the module's
  // dc and not a name inside C.
  const char* walrus_base =
      R"py(import dataclasses as dc
class C(dc := make()):
    pass
@dc.dataclass
class D:
    x: int = 1
)py";
  EXPECT_THAT(check(walrus_base).diagnostics, IsEmpty());
}

// A name a function rebinds through `global` is forgotten after every later
// function and class body ends, an import of it since then included; only
// where no scope has ended since the import does the name keep its meaning.
TEST(ClassWalk, GlobalRebindsAreForgottenAfterEveryLaterScope) {
  // The snippet ends with a fresh import, so g means dataclasses again until another scope ends.
  const char* rebinding = R"py(import dataclasses as g
def f():
    global g
    g = 1
import dataclasses as g
)py";
  const char* dataclass = R"py(@g.dataclass
class D:
    x: int = 1
)py";
  struct Case {
    const char* between;
    size_t reported;
  };
  // Without anything between, D is recognised. An empty function, an empty class or a function
  // with its own local import of g each ends a scope, and after any of them the name is forgotten.
  for (const Case& c : {Case{"", 1}, Case{"def h(): pass\n", 0}, Case{"class H: pass\n", 0},
                        Case{"def h():\n    import dataclasses as g\n", 0}}) {
    // The first operand has to be a std::string, since two character pointers cannot be added.
    std::string text = std::string(rebinding) + c.between + dataclass;
    EXPECT_EQ(check(text).diagnostics.size(), c.reported) << text;
  }
  const char* in_a_class_body = R"py(import dataclasses as g
class K:
    def f(self):
        global g
        g = 1
    import dataclasses as g
    @g.dataclass
    class D:
        x: int = 1
    def h(self): pass
    @g.dataclass
    class E:
        y: int = 1
)py";
  // f has already ended when the class body imports g again, so D is recognised. The end of h then
  // makes the name forgotten, and the default in E is not reported.
  EXPECT_THAT(shown(check(in_a_class_body)), ElementsAre("9:18 BRV001 dataclass field `x` has a default [fix]"));
}

TEST(ClassWalk, PrivateClassesMakeTheirMethodsPrivate) {
  const char* text =
      R"py(class _C:
    def m(self, x=1): ...
class D:
    def m(self, x=1): ...
    class _E:
        def n(self, y=2): ...
)py";
  CheckOptions options{.enforcement = settings::Enforcement::Private};
  // `m` and `n` have public names and count through their classes _C and _E. The same `m` in the
  // public D is not reported, and _E is private by its own name although D around it is public.
  EXPECT_THAT(shown(check(text, options)),
              ElementsAre("2:19 BRV001 parameter `x` of function `m` has a default [fix]",
                          "6:23 BRV001 parameter `y` of function `n` has a default [fix]"));
}

}  // namespace
}  // namespace brevant::detect
