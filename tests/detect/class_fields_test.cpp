// Class fields of dataclasses and field-base classes, end to end through the
// per-file check: what is reported, which defaults keep their fix, and the
// constructor records handed to the fixer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check_helpers.h"

namespace brevant::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::apply_fix;
using testing::check;
using testing::CheckOptions;
using testing::shown;

CheckOptions fixing() { return CheckOptions{.fixing = true}; }

std::string describe(const model::FixTarget& t) {
  std::string kind;
  if (std::holds_alternative<model::FunctionTarget>(t.kind)) kind = "function";
  if (const auto* m = std::get_if<model::MethodTarget>(&t.kind)) kind = fmt::format("method of {}", m->class_qualname);
  if (std::holds_alternative<model::ConstructorTarget>(t.kind)) kind = "constructor";
  if (std::holds_alternative<model::DataclassConstructorTarget>(t.kind)) kind = "dataclass constructor";
  std::vector<std::string> removed;
  for (const model::RemovedDefault& r : t.removed_defaults) removed.push_back(fmt::format("{}={}", r.name, r.literal_text.value_or("?")));
  return fmt::format("{} ({}) [{}] {{{}}}{}", t.qualname, kind, fmt::join(t.positional_names, ","), fmt::join(removed, ","),
                     t.rewritable ? "" : " not rewritable");
}

std::vector<std::string> targets(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::FixTarget& t : r.fix_targets) out.push_back(describe(t));
  return out;
}

std::vector<std::string> generated(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::GeneratedInitClass& g : r.generated_init_classes) out.push_back(g.qualname);
  return out;
}

TEST(ClassFields, DataclassDefaultsAndFactoriesAreReportedWithConstructorRecords) {
  const char* text =
      "from dataclasses import dataclass, field\n"
      "@dataclass\n"
      "class C:\n"
      "    a: int = 1\n"
      "    b: list = field(default_factory=list)\n"
      "    c: int = field(default=(2), init=True)\n";
  FileCheckResult r = check(text, fixing());
  EXPECT_THAT(shown(r), ElementsAre("4:14 BRV001 dataclass field `a` has a default [fix]",
                                    "5:15 BRV001 dataclass field `b` has a default factory [fix]",
                                    "6:14 BRV001 dataclass field `c` has a default [fix]"));
  EXPECT_THAT(apply_fix(text, r.diagnostics[0]), ::testing::HasSubstr("\n    a: int\n    b:"));
  EXPECT_THAT(apply_fix(text, r.diagnostics[1]), ::testing::HasSubstr("b: list = field()\n"));
  EXPECT_THAT(generated(r), ElementsAre("C"));
  EXPECT_THAT(targets(r), ElementsAre("C (dataclass constructor) [a,b,c] {a=1,b=[],c=2}"));
}

TEST(ClassFields, RemovalRangesLeaveWellFormedSource) {
  struct Case {
    const char* field;
    const char* after;
  };
  const Case cases[] = {
      {"x: int = 5", "x: int"},
      {"x: int = (5)", "x: int"},
      {"x: (int) = 5", "x: (int)"},
      {"x: int = field(default=1, init=True)", "x: int = field(init=True)"},
      {"x: int = field(repr=False, default=1)", "x: int = field(repr=False)"},
      {"x: int = field(default=1,)", "x: int = field()"},
      {"x: int = field(1, repr=False)", "x: int = field(repr=False)"},
  };
  for (const Case& c : cases) {
    std::string text = fmt::format("import dataclasses\nfrom dataclasses import field\n@dataclasses.dataclass\nclass C:\n    {}\n", c.field);
    FileCheckResult r = check(text);
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.field;
    ASSERT_TRUE(r.diagnostics[0].fix.has_value()) << c.field;
    EXPECT_EQ(apply_fix(text, r.diagnostics[0]),
              fmt::format("import dataclasses\nfrom dataclasses import field\n@dataclasses.dataclass\nclass C:\n    {}\n", c.after))
        << c.field;
  }
}

TEST(ClassFields, WhatIsNoFieldOrNoDefault) {
  const char* text =
      "import dataclasses\n"
      "from dataclasses import dataclass, field, MISSING, KW_ONLY\n"
      "from typing import ClassVar\n"
      "from typing import ClassVar as CV\n"
      "@dataclass\n"
      "class C:\n"
      "    a: ClassVar[int] = 0\n"
      "    b: 'ClassVar[int]' = 0\n"
      "    c: CV[int] = 0\n"
      "    d: int = dataclasses.MISSING\n"
      "    e: int = field(default=MISSING)\n"
      "    f: int = field()\n"
      "    g: int\n"
      "    _: KW_ONLY\n"
      "    h: \"'ClassVar[int]'\" = 0\n";
  EXPECT_THAT(shown(check(text)), ElementsAre("15:28 BRV001 dataclass field `h` has a default [fix]"));
}

TEST(ClassFields, PydanticModelFields) {
  const char* text =
      "from pydantic import BaseModel, Field, PrivateAttr\n"
      "class M(BaseModel):\n"
      "    x: int = 0\n"
      "    _cache: int = 0\n"
      "    y: int = PrivateAttr(default=0)\n"
      "    t: int = Field(None)\n"
      "    u: int = Field(alias=None, default=2)\n"
      "    z: int = Field(default=1, alias='Z')\n"
      "    r: int = Field(...)\n"
      "    s: int = Field(default=...)\n"
      "    v: int = Field(3)\n";
  FileCheckResult r = check(text, fixing());
  // z renames the field, so its default stays, and so do those of the
  // positional fields after it.
  EXPECT_THAT(shown(r), ElementsAre("3:14 BRV001 class field `x` has a default [fix]",
                                    "6:14 BRV001 class field `t` has a default [fix]",
                                    "7:14 BRV001 class field `u` has a default [fix]",
                                    "8:14 BRV001 class field `z` has a default",
                                    "11:14 BRV001 class field `v` has a default"));
  EXPECT_THAT(apply_fix(text, r.diagnostics[2]), ::testing::HasSubstr("u: int = Field(alias=None)\n"));
  EXPECT_THAT(targets(r), ElementsAre("M (dataclass constructor) [x,t,u,z,r,s,v] {x=0,t=None,u=2}"));
}

TEST(ClassFields, ConfiguredFieldBaseClassesAndDerivedClasses) {
  const char* text =
      "import orm\n"
      "class Base(orm.Model):\n"
      "    a: int = 1\n"
      "class Derived(Base):\n"
      "    b: int = 2\n"
      "class Plain:\n"
      "    c: int = 3\n";
  CheckOptions options;
  options.field_base_classes = settings::FieldBaseClasses{{"orm.Model"}, {"Model"}};
  EXPECT_THAT(shown(check(text, options)), ElementsAre("3:14 BRV001 class field `a` has a default [fix]",
                                                       "5:14 BRV001 class field `b` has a default [fix]"));
}

TEST(ClassFields, FieldBaseRecognition) {
  struct Case {
    const char* text;
    bool field_base;
  };
  const Case cases[] = {
      {"from pydantic import BaseModel\nclass M(BaseModel):\n    x: int = 0\n", true},
      {"from pydantic import BaseModel as BM\nclass M(BM):\n    x: int = 0\n", true},
      {"import pydantic\nclass M(pydantic.BaseModel):\n    x: int = 0\n", true},
      {"class M(BaseModel[int]):\n    x: int = 0\n", true},
      {"from pydantic import BaseModel\nBaseModel = object\nclass M(BaseModel):\n    x: int = 0\n", false},
      {"def f(BaseModel):\n    class M(BaseModel):\n        x: int = 0\n", false},
      {"class BaseModel:\n    pass\nclass M(BaseModel):\n    x: int = 0\n", false},
      {"from pydantic import BaseModel\nclass M(Base, metaclass=BaseModel):\n    x: int = 0\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.text).diagnostics.size(), c.field_base ? 1u : 0u) << c.text;
}

TEST(ClassFields, DecoratorRecognition) {
  struct Case {
    const char* header;
    bool dataclass;
  };
  const Case cases[] = {
      {"@dataclass\n", true},                                   // unbound name: taken at its word
      {"import dataclasses\n@dataclasses.dataclass\n", true},
      {"import dataclasses as dc\n@dc.dataclass(frozen=True)\n", true},
      {"from dataclasses import dataclass as dc\n@dc\n", true},
      {"@my.pkg.dataclass\n", false},                          // not on a plain module name
      {"dataclass = make\n@dataclass\n", false},               // bound, not from dataclasses
      {"import attrs as dataclasses\n@dataclasses.dataclass\n", false},
  };
  for (const Case& c : cases) {
    std::string text = fmt::format("{}class C:\n    x: int = 1\n", c.header);
    EXPECT_EQ(check(text).diagnostics.size(), c.dataclass ? 1u : 0u) << c.header;
  }
}

TEST(ClassFields, KeywordOnlyFieldsAndKeptDefaults) {
  // a is suppressed, so the later positional b keeps its default; the
  // keyword-only fields after KW_ONLY keep their fixes.
  const char* text =
      "from dataclasses import dataclass, field, KW_ONLY\n"
      "@dataclass\n"
      "class C:\n"
      "    a: int = 1  # noqa: BRV001\n"
      "    b: int = 2\n"
      "    _: KW_ONLY\n"
      "    c: int = 3\n"
      "    d: int = field(default=4, kw_only=False)\n";
  FileCheckResult r = check(text, fixing());
  EXPECT_THAT(shown(r), ElementsAre("5:14 BRV001 dataclass field `b` has a default",
                                    "7:14 BRV001 dataclass field `c` has a default [fix]",
                                    "8:14 BRV001 dataclass field `d` has a default"));
  EXPECT_THAT(targets(r), ElementsAre("C (dataclass constructor) [a,b,d] {c=3}"));

  const char* kw_only =
      "from dataclasses import dataclass\n"
      "@dataclass(kw_only=True)\n"
      "class C:\n"
      "    a: int = 1  # noqa\n"
      "    b: int = 2\n";
  EXPECT_THAT(shown(check(kw_only, fixing())), ElementsAre("5:14 BRV001 dataclass field `b` has a default [fix]"));
}

TEST(ClassFields, DefaultsThatKeepTheirFix) {
  struct Case {
    const char* body;
    const char* why;
  };
  const Case cases[] = {
      {"    x: int = field(init=False, default=0)\n", "init=False"},
      {"    x: int = field(default=0, **opts)\n", "options unpacked"},
      {"    x: int = 0\n    x = 1\n", "reassigned later"},
      {"    x: int = 0\n    del x\n", "deleted later"},
      {"    if flag:\n        x: int = 0\n", "conditional"},
  };
  for (const Case& c : cases) {
    std::string text = fmt::format("from dataclasses import dataclass, field\n@dataclass\nclass C:\n{}", c.body);
    FileCheckResult r = check(text, fixing());
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.why;
    EXPECT_FALSE(r.diagnostics[0].fix.has_value()) << c.why;
  }
  const char* in_try =
      "from dataclasses import dataclass\n"
      "try:\n"
      "    @dataclass\n"
      "    class C:\n"
      "        x: int = 0\n"
      "except ImportError:\n"
      "    pass\n";
  EXPECT_THAT(shown(check(in_try, fixing())), ElementsAre("5:18 BRV001 dataclass field `x` has a default"));
  CheckOptions stub = fixing();
  stub.path = "/proj/mod.pyi";
  EXPECT_THAT(shown(check("from dataclasses import dataclass\n@dataclass\nclass C:\n    x: int = ...\n", stub)),
              ElementsAre("4:14 BRV001 dataclass field `x` has a default"));
}

// Without a generated constructor the defaults are class attributes that no
// rewritten call can replace, so they are reported without a fix.
TEST(ClassFields, NoGeneratedConstructorNoFix) {
  const char* text =
      "from dataclasses import dataclass\n"
      "@dataclass(init=False)\n"
      "class A:\n"
      "    x: int = 1\n"
      "@dataclass\n"
      "class B:\n"
      "    y: int = 2\n"
      "    def __init__(self): pass\n";
  FileCheckResult r = check(text, fixing());
  EXPECT_THAT(shown(r), ElementsAre("4:14 BRV001 dataclass field `x` has a default",
                                    "7:14 BRV001 dataclass field `y` has a default"));
  EXPECT_THAT(r.generated_init_classes, IsEmpty());
  EXPECT_THAT(r.fix_targets, IsEmpty());
}

TEST(ClassFields, InheritedConstructorFields) {
  const char* text =
      "from dataclasses import dataclass\n"
      "from other import Imported\n"
      "@dataclass\n"
      "class B:\n"
      "    x: int = 1\n"
      "@dataclass\n"
      "class C(B):\n"
      "    y: int = 2\n"
      "    x: int = 5\n"
      "class Mixin:\n"
      "    pass\n"
      "@dataclass\n"
      "class D(B, Mixin):\n"
      "    z: int = 3\n"
      "@dataclass\n"
      "class E(Imported):\n"
      "    w: int = 4\n";
  FileCheckResult r = check(text, fixing());
  // D's bases leave its constructor's parameters unknown; E's imported base
  // may define a constructor of its own, so its default stays.
  EXPECT_THAT(targets(r), ElementsAre("B (dataclass constructor) [x] {x=1}",
                                      "C (dataclass constructor) [x,y] {y=2,x=5}",
                                      "D (dataclass constructor) [z] {z=3} not rewritable"));
  EXPECT_THAT(generated(r), ElementsAre("B", "C", "D", "E"));
  EXPECT_EQ(shown(r).back(), "17:14 BRV001 dataclass field `w` has a default");
}

TEST(ClassFields, KeptDefaultOfABaseKeepsTheSubclassDefaults) {
  const char* text =
      "from dataclasses import dataclass\n"
      "@dataclass\n"
      "class B:\n"
      "    x: int = 1  # noqa\n"
      "@dataclass\n"
      "class C(B):\n"
      "    y: int = 2\n";
  EXPECT_THAT(shown(check(text, fixing())), ElementsAre("7:14 BRV001 dataclass field `y` has a default"));
}

TEST(ClassFields, NestedAndLocalClassQualifiedNames) {
  const char* text =
      "from dataclasses import dataclass\n"
      "class Outer:\n"
      "    @dataclass\n"
      "    class Inner:\n"
      "        x: int = 1\n"
      "def f():\n"
      "    @dataclass\n"
      "    class C:\n"
      "        y: int = 2\n";
  FileCheckResult r = check(text, fixing());
  EXPECT_THAT(generated(r), ElementsAre("Outer.Inner", "f.<locals>.C"));
  EXPECT_THAT(targets(r), ElementsAre("Outer.Inner (dataclass constructor) [x] {x=1}",
                                      "f.<locals>.C (dataclass constructor) [y] {y=2}"));
}

TEST(ClassFields, SuppressionOnTheClassLineCoversItsFields) {
  const char* text =
      "from dataclasses import dataclass\n"
      "@dataclass\n"
      "class C(  # noqa: BRV001\n"
      "    object,\n"
      "):\n"
      "    x: int = 1\n"
      "    def m(self, a=1): pass\n";
  EXPECT_THAT(shown(check(text)), ElementsAre("7:19 BRV001 parameter `a` of function `m` has a default [fix]"));
}

TEST(ClassFields, TypeCheckingBodiesHoldNoFields) {
  const char* text =
      "from typing import TYPE_CHECKING\n"
      "from dataclasses import dataclass\n"
      "@dataclass\n"
      "class C:\n"
      "    if TYPE_CHECKING:\n"
      "        x: int = 0\n";
  EXPECT_THAT(check(text).diagnostics, IsEmpty());
}

TEST(ClassFields, PrivateOnlyMode) {
  const char* text =
      "from dataclasses import dataclass\n"
      "@dataclass\n"
      "class Public:\n"
      "    x: int = 1\n"
      "    _y: int = 2\n"
      "@dataclass\n"
      "class _Private:\n"
      "    z: int = 3\n";
  CheckOptions options{.enforcement = settings::Enforcement::Private};
  EXPECT_THAT(shown(check(text, options)), ElementsAre("5:15 BRV001 dataclass field `_y` has a default [fix]",
                                                       "8:14 BRV001 dataclass field `z` has a default [fix]"));
  options.reexports.names = {"_Private"};
  EXPECT_THAT(shown(check(text, options)), ElementsAre("5:15 BRV001 dataclass field `_y` has a default [fix]"));
}

}  // namespace
}  // namespace brevant::detect
