// The bindings walk on small module trees: imports resolved to checked files,
// assignments, branch merges, and the nested scopes of functions.
#include "model/bindings.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_util.h"
#include "temp_tree.h"

namespace brevant::model {
namespace {

namespace fs = std::filesystem;
using testing::PythonPathGuard;
using testing::TempTree;

// "key=M:file" (module), "key=m:file:name" (member), "key=L" (local), by key.
std::string render(const Bindings& bindings, const TempTree& tree) {
  std::string out;
  for (const auto& [key, binding] : bindings) {
    if (!out.empty()) out += ' ';
    out += key + "=";
    // as_module and as_member return null for a binding of another kind, so whatever passes both
    // tests is a local one.
    if (const Binding::Module* module = binding.as_module()) {
      out += "M:" + tree.relative(module->path);
    } else if (const Binding::Member* member = binding.as_member()) {
      out += "m:" + tree.relative(member->path) + ":" + member->name;
    } else {
      out += "L";
    }
  }
  return out;
}

// The importer comes last and has a default, so a case names it only when the place of the
// importing file matters.
struct BindingsCase {
  const char* label;
  std::vector<std::pair<const char*, const char*>> files;  // besides main.py; "!name" is not checked
  const char* main;                                        // the source of main.py
  // Written in the form that render gives. An empty string means that no name is left bound, which
  // is how the cases show that an entry was erased.
  const char* expected;
  // Relative imports start from the directory of this file. With pkg/x.py, `from . import sub`
  // looks in pkg.
  const char* importer = "main.py";
};

class CollectBindings : public ::testing::TestWithParam<BindingsCase> {};

// Runs the walk three times on one parsed tree: once without a cache, then twice with a shared
// one. Each run starts from empty bindings, so the three results must be equal.
TEST_P(CollectBindings, Binds) {
  const BindingsCase& c = GetParam();
  TempTree tree;
  for (const auto& [name, text] : c.files) {
    std::string_view file = name;
    // For "!a/__init__.py" the file a/__init__.py is written to disk but left out of the checked
    // set. This lets a case tell a file that exists from one that an import may resolve to.
    bool checked = !file.starts_with('!');
    tree.write(checked ? file : file.substr(1), text, checked);
  }
  fs::path main = tree.write(c.importer, c.main);
  // The guard needs a name: an unnamed temporary would end at the semicolon, before the walks
  // below resolve their imports.
  PythonPathGuard unset(std::nullopt);
  auto module = testing::parse(c.main);
  Bindings bindings;
  collect_bindings(module.body, main, tree.checked(), bindings);
  EXPECT_EQ(render(bindings, tree), c.expected) << c.main;
  // A fix run's cache must not change an answer, also when asked twice.
  ImportCache cache;
  // The first round fills the cache and the second reads from it. `cached` is declared inside the
  // loop so that nothing from the first round can hide a wrong answer in the second.
  for (int round = 0; round < 2; ++round) {
    Bindings cached;
    collect_bindings(module.body, main, tree.checked(), cached, &cache);
    EXPECT_EQ(render(cached, tree), c.expected) << "with the cache, round " << round << ": " << c.main;
  }
}

// Binds f and g but neither x nor `nothing`, the names some cases ask for. Those cases show that a
// member binding is made without proof that the module defines the name.
const std::pair<const char*, const char*> kM{"m.py", R"py(def f(): pass
g = 1
)py"};
// A second module with its own f, so that branches can disagree about the same name.
const std::pair<const char*, const char*> kN{"n.py", "def f(): pass\n"};

// Later statements act on the bindings that earlier ones left. In call_and_tuple_erase x is first
// m.f, then the call result erases it, and the tuple assignment erases y and m, so nothing
// remains. In always_true_elif_ends_the_chain the two reachable clauses agree on m's f, and the
// else with n's f does not count because `elif 1` is always taken. In match_later_case_wins no
// such agreement is asked for: the second case overwrites the first. kM and kN are copied into the
// vectors here, so they must be defined above the table.
const BindingsCase kCases[] = {
    // Imports.
    {"dotted_import_binds_top_package",
     {{"a/__init__.py", ""}, {"a/b.py", ""}},
     "import a.b\n",
     "a=M:a/__init__.py a.b=M:a/b.py"},
    {"dotted_import_without_checked_init",
     {{"!a/__init__.py", ""}, {"a/b.py", ""}, kM},
     R"py(import m
a = m.x
import a.b
)py",
     "a=m:m.py:x a.b=M:a/b.py m=M:m.py"},
    {"deep_dotted_import_climbs_to_top",
     {{"a/__init__.py", ""}, {"!a/b/__init__.py", ""}, {"a/b/c/__init__.py", ""}},
     "import a.b.c\n",
     "a=M:a/__init__.py a.b.c=M:a/b/c/__init__.py"},
    {"import_as_binds_only_the_alias", {{"a/__init__.py", ""}, {"a/b.py", ""}}, "import a.b as x\n", "x=M:a/b.py"},
    {"unresolved_import_erases",
     {kM},
     R"py(import m as os
import os
)py",
     ""},
    {"from_import_defined_member", {kM}, "from m import f\n", "f=m:m.py:f"},
    {"from_import_unbound_member_still_member", {kM}, "from m import nothing as z\n", "z=m:m.py:nothing"},
    {"from_unresolved_module_erases",
     {kM},
     R"py(from m import f
from nowhere import f
)py",
     ""},
    {"submodule_when_package_does_not_bind",
     {{"pkg/__init__.py", ""}, {"pkg/sub.py", ""}},
     "from pkg import sub\n",
     "sub=M:pkg/sub.py"},
    {"package_member_wins_over_submodule",
     {{"pkg/__init__.py", "from . import sub\n"}, {"pkg/sub.py", ""}},
     "from pkg import sub\n",
     "sub=m:pkg/__init__.py:sub"},
    {"dots_only_submodule_unless_defined_directly",
     {{"pkg/__init__.py", "from . import sub\n"}, {"pkg/sub.py", ""}},
     "from . import sub\n",
     "sub=M:pkg/sub.py",
     "pkg/x.py"},
    {"dots_only_direct_definition_wins",
     {{"pkg/__init__.py", "sub = 1\n"}, {"pkg/sub.py", ""}},
     "from . import sub\n",
     "sub=m:pkg/__init__.py:sub",
     "pkg/x.py"},
    {"dots_only_from_import_with_module_is_direct",
     {{"pkg/__init__.py", "from .other import sub\n"}, {"pkg/sub.py", ""}},
     "from . import sub\n",
     "sub=m:pkg/__init__.py:sub",
     "pkg/x.py"},
    {"star_import_changes_nothing",
     {kM},
     R"py(from m import f
from m import *
)py",
     "f=m:m.py:f"},
    {"unparsable_module_binds_nothing", {{"bad.py", "def (:\n"}}, "from bad import f\n", "f=m:bad.py:f"},
    {"undecodable_module_binds_nothing",
     {{"bad.py", "x = '\xff'\n"}, {"bad/f.py", ""}},
     "from bad import f\n",
     "f=M:bad/f.py"},
    // Assignments.
    {"attribute_of_module",
     {kM},
     R"py(import m
x = m.f
)py",
     "m=M:m.py x=m:m.py:f"},
    {"name_copies_or_erases",
     {kM},
     R"py(from m import f
x = f
y = nothing
f = f
)py",
     "f=m:m.py:f x=m:m.py:f"},
    {"call_and_tuple_erase",
     {kM},
     R"py(import m
x = m.f
y = m.g
x = m.f()
y, (m, *z) = 1, 2
)py",
     ""},
    {"chained_assignment_binds_all",
     {kM},
     R"py(import m
a = b = m.f
)py",
     "a=m:m.py:f b=m:m.py:f m=M:m.py"},
    {"annotated_with_value_only",
     {kM},
     R"py(import m
x: int = m.f
y: int
)py",
     "m=M:m.py x=m:m.py:f"},
    {"other_bindings_leave_entries",
     {kM},
     R"py(import m
x = m.f
x += 1
del x
for x in y: pass
with c as x: pass
def x(): pass
class x: pass
)py",
     "m=M:m.py x=m:m.py:f"},
    {"dotted_object_looked_up_whole",
     {{"a/__init__.py", ""}, {"a/b.py", ""}},
     R"py(import a.b
x = a.b.C
y = a.C
)py",
     "a=M:a/__init__.py a.b=M:a/b.py x=m:a/b.py:C y=m:a/__init__.py:C"},
    // Branches.
    {"unknown_if_without_else_drops",
     {kM},
     R"py(if TYPE_CHECKING:
    from m import f
)py",
     ""},
    {"if_true_binds_if_false_skips",
     {kM, kN},
     R"py(if True:
    from m import f
if False:
    from n import f
)py",
     "f=m:m.py:f"},
    {"both_branches_agree",
     {kM},
     R"py(if c:
    from m import f
else:
    from m import f
)py",
     "f=m:m.py:f"},
    {"branches_disagree",
     {kM, kN},
     R"py(if c:
    from m import f
else:
    from n import f
)py",
     ""},
    {"always_true_elif_ends_the_chain",
     {kM, kN},
     R"py(if c:
    from m import f
elif 1:
    from m import f
else:
    from n import f
)py",
     "f=m:m.py:f"},
    {"false_clauses_skipped_before_else",
     {kM, kN},
     R"py(from n import f
if 0:
    pass
else:
    from m import f
)py",
     "f=m:m.py:f"},
    {"unknown_branch_keeps_agreeing_outer",
     {kM},
     R"py(from m import f
if c:
    x = 1
)py",
     "f=m:m.py:f"},
    {"try_handler_disagrees",
     {kM},
     R"py(try:
    from m import f
except ImportError:
    f = None
)py",
     ""},
    {"try_else_on_the_normal_path",
     {kM, kN},
     R"py(try:
    pass
except E:
    from m import f
else:
    from m import f
)py",
     "f=m:m.py:f"},
    {"finally_runs_on_every_path",
     {kM},
     R"py(try:
    pass
except E:
    pass
finally:
    from m import f
)py",
     "f=m:m.py:f"},
    {"match_later_case_wins",
     {kM, kN},
     R"py(match x:
    case 1:
        from m import f
    case _:
        from n import f
)py",
     "f=m:n.py:f"},
    {"loops_and_with_walked_once",
     {kM, kN},
     R"py(while False:
    from m import f
else:
    from n import g
with c:
    import m
)py",
     "f=m:m.py:f g=m:n.py:g m=M:m.py"},
    {"nested_definitions_not_entered",
     {kM},
     R"py(def h():
    import m
class C:
    import m
)py",
     ""},
};

// The labels become test names, so two cases may not share one, and only letters, digits and
// underscores fit.
INSTANTIATE_TEST_SUITE_P(Cases, CollectBindings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Equal paths may be spelled differently. std::filesystem::path ignores a doubled slash when it
// compares, but keeps "." as a component, so the first expectation needs more than a plain path
// comparison. Bindings of different kinds differ even when their paths are the same.
TEST(BindingEquality, KindAndFieldsComponentWise) {
  EXPECT_EQ(Binding::module("/a//b.py"), Binding::module("/a/./b.py"));
  EXPECT_NE(Binding::module("/a/b.py"), Binding::member("/a/b.py", "x"));
  EXPECT_EQ(Binding::member("/a/b.py", "x"), Binding::member("/a//b.py", "x"));
  EXPECT_NE(Binding::member("/a/b.py", "x"), Binding::member("/a/b.py", "y"));
  EXPECT_EQ(Binding::local(), Binding::local());
  EXPECT_NE(Binding::local(), Binding::module("/a"));
}

TEST(MergeBranchBindings, AgreementOfAllBranches) {
  Bindings first{{"a", Binding::local()}, {"b", Binding::module("/m.py")}, {"c", Binding::member("/m.py", "c")}};
  // Only a has the same binding in both branches. b points to different modules, c is missing from
  // the second branch and d from the first, so these three must not survive the merge.
  Bindings second{{"a", Binding::local()}, {"b", Binding::module("/n.py")}, {"d", Binding::local()}};
  Bindings merged;
  merge_branch_bindings(merged, {first, second}, Bindings{{"z", Binding::local()}});
  EXPECT_EQ(merged, (Bindings{{"a", Binding::local()}}));

  // Without branches the last argument becomes the result, and the a left in merged by the call
  // before must be gone. With branches present, as above, z is not used.
  merge_branch_bindings(merged, {}, Bindings{{"z", Binding::local()}});
  EXPECT_EQ(merged, (Bindings{{"z", Binding::local()}}));

  Bindings taken = first;
  Bindings removed = extract_disagreeing_bindings(taken, std::vector<Bindings>{first});
  EXPECT_EQ(taken, first);
  EXPECT_TRUE(removed.empty());
  // b differs in the second branch and c is missing there, so both are handed back with the values
  // they had in `first`. The call before found no disagreement and had to leave `taken` as it was.
  removed = extract_disagreeing_bindings(taken, std::vector<Bindings>{first, second});
  EXPECT_EQ(removed, (Bindings{{"b", Binding::module("/m.py")}, {"c", Binding::member("/m.py", "c")}}));
}

// The walk of a function body starts from the bindings around it, then the parameters hide outer
// names, and the statements of the body apply last. The result is a map of its own, and the outer
// one must not change.
TEST(FunctionBindings, ParametersHideAndBodyStaysInside) {
  TempTree tree;
  tree.write("m.py", "def f(): pass\n");
  tree.write("x.py");
  fs::path main = tree.write("main.py");
  PythonPathGuard unset(std::nullopt);
  auto module = testing::parse(
      R"py(import m
import x
def use(m, /, a, *args, k, **kw):
    import x as y
    x = f()
def loop():
    for x in range(3): pass
)py");
  Bindings outer;
  collect_bindings(module.body, main, tree.checked(), outer);
  // The two imports are statements 0 and 1, so the functions are at 2 and 3. A statement added in
  // front of them would shift both indexes.
  const auto& use = python::cast<python::FunctionDef>(*module.body[2]);
  Bindings inner = function_bindings(use.body, use.args, main, tree.checked(), outer);
  // The parameter m replaces the module m with a local binding, `import x as y` adds y, and `x =
  // f()` erases x, which is why x is absent here but still present in outer.
  EXPECT_EQ(render(inner, tree), "a=L args=L k=L kw=L m=L y=M:x.py");
  EXPECT_EQ(render(outer, tree), "m=M:m.py x=M:x.py");
  const auto& loop = python::cast<python::FunctionDef>(*module.body[3]);
  // A loop target leaves an existing entry alone, so x still names the module although the loop
  // assigns to it.
  EXPECT_EQ(render(function_bindings(loop.body, loop.args, main, tree.checked(), outer), tree), "m=M:m.py x=M:x.py");
  // A class body: no parameters.
  EXPECT_EQ(render(function_bindings(use.body, nullptr, main, tree.checked(), outer), tree), "m=M:m.py y=M:x.py");
}

TEST(ModuleBindsName, FinishedTopLevelNames) {
  TempTree tree;
  // The file mixes names bound at the top level with ones that only look so: `import os.path`
  // binds os and not path, c is only read, and inner belongs to the scope of g. The annotation of
  // x counts even without a value, and the import under an unknown condition counts too.
  fs::path good = tree.write("good.py", R"py(x: int
def f(): pass
if c:
    import os.path
def g():
    inner = 1
)py");
  fs::path bad = tree.write("bad.py", "def (\n");
  for (const char* name : {"x", "f", "os", "g"}) EXPECT_TRUE(module_binds_name(good, name)) << name;
  for (const char* name : {"inner", "path", "c"}) EXPECT_FALSE(module_binds_name(good, name)) << name;
  // A file that does not parse, a missing one, a directory and no path at all give the answer
  // false, so a caller does not have to test for them first.
  EXPECT_FALSE(module_binds_name(bad, "f"));
  EXPECT_FALSE(module_binds_name(tree / "missing.py", "f"));
  EXPECT_FALSE(module_binds_name(tree.root(), "f"));  // a directory cannot be read
  EXPECT_FALSE(module_binds_name(std::nullopt, "f"));
}

// This is narrower than module_binds_name, where a bare annotation is enough. The walk relies on
// it for `from . import sub`: if pkg/__init__.py holds only that same import, sub resolves to
// pkg/sub.py, but `sub = 1` there makes it a member of the package.
TEST(ModuleDefinesNameDirectly, OnlyDefinitionsAssignmentsAndNamedFromImports) {
  TempTree tree;
  fs::path module = tree.write("m.py",
                               R"py(def f(): pass
class C: pass
a = b = 1
t: int = 2
u: int
(p, q) = 1, 2
from .x import r
from . import s
import v
from y import w as ww
for z in y: pass
)py");
  // With `w as ww` the new name counts and the old one does not. In a chained assignment both
  // targets count.
  for (const char* name : {"f", "C", "a", "b", "t", "r", "ww"}) {
    EXPECT_TRUE(module_defines_name_directly(module, name)) << name;
  }
  // u has no value, p is inside a tuple, s comes from an import with dots only, v from a plain
  // import, and z is a loop target.
  for (const char* name : {"u", "p", "s", "v", "w", "z"}) {
    EXPECT_FALSE(module_defines_name_directly(module, name)) << name;
  }
}

// While the fix index is built, a module the bindings walk parsed for its
// names is kept for the module's own turn: taken once, the same parse as a
// fresh one, and dropped with the rest when keeping ends.
TEST(ImportCacheKeptParses, TakenOnceAndDroppedWhenKeepingEnds) {
  TempTree tree;
  fs::path m = tree.write("m.py", R"py(def f(): pass
class C: pass
)py");
  fs::path n = tree.write("n.py", "g = 1\n");
  fs::path main = tree.write("main.py", R"py(from m import f
from n import g
)py");
  PythonPathGuard unset(std::nullopt);
  auto module = testing::parse(R"py(from m import f
from n import g
)py");

  ImportCache cache;
  Bindings plain;
  collect_bindings(module.body, main, tree.checked(), plain, &cache);
  // Keeping is off by default, so the walk that has just read m leaves no parse behind to take.
  EXPECT_FALSE(cache.take_parsed_module(m)) << "kept while keeping is off";

  ImportCache keeping;
  // This has to come before the walk, because a parse can be kept only when the module is read.
  keeping.keep_parsed_modules(true);
  Bindings kept;
  collect_bindings(module.body, main, tree.checked(), kept, &keeping);
  EXPECT_EQ(kept, plain);
  std::optional<ParsedSource> source = keeping.take_parsed_module(m);
  // Must be an ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(source);
  EXPECT_EQ(*source->text, R"py(def f(): pass
class C: pass
)py");
  // Compares addresses, not contents: the module has to view the very buffer that travels with it,
  // or its text would dangle once the source it was parsed from is gone.
  EXPECT_EQ(source->module.text.data(), source->text->data());
  EXPECT_EQ(source->module.body.size(), 2u);
  EXPECT_FALSE(keeping.take_parsed_module(m)) << "taken twice";
  // The same walk also read n, and nobody has taken it, so this shows that ending the keeping
  // drops what is left over.
  keeping.keep_parsed_modules(false);
  EXPECT_FALSE(keeping.take_parsed_module(n)) << "left after keeping ended";
  // The names stay known without a second read.
  EXPECT_TRUE(keeping.module_facts(n));
}

}  // namespace
}  // namespace brevant::model
