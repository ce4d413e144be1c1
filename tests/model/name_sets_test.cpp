// The scope collector and the scans beside it, on small modules.
#include "model/name_sets.h"

#include <gtest/gtest.h>

#include "model_test_util.h"

namespace brevant::model {
namespace {

using testing::join;
using testing::parse;

NameSets collect(python::List<python::Stmt> body, bool class_body = false) {
  NameSets names;
  names.class_body = class_body;
  for (const python::Stmt* stmt : body) names.visit_stmt(*stmt);
  return names;
}

struct CollectCase {
  const char* source;
  NameSet NameSets::*field;
  const char* expected;
};

TEST(NameSets, CollectorPerStatementKind) {
  const CollectCase cases[] = {
      {"import a.b.c\nimport a.b as c\nfrom m import *\nfrom m import n as o, p\n", &NameSets::bound, "* a c o p"},
      {"import a.b.c\nimport a.b as c\n", &NameSets::assigned, "a c"},
      {"x = 1\ndef x(): pass\n", &NameSets::bound, "x"},
      {"x = 1\ndef x(): pass\n", &NameSets::rebound, "x"},
      {"x = 1\ndef x(): pass\n", &NameSets::functions, "x"},
      {"x = 1\ndef x(): pass\n", &NameSets::assigned, "x"},
      {"async def f(): pass\nclass C: pass\n", &NameSets::assigned, ""},
      {"async def f(): pass\nclass C: pass\n", &NameSets::classes, "C"},
      {"a = 1\nb = 2\na = 3\n", &NameSets::rebound, "a"},
      {"self.x = 1\na.b.c = 1\nx[0] = 1\nf().y = 2\n", &NameSets::attribute_owners, "self"},
      {"self.x = 1\na.b.c = 1\nx[0] = 1\n", &NameSets::bound, ""},
      {"a, (b, [c, *d]) = t\ne = f = 1\n", &NameSets::bound, "a b c d e f"},
      {"a += 1\nb: int = 3\nc: int\n", &NameSets::bound, "a b"},
      {"c: int\nself.d: int\n", &NameSets::declared, "c"},
      {"self.d: int\n", &NameSets::attribute_owners, ""},
      {"for i, *j in x:\n    k = 1\nelse:\n    m = 2\n", &NameSets::bound, "i j k m"},
      {"async def f():\n    async for q in x: pass\n", &NameSets::bound, "f"},
      {"with a as (b, c), d, e as f.g:\n    pass\n", &NameSets::bound, "b c"},
      {"with a as (b, c), d, e as f.g:\n    pass\n", &NameSets::attribute_owners, "f"},
      {"try:\n    pass\nexcept E as e:\n    g = 1\nexcept F:\n    pass\n", &NameSets::bound, "e g"},
      {"try:\n    pass\nexcept* F as h:\n    pass\n", &NameSets::assigned, "h"},
      {"global g, h\nnonlocal n\n", &NameSets::global, "g h"},
      {"global g, h\nnonlocal n\n", &NameSets::nonlocal, "n"},
      {"type X = int\ndel y\nreturn z\n", &NameSets::bound, ""},
      // Assignment expressions bind in the scope wherever they occur, except
      // inside a lambda body, a decorator or a definition's defaults.
      {"[y := 1 for z in range(3)]\n", &NameSets::bound, "y"},
      {"f(lambda a=(b := 1), *, k=(kk := 2): (c := 2))\n", &NameSets::bound, "b kk"},
      {"@d(w := 1)\ndef f(p=(q := 2)) -> (r := 3): pass\n", &NameSets::bound, "f"},
      {"@d(w := 1)\nclass C(B, metaclass=(m := 1)): pass\n", &NameSets::bound, "C"},
      {"if (n := f()):\n    pass\nwhile (m := g()):\n    pass\nassert (o := 1)\n", &NameSets::bound, "m n o"},
      {"x = {(k := 1): (v := 2)}\nprint(f'{(s := 3)}')\n", &NameSets::bound, "k s v x"},
      {"match s:\n    case {'k': v, **rest}: pass\n    case [a, *others]: pass\n"
       "    case Point(x=px) as p: pass\n    case _: pass\n    case [*_]: pass\n"
       "    case (1 | 2) as q if (g := q): pass\n",
       &NameSets::bound, "a g others p px q rest v"},
      {"match s:\n    case [a, *b]: pass\n", &NameSets::assigned, "a b"},
      {"match s:\n    case [a]: pass\n    case (a, 1): pass\n", &NameSets::rebound, "a"},
  };
  for (const CollectCase& c : cases) {
    auto module = parse(c.source);
    NameSets names = collect(module.body);
    EXPECT_EQ(join(names.*c.field), c.expected) << c.source;
    EXPECT_TRUE(names.aliases.empty() && names.custom_instances.empty());
  }
}

TEST(NameSets, ClassBodyRecords) {
  const CollectCase cases[] = {
      {"if TYPE_CHECKING:\n    import X\nelif typing.TYPE_CHECKING:\n    y = 1\nelif c:\n    z = 1\nelse:\n    w = 1\n",
       &NameSets::bound, "w z"},
      {"if not TYPE_CHECKING:\n    a = 1\nif TYPE_CHECKING and x:\n    b = 1\n", &NameSets::bound, "a b"},
      {"if (t := 1):\n    pass\nif TYPE_CHECKING:\n    pass\nelse:\n    if TYPE_CHECKING:\n        u = 1\n    v = 2\n",
       &NameSets::bound, "t v"},
      {"for i in x:\n    if TYPE_CHECKING:\n        j = 1\n", &NameSets::bound, "i"},
      {"try:\n    pass\nexcept E as e:\n    f = 1\n", &NameSets::bound, "f"},
  };
  for (const CollectCase& c : cases) {
    auto module = parse(c.source);
    EXPECT_EQ(join(collect(module.body, true).*c.field), c.expected) << c.source;
  }
  // The same statements at module level bind everything.
  auto module = parse(
      "if TYPE_CHECKING:\n    import X\nelif typing.TYPE_CHECKING:\n    y = 1\n"
      "try:\n    pass\nexcept E as e:\n    pass\n");
  EXPECT_EQ(join(collect(module.body).bound), "X e y");
}

TEST(NameSets, NestedNonlocalsRebindTheEnclosingScope) {
  auto module = parse(
      "def outer():\n"
      "    def inner():\n"
      "        class K:\n"
      "            def deeper():\n"
      "                nonlocal y\n"
      "        nonlocal z\n");
  const auto& outer = python::cast<python::FunctionDef>(*module.body[0]);
  NameSets names = collect(outer.body);
  EXPECT_EQ(join(names.bound), "inner");
  EXPECT_EQ(join(names.rebound), "y z");
  EXPECT_EQ(join(names.assigned), "y z");
  EXPECT_EQ(join(names.nonlocal), "");
}

TEST(NameSets, FinishMovesDeclaredAndDropsGlobals) {
  auto module = parse("x: int\nglobal g\ng = 1\ndef g(): pass\nnonlocal c\nclass c: pass\nh = 2\n");
  NameSets names = collect(module.body);
  EXPECT_EQ(join(names.bound), "c g h");
  NameSets done = std::move(names).finish();
  EXPECT_TRUE(done.finished);
  EXPECT_EQ(join(done.bound), "h x");
  EXPECT_EQ(join(done.declared), "");
  EXPECT_EQ(join(done.functions), "");
  EXPECT_EQ(join(done.classes), "");
  EXPECT_EQ(join(done.assigned), "g h");
  EXPECT_EQ(join(done.rebound), "g");
}

TEST(NameSets, ParametersInDeclarationOrder) {
  auto module = parse("def f(a, /, b, *c, d, **e): pass\n");
  const auto& def = python::cast<python::FunctionDef>(*module.body[0]);
  NameSets names;
  bind_parameter_names(names, *def.args);
  EXPECT_EQ(join(names.bound), "a b c d e");
  EXPECT_EQ(join(names.assigned), "a b c d e");
  EXPECT_EQ(join(names.rebound), "");
}

struct ListCase {
  const char* source;
  const char* expected;
};

TEST(NameSets, BoundNamesAndClassBodyNames) {
  const ListCase bound_cases[] = {
      {"x: int\n", ""},
      {"x: int\ny = 1\n", "y"},
      {"global g\ng = 1\nh = 2\n", "h"},
      {"if c:\n    import os\nfor i in x: pass\n", "i os"},
  };
  for (const ListCase& c : bound_cases) {
    auto module = parse(c.source);
    EXPECT_EQ(join(bound_names(module.body)), c.expected) << c.source;
  }
  const ListCase class_cases[] = {
      {"x: int\n", ""},
      {"x = 1\ndel x\n", ""},
      {"x = 1\ndel x\nx = 2\n", "x"},
      {"x = 1\nif c:\n    del x\n", "x"},
      {"x = 1\ny = 2\ndel (x, y), z.a\n", ""},
      {"global g\ng = 1\nh = 2\n", "h"},
      {"if TYPE_CHECKING:\n    import X\nelse:\n    Y = 1\n", "Y"},
      {"def f(self): pass\n@property\ndef p(self): pass\n", "f p"},
  };
  for (const ListCase& c : class_cases) {
    auto module = parse(c.source);
    EXPECT_EQ(join(class_body_names(module.body)), c.expected) << c.source;
  }
}

TEST(NameSets, DeletedNames) {
  auto module = parse(
      "del a, (b, [c, d]), e.f, g[0]\n"
      "if x:\n    del h\n"
      "def f():\n    del i\n"
      "class K:\n    del j\n"
      "with m:\n    for n in o:\n        del p\n");
  NameSet deleted;
  for (const python::Stmt* stmt : module.body) DeletedNames::visit_stmt(deleted, *stmt);
  EXPECT_EQ(join(deleted), "a b c d h p");
}

TEST(NameSets, AssignmentOffsets) {
  auto module = parse(
      "a = b = 1\n"   // 0
      "a = 2\n"       // 10
      "a += 1\n"      // 16
      "a: int = 3\n"  // 23
      "for a in x: pass\n"
      "def f():\n    a = 9\n"
      "if c:\n    (d, a) = 1, 2\n");
  AssignmentOffsetMap offsets;
  for (const python::Stmt* stmt : module.body) AssignmentOffsets::visit_stmt(offsets, *stmt);
  uint32_t nested = static_cast<uint32_t>(std::string_view(module.text).find("(d, a)"));
  const AssignmentOffsetMap expected = {{"a", {0, 10, nested}}, {"b", {0}}, {"d", {nested}}};
  EXPECT_EQ(offsets, expected);
}

TEST(NameSets, NameRefs) {
  auto module = parse("f(a, lambda b: c, [d for e in g if h], i.j, k[l], f'{m!r:{n}}', *o, p=q)\n");
  NameSet refs;
  NameRefs::visit_expr(refs, *python::cast<python::ExprStmt>(*module.body[0]).value);
  EXPECT_EQ(join(refs), "a c d e f g h i k l m n o q");

  auto def = parse("def f(a=x, /, b=y, *v: V, c: T = z, **k: U) -> R: pass\n");
  NameSet parameter_refs;
  NameRefs::visit_arguments(parameter_refs, *python::cast<python::FunctionDef>(*def.body[0]).args);
  EXPECT_EQ(join(parameter_refs), "T U V x y z");
}

TEST(NameSets, ModuleBoundNames) {
  auto module = parse(
      "import os\nfrom m import n\n"
      "if c:\n    a = 1\nelif d:\n    import e\n    b = 2\nelse:\n    c2 = 3\n"
      "try:\n    t = 1\nexcept E as ex:\n    h = 1\nelse:\n    el = 1\nfinally:\n    fi = 1\n"
      "for i in x:\n    import inner\n"
      "with w as v:\n    pass\n"
      "def f():\n    local = 1\n"
      "x: int\n");
  NameSet out;
  collect_module_bound_names(module.body, out);
  EXPECT_EQ(join(out), "a b c2 el f fi h i inner t v");
}

TEST(NameSets, RedefinedFunctions) {
  auto module = parse(
      "if c:\n    def f(): pass\nelse:\n    def f(): pass\n"
      "class A:\n    def g(): pass\nclass B:\n    def g(): pass\n"
      "def h(): pass\ntry:\n    def h(): pass\nexcept E:\n    pass\n"
      "for x in y:\n    pass\nelse:\n    def k(): pass\nasync def k(): pass\n"
      "match s:\n    case 1:\n        def z(): pass\n"
      "def outer():\n    def z(): pass\n");
  NameSet seen;
  NameSet redefined;
  find_redefined_functions(module.body, seen, redefined);
  EXPECT_EQ(join(redefined), "f h k");
  EXPECT_EQ(join(seen), "f h k outer z");
}

TEST(NameSets, ExtractNamesIn) {
  NameSet names = {"a", "b", "c"};
  extract_names_in(names, NameSet{"b", "d"});
  EXPECT_EQ(join(names), "a c");
  extract_names_in(names, names);
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace brevant::model
