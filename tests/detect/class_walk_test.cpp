// Class statements through the per-file check: inherited hook methods,
// metaclass bodies, classes that make their own instances, member-alias fix
// targets, and the state a class statement leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_helpers.h"
#include "detect/class_walk.h"

namespace brevant::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::check;
using testing::CheckOptions;
using testing::shown;

CheckOptions fixing() { return CheckOptions{.fixing = true}; }

std::vector<std::string> generated(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::GeneratedInitClass& g : r.generated_init_classes) out.push_back(g.qualname);
  return out;
}

TEST(ClassWalk, ClassNameForms) {
  const std::vector<std::string> scope{"a", "b"};
  EXPECT_THAT(class_name_forms("C", scope), ElementsAre("C", "a.b.C", "b.C"));
  EXPECT_THAT(class_name_forms("C", {}), ElementsAre("C"));
}

TEST(ClassWalk, HookMethodsOfStandardLibraryBasesAreInherited) {
  const char* text =
      "import enum\n"
      "from logging import Handler as H\n"
      "class C(enum.Enum):\n"
      "    def _missing_(cls, value=None): ...\n"
      "    def other(self, x=1): ...\n"
      "class D(C):\n"
      "    def _missing_(cls, value=None): ...\n"
      "class E(H):\n"
      "    def emit(self, record=None): ...\n";
  EXPECT_THAT(shown(check(text)), ElementsAre("4:30 BRV001 parameter `value` of function `_missing_` has a default",
                                              "5:23 BRV001 parameter `x` of function `other` has a default [fix]",
                                              "7:30 BRV001 parameter `value` of function `_missing_` has a default",
                                              "9:27 BRV001 parameter `record` of function `emit` has a default"));
}

TEST(ClassWalk, HookMethodsOfInstalledPackages) {
  CheckOptions options;
  model::CallShape by_position{.positional = 1, .keywords = {}, .unpacks = false};
  model::CallShape by_keyword{.positional = 0, .keywords = {"x"}, .unpacks = false};
  options.hook_map[model::SymbolRef{"pkg.base", "Base"}]["handle"] =
      model::HookMethod{{by_position, by_keyword}, false};
  const char* text =
      "import pkg.base as pb\n"
      "from pkg.base import Base\n"
      "class A(pb.Base):\n"
      "    def handle(self, x=1, y=2): ...\n"
      "class B(Base):\n"
      "    def handle(self, x=1, y=2): ...\n";
  EXPECT_THAT(shown(check(text, options)), ElementsAre("4:24 BRV001 parameter `x` of function `handle` has a default [fix]",
                                                       "4:29 BRV001 parameter `y` of function `handle` has a default",
                                                       "6:24 BRV001 parameter `x` of function `handle` has a default [fix]",
                                                       "6:29 BRV001 parameter `y` of function `handle` has a default"));
}

TEST(ClassWalk, MetaclassBodies) {
  const char* text =
      "class M(type):\n"
      "    def mro(cls, x=1): ...\n"
      "class N(M):\n"
      "    def __init__(cls, x=1): ...\n"
      "class P:\n"
      "    def __init__(self, x=1): ...\n";
  EXPECT_THAT(shown(check(text)), ElementsAre("2:20 BRV001 parameter `x` of function `mro` has a default",
                                              "4:25 BRV001 parameter `x` of function `__init__` has a default",
                                              "6:26 BRV001 parameter `x` of function `__init__` has a default [fix]"));
}

TEST(ClassWalk, ClassBodyFactsForbidMethodFixes) {
  const char* text =
      "class C:\n"
      "    def __getattribute__(self, name): ...\n"
      "    def m(self, x=1): ...\n"
      "class It:\n"
      "    def __iter__(self): ...\n"
      "    def __next__(self): ...\n"
      "    def send(self, value=None): ...\n"
      "class S:\n"
      "    def h(self, x=1): ...\n"
      "    def setup(self):\n"
      "        self.h = None\n"
      "class Meta(type):\n"
      "    def __getattribute__(cls, name): ...\n"
      "class G(metaclass=Meta):\n"
      "    def g(self, x=1): ...\n";
  EXPECT_THAT(shown(check(text)), ElementsAre("3:19 BRV001 parameter `x` of function `m` has a default",
                                              "7:26 BRV001 parameter `value` of function `send` has a default",
                                              "9:19 BRV001 parameter `x` of function `h` has a default",
                                              "15:19 BRV001 parameter `x` of function `g` has a default"));
}

TEST(ClassWalk, ClassesThatMakeTheirOwnInstancesGenerateNoConstructor) {
  const char* text =
      "from dataclasses import dataclass\n"
      "class A(metaclass=Meta):\n"
      "    pass\n"
      "@dataclass\n"
      "class B(A):\n"
      "    x: int = 1\n"
      "class A:\n"
      "    pass\n"
      "@dataclass\n"
      "class C(A):\n"
      "    y: int = 2\n"
      "if flag:\n"
      "    class C(metaclass=Meta):\n"
      "        pass\n"
      "class C:\n"
      "    pass\n"
      "@dataclass\n"
      "class D(C):\n"
      "    z: int = 3\n";
  FileCheckResult r = check(text, fixing());
  // A loses its entry when redefined at depth 0; C's conditional
  // redefinition is then replaced by a redefinition at depth 0 again.
  EXPECT_THAT(generated(r), ElementsAre("C", "D"));
  EXPECT_THAT(shown(r), ElementsAre("6:14 BRV001 dataclass field `x` has a default",
                                    "11:14 BRV001 dataclass field `y` has a default [fix]",
                                    "19:14 BRV001 dataclass field `z` has a default [fix]"));
}

TEST(ClassWalk, ConditionalRedefinitionKeepsOwnInstanceEntry) {
  const char* text =
      "from dataclasses import dataclass\n"
      "class A(metaclass=Meta):\n"
      "    pass\n"
      "if flag:\n"
      "    class A:\n"
      "        pass\n"
      "@dataclass\n"
      "class B(A):\n"
      "    x: int = 1\n";
  EXPECT_THAT(generated(check(text, fixing())), IsEmpty());
}

TEST(ClassWalk, NestedClassBodiesStartFromTheEnclosingClassBodysStart) {
  const char* text =
      "from dataclasses import dataclass\n"
      "class Outer:\n"
      "    class A(metaclass=Meta):\n"
      "        pass\n"
      "    @dataclass\n"
      "    class Direct(A):\n"
      "        x: int = 1\n"
      "    class Inner:\n"
      "        @dataclass\n"
      "        class Deep(A):\n"
      "            y: int = 2\n"
      "@dataclass\n"
      "class Later(Outer.A):\n"
      "    z: int = 3\n";
  // Inner's body does not see that Outer's body made A a class with its own
  // instances; after Outer, A is known under its dotted name.
  EXPECT_THAT(generated(check(text, fixing())), ElementsAre("Outer.Inner.Deep"));
}

TEST(ClassWalk, MemberAliasTargets) {
  const char* text =
      "class Other:\n"
      "    def meth(self, x=1): ...\n"
      "class B:\n"
      "    alias = Other.meth\n"
      "    salias = staticmethod(Other.meth)\n";
  FileCheckResult r = check(text, fixing());
  std::vector<std::string> shown_targets;
  for (const model::FixTarget& t : r.fix_targets) {
    const auto* m = std::get_if<model::MethodTarget>(&t.kind);
    ASSERT_NE(m, nullptr) << t.qualname;
    shown_targets.push_back(fmt::format("{} of {} kind {}", t.qualname, m->class_qualname, static_cast<int>(m->method_kind)));
  }
  EXPECT_THAT(shown_targets, ElementsAre("meth of Other kind 0", "alias of B kind 0", "salias of B kind 2"));
}

TEST(ClassWalk, WhatClassStatementsDoToWellKnownNames) {
  const char* text =
      "dc = None\n"
      "class C:\n"
      "    import dataclasses as dc\n"
      "@dc.dataclass\n"
      "class D:\n"
      "    x: int = 1\n";
  EXPECT_THAT(check(text).diagnostics, IsEmpty());
  const char* global_rebind =
      "import dataclasses as g\n"
      "class C:\n"
      "    global g\n"
      "    g = 1\n"
      "@g.dataclass\n"
      "class D:\n"
      "    x: int = 1\n";
  EXPECT_THAT(check(global_rebind).diagnostics, IsEmpty());
  EXPECT_EQ(check("import dataclasses as g\n@g.dataclass\nclass D:\n    x: int = 1\n").diagnostics.size(), 1u);
  const char* walrus_base =
      "import dataclasses as dc\n"
      "class C(dc := make()):\n"
      "    pass\n"
      "@dc.dataclass\n"
      "class D:\n"
      "    x: int = 1\n";
  EXPECT_THAT(check(walrus_base).diagnostics, IsEmpty());
}

TEST(ClassWalk, PrivateClassesMakeTheirMethodsPrivate) {
  const char* text =
      "class _C:\n"
      "    def m(self, x=1): ...\n"
      "class D:\n"
      "    def m(self, x=1): ...\n"
      "    class _E:\n"
      "        def n(self, y=2): ...\n";
  CheckOptions options{.enforcement = settings::Enforcement::Private};
  EXPECT_THAT(shown(check(text, options)), ElementsAre("2:19 BRV001 parameter `x` of function `m` has a default [fix]",
                                                       "6:23 BRV001 parameter `y` of function `n` has a default [fix]"));
}

}  // namespace
}  // namespace brevant::detect
