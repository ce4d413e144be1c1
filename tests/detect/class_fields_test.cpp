// Class fields of dataclasses and field-base classes, end to end through the
// per-file check: what is reported, which defaults keep their fix, and the
// constructor records handed to the fixer.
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

// Tests that read fix_targets or generated_init_classes pass these options. Fields not named here
// keep their CheckOptions defaults, so enforcement stays All, the path is /proj/mod.py and
// pydantic.BaseModel is the field base.
CheckOptions fixing() { return CheckOptions{.fixing = true}; }

// Renders a target as "qualname (kind) [positional names] {name=literal,...}", with " not
// rewritable" at the end where that applies. The kind is a variant, so at most one of the four
// tests below matches; another alternative would leave the kind empty and show as "()".
std::string describe(const model::FixTarget& t) {
  std::string kind;
  if (std::holds_alternative<model::FunctionTarget>(t.kind)) kind = "function";
  if (const auto* m = std::get_if<model::MethodTarget>(&t.kind)) kind = fmt::format("method of {}", m->class_qualname);
  if (std::holds_alternative<model::ConstructorTarget>(t.kind)) kind = "constructor";
  if (std::holds_alternative<model::DataclassConstructorTarget>(t.kind)) kind = "dataclass constructor";
  std::vector<std::string> removed;
  // A removed default without literal text shows as "?", so a lost literal makes the string
  // comparison fail instead of dereferencing an empty optional.
  for (const model::RemovedDefault& r : t.removed_defaults)
    removed.push_back(fmt::format("{}={}", r.name, r.literal_text.value_or("?")));
  // In a fmt string "{{" and "}}" print single braces, so "{{{}}}" is a literal pair of braces
  // around the joined defaults, as in {a=1,b=[]}.
  return fmt::format("{} ({}) [{}] {{{}}}{}", t.qualname, kind, fmt::join(t.positional_names, ","),
                     fmt::join(removed, ","), t.rewritable ? "" : " not rewritable");
}

// The order of the result is kept, so an ElementsAre on these strings also checks the order in
// which the targets were recorded.
std::vector<std::string> targets(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::FixTarget& t : r.fix_targets) out.push_back(describe(t));
  return out;
}

// Classes listed here need not have a fix target: a class can generate its constructor and still
// keep every default.
std::vector<std::string> generated(const FileCheckResult& r) {
  std::vector<std::string> out;
  for (const model::GeneratedInitClass& g : r.generated_init_classes) out.push_back(g.qualname);
  return out;
}

TEST(ClassFields, DataclassDefaultsAndFactoriesAreReportedWithConstructorRecords) {
  const char* text =
      R"py(from dataclasses import dataclass, field
@dataclass
class C:
    a: int = 1
    b: list = field(default_factory=list)
    c: int = field(default=(2), init=True)
)py";
  FileCheckResult r = check(text, fixing());
  // The column is that of the value and not of the field name: in "    a: int = 1" the name stands
  // at column 5 and the 1 at column 14. For a field() call it is the start of the call, also when
  // the default is one of its arguments.
  EXPECT_THAT(shown(r), ElementsAre("4:14 BRV001 dataclass field `a` has a default [fix]",
                                    "5:15 BRV001 dataclass field `b` has a default factory [fix]",
                                    "6:14 BRV001 dataclass field `c` has a default [fix]"));
  // For a plain value the blanks and the equals sign go with it, so "a: int = 1" becomes "a: int"
  // with nothing trailing before the line break.
  EXPECT_THAT(apply_fix(text, r.diagnostics[0]), ::testing::HasSubstr("\n    a: int\n    b:"));
  // For a factory just the argument goes. The field() call stays, because it is still a valid
  // field without a default.
  EXPECT_THAT(apply_fix(text, r.diagnostics[1]), ::testing::HasSubstr("b: list = field()\n"));
  EXPECT_THAT(generated(r), ElementsAre("C"));
  // The literals are what a rewritten call would have to pass: the factory `list` becomes [], and
  // (2) loses its parentheses. The class has one record for its three fields.
  EXPECT_THAT(targets(r), ElementsAre("C (dataclass constructor) [a,b,c] {a=1,b=[],c=2}"));
}

// Each case applies the one fix and compares the whole source, so a stray comma, blank or
// parenthesis makes it fail.
TEST(ClassFields, RemovalRangesLeaveWellFormedSource) {
  struct Case {
    const char* field;
    const char* after;
  };
  // The comma to delete depends on where the argument stands. A first argument takes the comma
  // after it, a last one the comma before it, and a lone one its trailing comma, which leaves
  // field(). A default passed by position is treated like default=. Parentheses around the value
  // go with it, while those around the annotation stay.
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
    std::string text = fmt::format(R"py(import dataclasses
from dataclasses import field
@dataclasses.dataclass
class C:
    {}
)py",
                                   c.field);
    FileCheckResult r = check(text);
    // These are fatal checks because the following lines index diagnostics[0] and read its fix;
    // the streamed field text tells which case stopped the loop.
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.field;
    ASSERT_TRUE(r.diagnostics[0].fix.has_value()) << c.field;
    EXPECT_EQ(apply_fix(text, r.diagnostics[0]), fmt::format(R"py(import dataclasses
from dataclasses import field
@dataclasses.dataclass
class C:
    {}
)py",
                                                             c.after))
        << c.field;
  }
}

// Nothing but `h` may be reported. ClassVar is recognised directly, inside a string annotation and
// through the alias CV; MISSING means no default, both as the value and as the argument of
// field(); and `_: KW_ONLY` is a marker. The annotation of `h` is a string within a string: one
// level is unwrapped, what remains is still a string and not a ClassVar, so `h` counts as a field.
TEST(ClassFields, WhatIsNoFieldOrNoDefault) {
  const char* text =
      R"py(import dataclasses
from dataclasses import dataclass, field, MISSING, KW_ONLY
from typing import ClassVar
from typing import ClassVar as CV
@dataclass
class C:
    a: ClassVar[int] = 0
    b: 'ClassVar[int]' = 0
    c: CV[int] = 0
    d: int = dataclasses.MISSING
    e: int = field(default=MISSING)
    f: int = field()
    g: int
    _: KW_ONLY
    h: "'ClassVar[int]'" = 0
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("15:28 BRV001 dataclass field `h` has a default [fix]"));
}

// Underscore names and PrivateAttr values are not fields of a model, and an ellipsis in Field, by
// position or as default=, marks a required field, so neither is reported. An alias of None
// renames nothing, which is why `u` still gets its fix.
TEST(ClassFields, PydanticModelFields) {
  const char* text =
      R"py(from pydantic import BaseModel, Field, PrivateAttr
class M(BaseModel):
    x: int = 0
    _cache: int = 0
    y: int = PrivateAttr(default=0)
    t: int = Field(None)
    u: int = Field(alias=None, default=2)
    z: int = Field(default=1, alias='Z')
    r: int = Field(...)
    s: int = Field(default=...)
    v: int = Field(3)
)py";
  FileCheckResult r = check(text, fixing());
  // z renames the field, so its default stays, and so do those of the
  // positional fields after it.
  EXPECT_THAT(
      shown(r),
      ElementsAre("3:14 BRV001 class field `x` has a default [fix]", "6:14 BRV001 class field `t` has a default [fix]",
                  "7:14 BRV001 class field `u` has a default [fix]", "8:14 BRV001 class field `z` has a default",
                  "11:14 BRV001 class field `v` has a default"));
  EXPECT_THAT(apply_fix(text, r.diagnostics[2]), ::testing::HasSubstr("u: int = Field(alias=None)\n"));
  // The brackets hold the positional fields whether or not they have a default, so the required r
  // and s and the kept z and v are there. The braces hold the removed defaults only. `_cache` and
  // `y` are in neither.
  EXPECT_THAT(targets(r), ElementsAre("M (dataclass constructor) [x,t,u,z,r,s,v] {x=0,t=None,u=2}"));
}

// Base matches the configured class through its dotted name, and Derived matches through Base,
// which is defined in the same module. Plain has no such base, so its assignment is an ordinary
// class attribute and is not reported.
TEST(ClassFields, ConfiguredFieldBaseClassesAndDerivedClasses) {
  const char* text =
      R"py(import orm
class Base(orm.Model):
    a: int = 1
class Derived(Base):
    b: int = 2
class Plain:
    c: int = 3
)py";
  CheckOptions options;
  // This replaces the default pair rather than adding to it, so pydantic.BaseModel is no field
  // base in this test. The first set holds the dotted name, the second its last part.
  options.field_base_classes = settings::FieldBaseClasses{{"orm.Model"}, {"Model"}};
  EXPECT_THAT(shown(check(text, options)), ElementsAre("3:14 BRV001 class field `a` has a default [fix]",
                                                       "5:14 BRV001 class field `b` has a default [fix]"));
}

// What counts is what the name is bound to where the class stands. An unbound BaseModel is
// accepted by its bare name, even when subscripted, but a module-level rebinding, a function
// parameter or a local class of that name hides it. A base class given as metaclass= is no base at
// all.
TEST(ClassFields, FieldBaseRecognition) {
  struct Case {
    const char* text;
    bool field_base;
  };
  const Case cases[] = {
      {R"py(from pydantic import BaseModel
class M(BaseModel):
    x: int = 0
)py",
       true},
      {R"py(from pydantic import BaseModel as BM
class M(BM):
    x: int = 0
)py",
       true},
      {R"py(import pydantic
class M(pydantic.BaseModel):
    x: int = 0
)py",
       true},
      {R"py(class M(BaseModel[int]):
    x: int = 0
)py",
       true},
      {R"py(from pydantic import BaseModel
BaseModel = object
class M(BaseModel):
    x: int = 0
)py",
       false},
      {R"py(def f(BaseModel):
    class M(BaseModel):
        x: int = 0
)py",
       false},
      {R"py(class BaseModel:
    pass
class M(BaseModel):
    x: int = 0
)py",
       false},
      {R"py(from pydantic import BaseModel
class M(Base, metaclass=BaseModel):
    x: int = 0
)py",
       false},
  };
  // Each snippet holds a single default, so one diagnostic means the class was taken as a field
  // class and zero that it was not.
  for (const Case& c : cases) EXPECT_EQ(check(c.text).diagnostics.size(), c.field_base ? 1u : 0u) << c.text;
}

// The same spelling can go either way: `@dataclasses.dataclass` counts after `import dataclasses`
// but not after `import attrs as dataclasses`, because the import decides and not the text of the
// decorator.
TEST(ClassFields, DecoratorRecognition) {
  struct Case {
    const char* header;
    bool dataclass;
  };
  const Case cases[] = {
      {"@dataclass\n", true},  // unbound name: taken at its word
      {R"py(import dataclasses
@dataclasses.dataclass
)py",
       true},
      {R"py(import dataclasses as dc
@dc.dataclass(frozen=True)
)py",
       true},
      {R"py(from dataclasses import dataclass as dc
@dc
)py",
       true},
      {"@my.pkg.dataclass\n", false},  // not on a plain module name
      {R"py(dataclass = make
@dataclass
)py",
       false},  // bound, not from dataclasses
      {R"py(import attrs as dataclasses
@dataclasses.dataclass
)py",
       false},
  };
  for (const Case& c : cases) {
    // The header goes directly before the class statement, so each one must end with a line break.
    std::string text = fmt::format("{}class C:\n    x: int = 1\n", c.header);
    EXPECT_EQ(check(text).diagnostics.size(), c.dataclass ? 1u : 0u) << c.header;
  }
}

// Python refuses a positional parameter without a default after one that has a default. Once one
// positional field keeps its default, removing that of a later one would make the class fail when
// it is defined. Keyword-only parameters have no such order.
TEST(ClassFields, KeywordOnlyFieldsAndKeptDefaults) {
  // a is suppressed, so the later positional b keeps its default; the
  // keyword-only fields after KW_ONLY keep their fixes.
  const char* text =
      R"py(from dataclasses import dataclass, field, KW_ONLY
@dataclass
class C:
    a: int = 1  # noqa: BRV001
    b: int = 2
    _: KW_ONLY
    c: int = 3
    d: int = field(default=4, kw_only=False)
)py";
  FileCheckResult r = check(text, fixing());
  // `d` stands after the KW_ONLY marker, but kw_only=False makes it positional again. It therefore
  // comes after the kept `a` and `b` and must keep its default too.
  EXPECT_THAT(shown(r), ElementsAre("5:14 BRV001 dataclass field `b` has a default",
                                    "7:14 BRV001 dataclass field `c` has a default [fix]",
                                    "8:14 BRV001 dataclass field `d` has a default"));
  // `c` is missing from the brackets because it cannot be passed by position, yet it is the one
  // default removed.
  EXPECT_THAT(targets(r), ElementsAre("C (dataclass constructor) [a,b,d] {c=3}"));

  // With kw_only=True on the decorator no field is positional, so the suppressed `a` does not hold
  // back the fix of `b`.
  const char* kw_only =
      R"py(from dataclasses import dataclass
@dataclass(kw_only=True)
class C:
    a: int = 1  # noqa
    b: int = 2
)py";
  EXPECT_THAT(shown(check(kw_only, fixing())), ElementsAre("5:14 BRV001 dataclass field `b` has a default [fix]"));
}

// An InitVar default is reported but not removed. `a` stands before it and may lose its default,
// since a required parameter can precede an optional one; `c` comes after it and may not.
TEST(ClassFields, InitOnlyFieldKeepsItsDefaultAndTheLaterPositionalOnes) {
  const char* text =
      R"py(from dataclasses import dataclass, InitVar
@dataclass
class C:
    a: int = 1
    b: InitVar[int] = 2
    c: int = 3
)py";
  EXPECT_THAT(shown(check(text, fixing())), ElementsAre("4:14 BRV001 dataclass field `a` has a default [fix]",
                                                        "5:23 BRV001 dataclass field `b` has a default",
                                                        "6:14 BRV001 dataclass field `c` has a default"));
  // An InitVar imported from another module is not the one of dataclasses, so `b` is an ordinary
  // field here and gets its fix.
  const char* other =
      R"py(from dataclasses import dataclass
from mylib import InitVar
@dataclass
class C:
    b: InitVar[int] = 2
)py";
  EXPECT_THAT(shown(check(other, fixing())), ElementsAre("5:23 BRV001 dataclass field `b` has a default [fix]"));
}

// Every case expects exactly one diagnostic, and that diagnostic must carry no fix.
TEST(ClassFields, DefaultsThatKeepTheirFix) {
  struct Case {
    const char* body;
    const char* why;
  };
  // With init=False the constructor has no such parameter, so no call could supply the value.
  // Unpacked options may contain settings that cannot be read here. After `x = 1` the dataclass
  // takes 1 as the default, so deleting the 0 would not remove it, and `del x` would fail at run
  // time if the assignment before it were gone. A conditional field may not exist at all.
  const Case cases[] = {
      {"    x: int = field(init=False, default=0)\n", "init=False"},
      {"    x: int = field(default=0, **opts)\n", "options unpacked"},
      {"    x: int = 0\n    x = 1\n", "reassigned later"},
      {R"py(    x: int = 0
    del x
)py",
       "deleted later"},
      {R"py(    if flag:
        x: int = 0
)py",
       "conditional"},
      {"    x: InitVar[int] = 0\n", "init-only field"},
      {"    x: dataclasses.InitVar[int] = 0\n", "init-only field through the module"},
      {"    x: 'InitVar[int]' = 0\n", "init-only field in a string"},
  };
  for (const Case& c : cases) {
    std::string text = fmt::format(R"py(import dataclasses
from dataclasses import dataclass, field, InitVar
@dataclass
class C:
{})py",
                                   c.body);
    FileCheckResult r = check(text, fixing());
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.why;
    EXPECT_FALSE(r.diagnostics[0].fix.has_value()) << c.why;
  }
  // A class in a try body is reported without a fix even though its field and decorator are plain.
  const char* in_try =
      R"py(from dataclasses import dataclass
try:
    @dataclass
    class C:
        x: int = 0
except ImportError:
    pass
)py";
  EXPECT_THAT(shown(check(in_try, fixing())), ElementsAre("5:18 BRV001 dataclass field `x` has a default"));
  // The suffix of the path is what makes the snippet a stub file. There `...` is reported as a
  // default, unlike the ellipsis in a pydantic Field call, but it gets no fix.
  CheckOptions stub = fixing();
  stub.path = "/proj/mod.pyi";
  EXPECT_THAT(shown(check(R"py(from dataclasses import dataclass
@dataclass
class C:
    x: int = ...
)py",
                          stub)),
              ElementsAre("4:14 BRV001 dataclass field `x` has a default"));
}

// Without a generated constructor the defaults are class attributes that no
// rewritten call can replace, so they are reported without a fix.
TEST(ClassFields, NoGeneratedConstructorNoFix) {
  // The two classes lack a generated constructor for different reasons: A turns it off in the
  // decorator, and B defines its own __init__, which dataclass does not overwrite.
  const char* text =
      R"py(from dataclasses import dataclass
@dataclass(init=False)
class A:
    x: int = 1
@dataclass
class B:
    y: int = 2
    def __init__(self): pass
)py";
  FileCheckResult r = check(text, fixing());
  EXPECT_THAT(shown(r), ElementsAre("4:14 BRV001 dataclass field `x` has a default",
                                    "7:14 BRV001 dataclass field `y` has a default"));
  EXPECT_THAT(r.generated_init_classes, IsEmpty());
  EXPECT_THAT(r.fix_targets, IsEmpty());
}

// The target of C lists x before y although its body declares y first: a redeclared field keeps
// the place it has in the base. The removed defaults follow the order of C's own body instead,
// hence {y=2,x=5}.
TEST(ClassFields, InheritedConstructorFields) {
  const char* text =
      R"py(from dataclasses import dataclass
from other import Imported
@dataclass
class B:
    x: int = 1
@dataclass
class C(B):
    y: int = 2
    x: int = 5
class Mixin:
    pass
@dataclass
class D(B, Mixin):
    z: int = 3
@dataclass
class E(Imported):
    w: int = 4
)py";
  FileCheckResult r = check(text, fixing());
  // D's bases leave its constructor's parameters unknown; E's imported base
  // may define a constructor of its own, so its default stays.
  EXPECT_THAT(targets(r),
              ElementsAre("B (dataclass constructor) [x] {x=1}", "C (dataclass constructor) [x,y] {y=2,x=5}",
                          "D (dataclass constructor) [z] {z=3} not rewritable"));
  // E is listed here but has no fix target: as a dataclass it generates a constructor, but none of
  // its defaults was removed.
  EXPECT_THAT(generated(r), ElementsAre("B", "C", "D", "E"));
  EXPECT_EQ(shown(r).back(), "17:14 BRV001 dataclass field `w` has a default");
}

// The constructor of C takes x and then y. As x keeps its default through the noqa, a y without
// one would be an invalid signature, although the two fields stand in different classes.
TEST(ClassFields, KeptDefaultOfABaseKeepsTheSubclassDefaults) {
  const char* text =
      R"py(from dataclasses import dataclass
@dataclass
class B:
    x: int = 1  # noqa
@dataclass
class C(B):
    y: int = 2
)py";
  EXPECT_THAT(shown(check(text, fixing())), ElementsAre("7:14 BRV001 dataclass field `y` has a default"));
}

TEST(ClassFields, BasesThatMayKeepADefaultKeepTheSubclassDefaults) {
  // A public field is not enforced in private-only mode: its default stays.
  const char* kept_public =
      R"py(from dataclasses import dataclass
@dataclass
class B:
    x: int = 1
    _w: int = 0
@dataclass
class C(B):
    _y: int = 2
)py";
  // `x` is public and therefore not reported in this mode, but it still stands before `_w` in B
  // and before `_y` in the constructor of C, so both are reported without a fix.
  CheckOptions options{.enforcement = settings::Enforcement::Private, .fixing = true};
  EXPECT_THAT(shown(check(kept_public, options)), ElementsAre("5:15 BRV001 dataclass field `_w` has a default",
                                                              "8:15 BRV001 dataclass field `_y` has a default"));
  // An imported base, under another name: its fields are not known here.
  const char* imported_alias =
      R"py(from dataclasses import dataclass
from base import Base
Parent = Base
@dataclass
class C(Parent):
    y: int = 2
)py";
  // The assignment `Parent = Base` is followed back to the import. Parent is not treated as an
  // unrelated local name, because the imported class may hold fields with kept defaults.
  EXPECT_THAT(shown(check(imported_alias, fixing())), ElementsAre("6:14 BRV001 dataclass field `y` has a default"));
}

// The names follow Python's __qualname__: a class adds just a dot, while a function adds
// ".<locals>" before what is defined in it.
TEST(ClassFields, NestedAndLocalClassQualifiedNames) {
  const char* text =
      R"py(from dataclasses import dataclass
class Outer:
    @dataclass
    class Inner:
        x: int = 1
def f():
    @dataclass
    class C:
        y: int = 2
)py";
  FileCheckResult r = check(text, fixing());
  EXPECT_THAT(generated(r), ElementsAre("Outer.Inner", "f.<locals>.C"));
  EXPECT_THAT(targets(r), ElementsAre("Outer.Inner (dataclass constructor) [x] {x=1}",
                                      "f.<locals>.C (dataclass constructor) [y] {y=2}"));
}

TEST(ClassFields, SuppressionOnTheClassLineCoversItsFields) {
  const char* text =
      R"py(from dataclasses import dataclass
@dataclass
class C(  # noqa: BRV001
    object,
):
    x: int = 1
    def m(self, a=1): pass
)py";
  EXPECT_THAT(shown(check(text)), ElementsAre("7:19 BRV001 parameter `a` of function `m` has a default [fix]"));
}

// TYPE_CHECKING is false at run time, so the annotated name never becomes a field and its default
// never reaches a constructor.
TEST(ClassFields, TypeCheckingBodiesHoldNoFields) {
  const char* text =
      R"py(from typing import TYPE_CHECKING
from dataclasses import dataclass
@dataclass
class C:
    if TYPE_CHECKING:
        x: int = 0
)py";
  EXPECT_THAT(check(text).diagnostics, IsEmpty());
}

// A field is enforced here if its own name or its class is private: `_y` counts by its name, and
// `z` by the name of _Private.
TEST(ClassFields, PrivateOnlyMode) {
  const char* text =
      R"py(from dataclasses import dataclass
@dataclass
class Public:
    x: int = 1
    _y: int = 2
@dataclass
class _Private:
    z: int = 3
)py";
  CheckOptions options{.enforcement = settings::Enforcement::Private};
  // `x` keeps its default, so `_y` after it must keep its own.
  EXPECT_THAT(shown(check(text, options)), ElementsAre("5:15 BRV001 dataclass field `_y` has a default",
                                                       "8:14 BRV001 dataclass field `z` has a default [fix]"));
  // A re-exported class counts as public despite its underscore, so the public name `z` is no
  // longer enforced.
  options.reexports.names = {"_Private"};
  EXPECT_THAT(shown(check(text, options)), ElementsAre("5:15 BRV001 dataclass field `_y` has a default"));
}

}  // namespace
}  // namespace brevant::detect
