// The scope collector and the scans beside it, on small modules.
#include "model/name_sets.h"

#include <gtest/gtest.h>

#include "model_test_util.h"

namespace brevant::model {
namespace {

using testing::join;
using testing::parse;

// Runs the name scans over small parsed Python modules and compares each resulting set as one line
// of sorted names. This helper feeds a body to the collector statement by statement and returns it
// before finish, so that declared, global and nonlocal names can still be seen apart from bound
// ones; what finish does to them has its own test. The remaining scans for deletions, assignment
// offsets, references and redefinitions add to a set or map owned by the caller, and are driven
// directly.
NameSets collect(python::List<python::Stmt> body, bool class_body = false) {
  NameSets names;
  names.class_body = class_body;
  for (const python::Stmt* stmt : body) names.visit_stmt(*stmt);
  return names;
}

struct CollectCase {
  const char* source;
  // Selects the set to compare, so one source can appear in several rows that look at different
  // sets.
  NameSet NameSets::*field;
  const char* expected;
};

TEST(NameSets, CollectorPerStatementKind) {
  // A name can land in several sets. After "x = 1" and "def x", x is bound, assigned and a
  // function, and also rebound because the second statement binds it again. A definition alone is
  // not an assignment: "async def f" and "class C" leave assigned empty, while imports with a name
  // do count. An annotation without a value only declares its name. For attribute targets just a
  // plain owner is recorded, so "self.x = 1" gives self but "a.b.c = 1" gives nothing.
  const CollectCase cases[] = {
      {R"py(import a.b.c
import a.b as c
from m import *
from m import n as o, p
)py",
       &NameSets::bound, "* a c o p"},
      {R"py(import a.b.c
import a.b as c
)py",
       &NameSets::assigned, "a c"},
      {R"py(x = 1
def x(): pass
)py",
       &NameSets::bound, "x"},
      {R"py(x = 1
def x(): pass
)py",
       &NameSets::rebound, "x"},
      {R"py(x = 1
def x(): pass
)py",
       &NameSets::functions, "x"},
      {R"py(x = 1
def x(): pass
)py",
       &NameSets::assigned, "x"},
      {R"py(async def f(): pass
class C: pass
)py",
       &NameSets::assigned, ""},
      {R"py(async def f(): pass
class C: pass
)py",
       &NameSets::classes, "C"},
      {R"py(a = 1
b = 2
a = 3
)py",
       &NameSets::rebound, "a"},
      {R"py(self.x = 1
a.b.c = 1
x[0] = 1
f().y = 2
)py",
       &NameSets::attribute_owners, "self"},
      {R"py(self.x = 1
a.b.c = 1
x[0] = 1
)py",
       &NameSets::bound, ""},
      {R"py(a, (b, [c, *d]) = t
e = f = 1
)py",
       &NameSets::bound, "a b c d e f"},
      {R"py(a += 1
b: int = 3
c: int
)py",
       &NameSets::bound, "a b"},
      {R"py(c: int
self.d: int
)py",
       &NameSets::declared, "c"},
      {"self.d: int\n", &NameSets::attribute_owners, ""},
      {R"py(for i, *j in x:
    k = 1
else:
    m = 2
)py",
       &NameSets::bound, "i j k m"},
      {R"py(async def f():
    async for q in x: pass
)py",
       &NameSets::bound, "f"},
      {R"py(with a as (b, c), d, e as f.g:
    pass
)py",
       &NameSets::bound, "b c"},
      {R"py(with a as (b, c), d, e as f.g:
    pass
)py",
       &NameSets::attribute_owners, "f"},
      {R"py(try:
    pass
except E as e:
    g = 1
except F:
    pass
)py",
       &NameSets::bound, "e g"},
      {R"py(try:
    pass
except* F as h:
    pass
)py",
       &NameSets::assigned, "h"},
      {R"py(global g, h
nonlocal n
)py",
       &NameSets::global, "g h"},
      {R"py(global g, h
nonlocal n
)py",
       &NameSets::nonlocal, "n"},
      {R"py(type X = int
del y
return z
)py",
       &NameSets::bound, ""},
      // Assignment expressions bind in the scope wherever they occur, except
      // inside a lambda body, a decorator or a definition's defaults.
      {"[y := 1 for z in range(3)]\n", &NameSets::bound, "y"},
      {"f(lambda a=(b := 1), *, k=(kk := 2): (c := 2))\n", &NameSets::bound, "b kk"},
      {R"py(@d(w := 1)
def f(p=(q := 2)) -> (r := 3): pass
)py",
       &NameSets::bound, "f"},
      {R"py(@d(w := 1)
class C(B, metaclass=(m := 1)): pass
)py",
       &NameSets::bound, "C"},
      {R"py(if (n := f()):
    pass
while (m := g()):
    pass
assert (o := 1)
)py",
       &NameSets::bound, "m n o"},
      {R"py(x = {(k := 1): (v := 2)}
print(f'{(s := 3)}')
)py",
       &NameSets::bound, "k s v x"},
      {R"py(match s:
    case {'k': v, **rest}: pass
    case [a, *others]: pass
    case Point(x=px) as p: pass
    case _: pass
    case [*_]: pass
    case (1 | 2) as q if (g := q): pass
)py",
       &NameSets::bound, "a g others p px q rest v"},
      {R"py(match s:
    case [a, *b]: pass
)py",
       &NameSets::assigned, "a b"},
      {R"py(match s:
    case [a]: pass
    case (a, 1): pass
)py",
       &NameSets::rebound, "a"},
  };
  for (const CollectCase& c : cases) {
    auto module = parse(c.source);
    NameSets names = collect(module.body);
    EXPECT_EQ(join(names.*c.field), c.expected) << c.source;
    // These two sets are not filled by visiting statements, whatever the source in the row.
    EXPECT_TRUE(names.aliases.empty() && names.custom_instances.empty());
  }
}

// In a class body a branch guarded by TYPE_CHECKING, plain or as an attribute of typing, adds no
// names, but its elif and else branches do. Only the bare test is recognised: "not TYPE_CHECKING"
// and "TYPE_CHECKING and x" are collected like other conditions. The name of an except clause is
// left out as well, since Python deletes it when the handler ends.
TEST(NameSets, ClassBodyRecords) {
  const CollectCase cases[] = {
      {R"py(if TYPE_CHECKING:
    import X
elif typing.TYPE_CHECKING:
    y = 1
elif c:
    z = 1
else:
    w = 1
)py",
       &NameSets::bound, "w z"},
      {R"py(if not TYPE_CHECKING:
    a = 1
if TYPE_CHECKING and x:
    b = 1
)py",
       &NameSets::bound, "a b"},
      {R"py(if (t := 1):
    pass
if TYPE_CHECKING:
    pass
else:
    if TYPE_CHECKING:
        u = 1
    v = 2
)py",
       &NameSets::bound, "t v"},
      {R"py(for i in x:
    if TYPE_CHECKING:
        j = 1
)py",
       &NameSets::bound, "i"},
      {R"py(try:
    pass
except E as e:
    f = 1
)py",
       &NameSets::bound, "f"},
  };
  for (const CollectCase& c : cases) {
    auto module = parse(c.source);
    // The second argument turns on the class-body rules.
    EXPECT_EQ(join(collect(module.body, true).*c.field), c.expected) << c.source;
  }
  // The same statements at module level bind everything.
  auto module = parse(
      R"py(if TYPE_CHECKING:
    import X
elif typing.TYPE_CHECKING:
    y = 1
try:
    pass
except E as e:
    pass
)py");
  EXPECT_EQ(join(collect(module.body).bound), "X e y");
}

TEST(NameSets, NestedNonlocalsRebindTheEnclosingScope) {
  auto module = parse(
      R"py(def outer():
    def inner():
        class K:
            def deeper():
                nonlocal y
        nonlocal z
)py");
  // Collecting starts inside outer, so inner is one of its statements and the nonlocal
  // declarations lie one and three scopes further down.
  const auto& outer = python::cast<python::FunctionDef>(*module.body[0]);
  NameSets names = collect(outer.body);
  EXPECT_EQ(join(names.bound), "inner");
  // The names y and z count as rebound and assigned in outer although no statement there binds
  // them, because nested code may change them at any time. The nonlocal set stays empty, as it
  // holds only what the scope itself declares.
  EXPECT_EQ(join(names.rebound), "y z");
  EXPECT_EQ(join(names.assigned), "y z");
  EXPECT_EQ(join(names.nonlocal), "");
}

// Traces each kind of name through finish: x is only annotated and moves from declared to bound; g
// and c are bound here but belong to other scopes, so they leave bound, functions and classes.
TEST(NameSets, FinishMovesDeclaredAndDropsGlobals) {
  auto module = parse(R"py(x: int
global g
g = 1
def g(): pass
nonlocal c
class c: pass
h = 2
)py");
  NameSets names = collect(module.body);
  EXPECT_EQ(join(names.bound), "c g h");
  // Finishing consumes the collector, which is why it is called on an rvalue; only the returned
  // sets are used afterwards.
  NameSets done = std::move(names).finish();
  EXPECT_TRUE(done.finished);
  EXPECT_EQ(join(done.bound), "h x");
  EXPECT_EQ(join(done.declared), "");
  EXPECT_EQ(join(done.functions), "");
  EXPECT_EQ(join(done.classes), "");
  // The global g stays in assigned and rebound after finish, so those sets may name things that
  // bound no longer has.
  EXPECT_EQ(join(done.assigned), "g h");
  EXPECT_EQ(join(done.rebound), "g");
}

TEST(NameSets, ParametersInDeclarationOrder) {
  auto module = parse("def f(a, /, b, *c, d, **e): pass\n");
  const auto& def = python::cast<python::FunctionDef>(*module.body[0]);
  NameSets names;
  // All five kinds of parameter count as bound and assigned. None is rebound, since each name
  // occurs once.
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
  // A bare annotation is not listed here, although finish moves such a name into bound.
  const ListCase bound_cases[] = {
      {"x: int\n", ""},
      {R"py(x: int
y = 1
)py",
       "y"},
      {R"py(global g
g = 1
h = 2
)py",
       "h"},
      {R"py(if c:
    import os
for i in x: pass
)py",
       "i os"},
  };
  for (const ListCase& c : bound_cases) {
    auto module = parse(c.source);
    EXPECT_EQ(join(bound_names(module.body)), c.expected) << c.source;
  }
  // Deletions are followed in order: "x = 1", "del x" leaves nothing, and a later "x = 2" brings x
  // back. A del inside an if may not run, so x stays. Deleting z.a removes an attribute and no
  // name.
  const ListCase class_cases[] = {
      {"x: int\n", ""},
      {R"py(x = 1
del x
)py",
       ""},
      {R"py(x = 1
del x
x = 2
)py",
       "x"},
      {R"py(x = 1
if c:
    del x
)py",
       "x"},
      {R"py(x = 1
y = 2
del (x, y), z.a
)py",
       ""},
      {R"py(global g
g = 1
h = 2
)py",
       "h"},
      {R"py(if TYPE_CHECKING:
    import X
else:
    Y = 1
)py",
       "Y"},
      {R"py(def f(self): pass
@property
def p(self): pass
)py",
       "f p"},
  };
  for (const ListCase& c : class_cases) {
    auto module = parse(c.source);
    EXPECT_EQ(join(class_body_names(module.body)), c.expected) << c.source;
  }
}

TEST(NameSets, DeletedNames) {
  // Only plain names count, also within nested tuples and lists, so e.f and g[0] add nothing. The
  // scan enters if, with and for blocks but not functions or classes, whose del statements act on
  // their own scopes; hence i and j are absent.
  auto module = parse(
      R"py(del a, (b, [c, d]), e.f, g[0]
if x:
    del h
def f():
    del i
class K:
    del j
with m:
    for n in o:
        del p
)py");
  NameSet deleted;
  // The set is passed to each call and accumulates over the statements.
  for (const python::Stmt* stmt : module.body) DeletedNames::visit_stmt(deleted, *stmt);
  EXPECT_EQ(join(deleted), "a b c d h p");
}

TEST(NameSets, AssignmentOffsets) {
  // The offset is that of the statement, not of the target, so a and b share 0 in the chained
  // assignment. Augmented and annotated assignments, loop targets and function bodies add no entry
  // for a, while the assignment in the if block does.
  auto module = parse(
      "a = b = 1\n"   // 0
      "a = 2\n"       // 10
      "a += 1\n"      // 16
      "a: int = 3\n"  // 23
      R"py(for a in x: pass
def f():
    a = 9
if c:
    (d, a) = 1, 2
)py");
  AssignmentOffsetMap offsets;
  for (const python::Stmt* stmt : module.body) AssignmentOffsets::visit_stmt(offsets, *stmt);
  // The tuple opens its statement and occurs once in the text, so searching for it gives the
  // statement's offset without counting characters.
  uint32_t nested = static_cast<uint32_t>(std::string_view(module.text).find("(d, a)"));
  const AssignmentOffsetMap expected = {{"a", {0, 10, nested}}, {"b", {0}}, {"d", {nested}}};
  EXPECT_EQ(offsets, expected);
}

TEST(NameSets, NameRefs) {
  auto module = parse("f(a, lambda b: c, [d for e in g if h], i.j, k[l], f'{m!r:{n}}', *o, p=q)\n");
  NameSet refs;
  NameRefs::visit_expr(refs, *python::cast<python::ExprStmt>(*module.body[0]).value);
  // The lambda parameter b, the attribute j and the keyword p are not references. The
  // comprehension target e is included, as are both names inside the f-string, m in the value and
  // n in its format specification.
  EXPECT_EQ(join(refs), "a c d e f g h i k l m n o q");

  auto def = parse("def f(a=x, /, b=y, *v: V, c: T = z, **k: U) -> R: pass\n");
  NameSet parameter_refs;
  // Defaults and annotations are visited, parameter names are not. The return annotation R belongs
  // to the function and not to its arguments, so it is missing too.
  NameRefs::visit_arguments(parameter_refs, *python::cast<python::FunctionDef>(*def.body[0]).args);
  EXPECT_EQ(join(parameter_refs), "T U V x y z");
}

TEST(NameSets, ModuleBoundNames) {
  // Imports at the top and in the if branches are left out, whereas the one in the for body is
  // listed. The handler name ex, the bare annotation x and the function's local are absent as
  // well.
  auto module = parse(
      R"py(import os
from m import n
if c:
    a = 1
elif d:
    import e
    b = 2
else:
    c2 = 3
try:
    t = 1
except E as ex:
    h = 1
else:
    el = 1
finally:
    fi = 1
for i in x:
    import inner
with w as v:
    pass
def f():
    local = 1
x: int
)py");
  NameSet out;
  collect_module_bound_names(module.body, out);
  EXPECT_EQ(join(out), "a b c2 el f fi h i inner t v");
}

TEST(NameSets, RedefinedFunctions) {
  // Definitions in different branches count as redefinitions even though only one may run, so f, h
  // and k are reported. The methods named g sit in separate classes and do not meet, nor do the z
  // in a case block and the z inside outer.
  auto module = parse(
      R"py(if c:
    def f(): pass
else:
    def f(): pass
class A:
    def g(): pass
class B:
    def g(): pass
def h(): pass
try:
    def h(): pass
except E:
    pass
for x in y:
    pass
else:
    def k(): pass
async def k(): pass
match s:
    case 1:
        def z(): pass
def outer():
    def z(): pass
)py");
  NameSet seen;
  NameSet redefined;
  // Both sets are filled by the call: a name enters seen at its first definition and redefined at
  // a later one.
  find_redefined_functions(module.body, seen, redefined);
  EXPECT_EQ(join(redefined), "f h k");
  EXPECT_EQ(join(seen), "f h k outer z");
}

TEST(NameSets, ExtractNamesIn) {
  NameSet names = {"a", "b", "c"};
  extract_names_in(names, NameSet{"b", "d"});
  EXPECT_EQ(join(names), "a c");
  // Passing one set as both arguments must empty it, so the removal may not depend on iterating a
  // set that it is changing.
  extract_names_in(names, names);
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace brevant::model
