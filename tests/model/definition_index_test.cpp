// The definition index over small module trees: class bases, metaclasses,
// unreliable classes and assignment aliases as symbol resolution, class
// analysis and the definition walk produce them together; and the class
// pre-pass on its own.
#include "model/definition_index.h"

#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model_test_util.h"
#include "support/source_text.h"
#include "temp_tree.h"

namespace brevant::model {
namespace {

namespace fs = std::filesystem;
using testing::PythonPathGuard;
using testing::TempTree;

// Indexes the files in the given order as the fix run does: read, parse,
// bindings, class names, the definition walk, then the bindings copied in.
void index_files(const std::vector<fs::path>& order, const support::PathSet& checked, DefinitionIndex& index,
                 ImportCache* cache = nullptr) {
  // Each file is finished before the next is read, so a file can resolve classes of the files
  // before it, not of those after it. The order given by the caller is therefore part of the
  // input.
  for (const fs::path& file : order) {
    auto text = support::read_source(file);
    // A fatal assertion in a helper returns from the helper alone. The calling test goes on and
    // compares whatever was indexed up to that point.
    ASSERT_TRUE(text) << file;
    auto parsed = python::parse_module(*text);
    ASSERT_TRUE(parsed) << file;
    Bindings bindings;
    collect_bindings(parsed->body, file, checked, bindings, cache);
    // Gathered before the walk starts, so the set already holds classes further down the file.
    // Classes inside functions are not in it.
    NameSet qualnames;
    collect_class_qualnames(parsed->body, std::nullopt, qualnames);
    index_module_definitions(parsed->body, file, checked, bindings, EnclosingScope{}, qualnames, false, index, cache);
    // The walk itself leaves the module's bindings out of the index. Keying them by file and name
    // keeps the same name in two modules apart.
    for (const auto& [name, binding] : bindings) index.bindings.insert_or_assign(DefinitionRef{file, name}, binding);
  }
}

// The same as the fix run does it in parallel: every module recorded into an
// index of its own, knowing the classes of the modules before it and those
// already in the index, then merged in file order.
void index_files_apart(const std::vector<fs::path>& order, const support::PathSet& checked, DefinitionIndex& index,
                       ImportCache* cache = nullptr) {
  // Holds what recording a module needs. All modules are prepared before the first is recorded, so
  // this data has to live beyond the loop that makes it.
  struct Module {
    // On the heap because the vector moves its elements when it grows: a short string stored
    // inline would change address, while this one stays where the parser read it.
    std::unique_ptr<std::string> text;
    python::ParsedModule parsed;
    Bindings bindings;
    NameSet qualnames;
  };
  // Classes are entered under a position: 0 for those already in the index, i + 1 for the module
  // at order[i]. A module is recorded with its own position, so for order[1], recorded at 2, the
  // classes at 0 and 1 are the earlier ones.
  EarlierClasses earlier;
  for (const auto& entry : index.class_members)
    earlier.add(0, entry.first.path, std::span<const std::string>(&entry.first.qualname, 1));
  std::vector<Module> modules;
  for (size_t i = 0; i < order.size(); ++i) {
    auto text = support::read_source(order[i]);
    ASSERT_TRUE(text) << order[i];
    // The reference is good until the next emplace_back, so it must not be kept past this
    // iteration.
    Module& module = modules.emplace_back();
    module.text = std::make_unique<std::string>(std::move(*text));
    auto parsed = python::parse_module(*module.text);
    ASSERT_TRUE(parsed) << order[i];
    module.parsed = std::move(*parsed);
    collect_bindings(module.parsed.body, order[i], checked, module.bindings, cache);
    collect_class_qualnames(module.parsed.body, std::nullopt, module.qualnames);
    // The class names come from the syntax tree alone, without indexing the module. They must be
    // entered for all modules before any recording, because a record made first may depend on a
    // module recorded last.
    earlier.add(i + 1, order[i], analysed_class_qualnames(module.parsed.body));
  }
  // Recorded last to first: no record may depend on another having been made.
  std::vector<DefinitionIndex> records(order.size());
  // The test and decrement in one step let an unsigned index run from size - 1 down to 0, and an
  // empty order runs no iteration.
  for (size_t i = order.size(); i-- > 0;) {
    index_module_apart(modules[i].parsed.body, order[i], checked, modules[i].bindings, modules[i].qualnames, earlier,
                       i + 1, records[i], cache);
    for (const auto& [name, binding] : modules[i].bindings)
      records[i].bindings.insert_or_assign(DefinitionRef{order[i], name}, binding);
  }
  // Merging goes forward in file order although recording went backward, so the result can equal
  // the one built in turn.
  for (DefinitionIndex& record : records) merge_module_record(index, record);
}

// "file:qualname" with the file's path relative to the root, without ".py".
std::string ref(const DefinitionRef& r, const TempTree& tree) {
  std::string file = tree.relative(r.path);
  // Shortens "a/b.py" to "a/b"; a path without that ending stays as it is.
  if (file.ends_with(".py")) file.resize(file.size() - 3);
  return file + ":" + r.qualname;
}

// A template because the lists of bases and the sets of aliases and metaclasses are different
// containers that are joined alike, in their own iteration order.
template <class Refs>
std::string refs(const Refs& list, const TempTree& tree) {
  std::string out;
  for (const DefinitionRef& r : list) out += (out.empty() ? "" : ",") + ref(r, tree);
  return out;
}

// Non-empty sections of the index, one per line.
std::string render(const DefinitionIndex& index, const TempTree& tree) {
  // A class without known bases still appears, as "main:Base<-[]", so the bases section also shows
  // which classes were recorded at all.
  std::string bases, meta, unreliable, aliases;
  for (const auto& [cls, list] : index.class_bases) bases += " " + ref(cls, tree) + "<-[" + refs(list, tree) + "]";
  for (const auto& [cls, set] : index.metaclasses) meta += " " + ref(cls, tree) + "<-{" + refs(set, tree) + "}";
  for (const DefinitionRef& cls : index.unreliable_classes) unreliable += " " + ref(cls, tree);
  for (const auto& [key, set] : index.assignment_aliases)
    aliases += " " + ref(key, tree) + "={" + refs(set, tree) + "}";
  std::string out;
  for (auto [label, text] :
       {std::pair{"bases", bases}, {"meta", meta}, {"unreliable", unreliable}, {"aliases", aliases}}) {
    // An empty section is dropped, so an expected text without an "unreliable" line asserts that
    // no class is unreliable. With `class Base: pass` and `Base2 = Base` the result has two lines,
    // "bases: main:Base<-[]" and "aliases: main:Base2={main:Base}".
    if (!text.empty()) out += std::string(label) + ":" + text + "\n";
  }
  return out;
}

struct IndexCase {
  const char* label;
  const char* main;  // indexed last, after the other files in order ("~name": checked, never indexed)
  const char* expected;
  // Empty by default, so a case that needs main.py alone can leave it out.
  std::vector<std::pair<const char*, const char*>> files = {};
};

class IndexModules : public ::testing::TestWithParam<IndexCase> {};

// Indexes each case three times, in turn, in turn with an import cache, and recorded apart, and
// holds all three to the same text. A difference between the runs thus shows up as a failure of
// just one of them.
TEST_P(IndexModules, Records) {
  const IndexCase& c = GetParam();
  TempTree tree;
  std::vector<fs::path> order;
  for (const auto& [name, text] : c.files) {
    std::string_view file = name;
    // A file marked with '~' is written to the tree but not added to the order. An import can then
    // lead to it while none of its classes are in the index: in nested_class_of_unindexed_module
    // `Outer` resolves but `Outer.Inner` does not.
    if (file.starts_with('~')) {
      tree.write(file.substr(1), text);
    } else {
      order.push_back(tree.write(file, text));
    }
  }
  order.push_back(tree.write("main.py", c.main));
  PythonPathGuard unset(std::nullopt);
  DefinitionIndex index;
  index_files(order, tree.checked(), index);
  EXPECT_EQ(render(index, tree), c.expected) << c.main;
  // Starts empty and serves all files of this run, so later files can meet entries left by earlier
  // ones.
  ImportCache cache;
  DefinitionIndex cached;
  index_files(order, tree.checked(), cached, &cache);
  EXPECT_EQ(render(cached, tree), c.expected) << "with the cache: " << c.main;
  DefinitionIndex apart;
  index_files_apart(order, tree.checked(), apart);
  EXPECT_EQ(render(apart, tree), c.expected) << "recorded apart: " << c.main;
  // The rendered text leaves out class_members, so the two ways of indexing are compared on it
  // directly.
  EXPECT_EQ(apart.class_members, index.class_members) << c.main;
}

// Shared by the cases that import. Its seven classes, nested Inner included, appear in the
// expected text whenever the file is indexed. Several share their names with classes or aliases in
// main.py, so the prefix "lib:" or "main:" in a base tells which definition won.
const std::pair<const char*, const char*> kLib{"lib.py", R"py(class Base: pass
class Later: pass
class K: pass
class A: pass
class Alias: pass
class Outer:
    class Inner: pass
)py"};

// Entries in the expected texts follow the index's key order, not source order, so lib comes
// before main. In innermost_enclosing_body_decides, `f` defines its own `A` after `g`; inside `g`
// that `A` hides the module's one but is not yet visible, so `D` keeps `main:B` alone and is
// unreliable. Where a parameter or an unresolved import takes the name, the base is dropped but
// the class is not marked unreliable. A new case needs a label of its own.
const IndexCase kCases[] = {
    // Aliases.
    {"module_alias_single_key", R"py(class Base: pass
Base2 = Base
)py",
     "bases: main:Base<-[]\naliases: main:Base2={main:Base}\n"},
    {"function_alias_two_keys", R"py(def f():
    class Base: pass
    Base2 = Base
)py",
     "bases: main:f.<locals>.Base<-[]\n"
     "aliases: main:Base2={main:f.<locals>.Base} main:f.<locals>.Base2={main:f.<locals>.Base}\n"},
    {"class_body_alias_two_keys", R"py(class Base: pass
class C:
    Base2 = Base
)py",
     "bases: main:Base<-[] main:C<-[]\naliases: main:Base2={main:Base} main:C.Base2={main:Base}\n"},
    {"annotated_alias_and_every_definition", R"py(class A: pass
class B: pass
X: type = A
X = B
)py",
     "bases: main:A<-[] main:B<-[]\naliases: main:X={main:A,main:B}\n"},
    {"conditional_alias_makes_base_uncertain", R"py(class Base: pass
if flag:
    Alias = Base
class D(Alias): pass
)py",
     "bases: main:Base<-[] main:D<-[]\nunreliable: main:D\naliases: main:Alias={main:Base}\n"},
    {"with_alias_holds_until_import",
     R"py(class Base: pass
with ctx():
    Alias = Base
class D(Alias): pass
from lib import Alias
class E(Alias): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:Base<-[] main:D<-[main:Base] main:E<-[lib:Alias]\naliases: main:Alias={main:Base}\n",
     {kLib}},
    {"call_does_not_end_an_alias", R"py(class Base: pass
Alias = Base
Alias = make()
class D(Alias): pass
)py",
     "bases: main:Base<-[] main:D<-[main:Base]\naliases: main:Alias={main:Base}\n"},
    {"alias_wins_over_later_class", R"py(class A: pass
X = A
class X: pass
class D(X): pass
)py",
     "bases: main:A<-[] main:D<-[main:A] main:X<-[]\naliases: main:X={main:A}\n"},
    {"alias_from_uncertain_name_is_uncertain", R"py(if c:
    class B: pass
    Y = B
X = Y
class D(X): pass
)py",
     "bases: main:B<-[] main:D<-[]\nunreliable: main:D\naliases: main:Y={main:B}\n"},
    // Visibility in nested bodies.
    {"class_after_function_hidden_inside", R"py(def f():
    class D(Later): pass
class Later: pass
)py",
     "bases: main:Later<-[] main:f.<locals>.D<-[]\nunreliable: main:f.<locals>.D\n"},
    {"class_before_function_visible_inside", R"py(class Early: pass
def f():
    class D(Early): pass
)py",
     "bases: main:Early<-[] main:f.<locals>.D<-[main:Early]\n"},
    {"own_name_hidden_in_methods", R"py(class C:
    def m(self):
        class Inner(C): pass
)py",
     "bases: main:C<-[] main:C.<locals>.m.<locals>.Inner<-[]\nunreliable: main:C.<locals>.m.<locals>.Inner\n"},
    {"innermost_enclosing_body_decides", R"py(class A: pass
class B: pass
def f():
    def g():
        class D(A, B): pass
    class A: pass
)py",
     "bases: main:A<-[] main:B<-[] main:f.<locals>.A<-[] main:f.<locals>.g.<locals>.D<-[main:B]\n"
     "unreliable: main:f.<locals>.g.<locals>.D\n"},
    {"class_body_passes_on_what_it_sees", R"py(class A: pass
class C:
    class A: pass
    def m(self):
        class D(A): pass
)py",
     "bases: main:A<-[] main:C<-[] main:C.<locals>.m.<locals>.D<-[main:A] main:C.A<-[]\n"},
    {"parameter_hides_outer_class", R"py(class B: pass
def f(B):
    class C(B): pass
)py",
     "bases: main:B<-[] main:f.<locals>.C<-[]\n"},
    {"nested_imports_stay_in_their_function",
     R"py(def f():
    from lib import Base
    class C(Base): pass
def g():
    class D(Base): pass
class E(Base): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:E<-[] main:f.<locals>.C<-[lib:Base] main:g.<locals>.D<-[]\n",
     {kLib}},
    {"parameters_end_with_their_function",
     R"py(import lib
def f(lib):
    class C(lib.Base): pass
class D(lib.Base): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:D<-[lib:Base] main:f.<locals>.C<-[]\n",
     {kLib}},
    // Resolution order at module level.
    {"use_before_definition", R"py(class C(Later): pass
class Later: pass
)py",
     "bases: main:C<-[main:Later] main:Later<-[]\n"},
    {"binding_wins_over_later_definition",
     R"py(from lib import Later
class C(Later): pass
class Later: pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:C<-[lib:Later] main:Later<-[]\n",
     {kLib}},
    {"other_branch_excluded", R"py(if c:
    class K: pass
else:
    class D(K): pass
)py",
     "bases: main:D<-[main:K] main:K<-[]\n"},
    {"other_branch_loses_to_binding",
     R"py(from lib import K
if c:
    class K: pass
else:
    class D(K): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:D<-[lib:K] main:K<-[]\n",
     {kLib}},
    {"import_ends_a_class",
     R"py(class A: pass
class B(A): pass
from lib import A
class C(A): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:A<-[] main:B<-[main:A] main:C<-[lib:A]\n",
     {kLib}},
    {"import_after_the_class_leaves_its_base_unknown",
     "from lib import Base\nclass C(Base): pass\nclass Outer:\n    class D(Base): pass\nfrom lib import A as Base\n"
     "class E(Base): pass\n",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:C<-[lib:A] main:E<-[lib:A] main:Outer<-[] main:Outer.D<-[lib:A]\nunreliable: main:C main:Outer.D\n",
     {kLib}},
    {"unresolved_import_ends_a_class", R"py(class A: pass
from nowhere import A
class C(A): pass
)py",
     "bases: main:A<-[] main:C<-[]\n"},
    {"module_attribute_and_nested_known_class",
     R"py(import lib
class C(lib.Base, lib.Outer.Inner, lib.Nothing.X): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:C<-[lib:Base,lib:Outer.Inner]\n",
     {kLib}},
    {"nested_class_of_unindexed_module",
     R"py(from lib2 import Outer
class C(Outer, Outer.Inner): pass
)py",
     "bases: main:C<-[lib2:Outer]\n",
     {{"~lib2.py", R"py(class Outer:
    class Inner: pass
)py"}}},
    {"dotted_module_import",
     R"py(import a.b
class C(a.b.K): pass
)py",
     "bases: main:C<-[a/b:K]\n",
     {{"a/__init__.py", ""}, {"a/b.py", "x = 1\n"}}},
    {"nested_class_in_same_module", R"py(class Outer:
    class Inner: pass
class C(Outer.Inner): pass
)py",
     "bases: main:C<-[main:Outer.Inner] main:Outer<-[] main:Outer.Inner<-[]\n"},
    {"subscript_inside_an_attribute_chain",
     R"py(import lib
class C(lib.Outer[int].Inner, lib.Outer.Inner[str], lib[0].Base): pass
)py",
     "bases: lib:A<-[] lib:Alias<-[] lib:Base<-[] lib:K<-[] lib:Later<-[] lib:Outer<-[] lib:Outer.Inner<-[] "
     "main:C<-[lib:Outer.Inner,lib:Outer.Inner]\n",
     {kLib}},
    {"subscripts_stripped_starred_and_calls_not", R"py(class B: pass
class C(B[int][str], *bases, make()): pass
)py",
     "bases: main:B<-[] main:C<-[main:B]\n"},
    // Class analysis.
    {"metaclass_first_keyword_only", R"py(class M(type): pass
class N(type): pass
class C(M, metaclass=M, x=N): pass
)py",
     "bases: main:C<-[main:M] main:M<-[] main:N<-[]\nmeta: main:C<-{main:M}\n"},
    {"conditional_bases_disagree", R"py(class B: pass
class D: pass
if c:
    class C(B): pass
else:
    class C(D): pass
)py",
     "bases: main:B<-[] main:C<-[main:B] main:D<-[]\nunreliable: main:C\n"},
    {"unconditional_redefinition_replaces", R"py(class B: pass
class D: pass
class C(B):
    x = 1
class C(D):
    y = 1
)py",
     "bases: main:B<-[] main:C<-[main:D] main:D<-[]\n"},
    {"overlapping_redefinition_unreliable", R"py(class A:
    def __init__(self): pass
class A:
    def __init__(self): pass
)py",
     "bases: main:A<-[]\nunreliable: main:A\n"},
    {"dead_branch_class_never_analysed", R"py(if False:
    class Dead: pass
class E(Dead): pass
)py",
     "bases: main:E<-[main:Dead]\n"},
    {"loop_makes_definitions_conditional", R"py(class B: pass
class D: pass
for x in y:
    class C(B): pass
    class C(D): pass
)py",
     "bases: main:B<-[] main:C<-[main:B] main:D<-[]\nunreliable: main:C\n"},
};

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, IndexModules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Both definitions of `C` feed one set of members: `m` and `x` from the first, `z` from the
// second. The bare annotation `y: int` assigns nothing and gives no member, and the class under
// `if False` gives no entry.
TEST(IndexModules, MembersKeepTheFixersTargetsAndDeadClassesAreUnknown) {
  TempTree tree;
  fs::path main = tree.write("main.py",
                             R"py(class C:
    def m(self): pass
    x = 1
class C:
    y: int
    z = 2
if False:
    class Dead: pass
)py");
  DefinitionIndex index;
  FixTarget target;
  target.qualname = "m";
  // Stands for a method registered before indexing. The walk finds the same `m` again and must
  // leave this target in place.
  index.class_members[DefinitionRef{main, "C"}]["m"] = target;
  PythonPathGuard unset(std::nullopt);
  index_files({main}, tree.checked(), index);
  // A fatal check, because the lookup on the following line throws if the class is missing.
  ASSERT_EQ(index.class_members.size(), 1u);
  const MemberSlots& members = index.class_members.at(DefinitionRef{main, "C"});
  // "m=m" is the slot that still holds its target. "-" marks members that are known by name but
  // have no target.
  EXPECT_EQ(testing::join_map(members, [](const auto& slot) { return slot ? slot->qualname : "-"; }), "m=m x=- z=-");

  DefinitionIndex apart;
  // Filled in before the helper runs, since the helper reads the classes already in the index
  // before it records, and the merge has to keep this target too.
  apart.class_members[DefinitionRef{main, "C"}]["m"] = target;
  index_files_apart({main}, tree.checked(), apart);
  EXPECT_EQ(apart.class_members, index.class_members);
}

// A class of another module counts as known once that module comes earlier
// in the order, or when the fixer registered a method of it beforehand;
// recording apart must agree with recording in turn either way.
TEST(IndexModules, KnownClassesOfOtherModulesFollowTheOrder) {
  TempTree tree;
  fs::path lib = tree.write("lib.py", R"py(class Outer:
    class Inner: pass
)py");
  fs::path main = tree.write("main.py", R"py(import lib
X = lib.Outer.Inner
class C(lib.Outer.Inner): pass
)py");
  PythonPathGuard unset(std::nullopt);
  FixTarget target;
  target.qualname = "Outer.Inner.m";
  // Four combinations of prefilling and order. In just one of them, not prefilled and with main
  // before lib, is `lib.Outer.Inner` unknown when main.py is indexed.
  for (bool prefilled : {false, true}) {
    for (const auto& order : {std::vector<fs::path>{lib, main}, std::vector<fs::path>{main, lib}}) {
      DefinitionIndex in_turn, apart;
      if (prefilled) {
        // Having an entry in class_members is what makes the class known; the method registered in
        // it plays no part in resolving the base.
        in_turn.class_members[DefinitionRef{lib, "Outer.Inner"}]["m"] = target;
        apart.class_members[DefinitionRef{lib, "Outer.Inner"}]["m"] = target;
      }
      index_files(order, tree.checked(), in_turn);
      index_files_apart(order, tree.checked(), apart);
      const bool known = prefilled || order.front() == lib;
      EXPECT_EQ(render(apart, tree), render(in_turn, tree));
      EXPECT_EQ(apart.class_members, in_turn.class_members);
      // `C` is recorded either way, so at() does not throw; what changes is whether its list holds
      // one base or none.
      EXPECT_EQ(in_turn.class_bases.at(DefinitionRef{main, "C"}).size(), known ? 1u : 0u);
      // The alias follows the same rule: without a known class on the right-hand side, no entry is
      // made for `X`.
      EXPECT_EQ(in_turn.assignment_aliases.contains(DefinitionRef{main, "X"}), known);
    }
  }
}

TEST(IndexModules, ModuleBindingsAreCopiedByTheCaller) {
  TempTree tree;
  tree.write("lib.py", "class Base: pass\n");
  fs::path main = tree.write("main.py", R"py(from lib import Base as B
import lib
)py");
  PythonPathGuard unset(std::nullopt);
  DefinitionIndex index;
  index_files({main}, tree.checked(), index);
  // One binding for `B` and one for `lib`. lib.py is not in the order, so nothing of its own is
  // added.
  EXPECT_EQ(index.bindings.size(), 2u);
  // The key is the local name `B`, while the binding holds the name in the defining module,
  // `Base`.
  EXPECT_EQ(index.bindings.at(DefinitionRef{main, "B"}), Binding::member(tree / "lib.py", "Base"));
}

// Real packages: the cache of a fix run must not change any entry of the
// index or of the module bindings.
TEST(IndexModules, CacheChangesNothingOnRealPackages) {
  const fs::path library = "/usr/lib/python3.11";
  support::PathSet checked;
  for (const char* package : {"email", "json", "importlib", "concurrent", "xml"}) {
    std::error_code error;
    // The error_code forms keep a missing package from throwing: construction then yields the end
    // iterator and the loop body never runs. Stepping with increment(error) does the same for
    // failures on the way, where ++it would throw.
    for (fs::recursive_directory_iterator it(library / package, error), end; !error && it != end; it.increment(error)) {
      if (it->path().extension() == ".py") checked.insert(it->path());
    }
  }
  // These two paths go in without a check that they exist. On a machine without the library the
  // set holds just them, which is below the limit of 20, and the test is skipped.
  checked.insert(library / "typing.py");
  checked.insert(library / "functools.py");
  if (checked.size() < 20) GTEST_SKIP() << "the system's Python library is not installed";
  // One fixed order for all runs: which classes are known depends on it, so runs in different
  // orders could not be compared.
  std::vector<fs::path> order(checked.begin(), checked.end());
  PythonPathGuard unset(std::nullopt);
  DefinitionIndex plain;
  index_files(order, checked, plain);
  ImportCache cache;
  DefinitionIndex cached;
  index_files(order, checked, cached, &cache);
  // Compares each part separately against the plain run, so a failure names the part that differs
  // and the way of indexing.
  auto expect_same = [&](const DefinitionIndex& index, const char* how) {
    EXPECT_EQ(index.class_members, plain.class_members) << how;
    EXPECT_EQ(index.class_bases, plain.class_bases) << how;
    EXPECT_EQ(index.unreliable_classes, plain.unreliable_classes) << how;
    EXPECT_EQ(index.assignment_aliases, plain.assignment_aliases) << how;
    EXPECT_EQ(index.metaclasses, plain.metaclasses) << how;
    EXPECT_EQ(index.bindings, plain.bindings) << how;
  };
  expect_same(cached, "with the import cache");
  DefinitionIndex apart;
  // Reuses the cache filled by the previous run, so this covers recording apart and a cache that
  // is already warm at once.
  index_files_apart(order, checked, apart, &cache);
  expect_same(apart, "recorded apart");
  // Something was found: the comparison is not between two empty indexes.
  EXPECT_GT(plain.class_bases.size(), 100u);
  size_t module_bindings = 0;
  // The condition adds 0 or 1. Bindings that are neither a module nor a member are not counted, so
  // a run in which no import resolved could not pass.
  for (const auto& [key, binding] : plain.bindings) module_bindings += binding.as_module() || binding.as_member();
  EXPECT_GT(module_bindings, 50u);
}

// The hashed view answers every lookup as the map does, also for refs whose
// paths are spelled differently from the map's keys.
TEST(RefTable, FindsWhatTheMapFinds) {
  // Some keys are spelled oddly on purpose. Paths compare element by element: a doubled slash
  // makes no difference, so "/r/d//e.py" equals "/r/d/e.py", but "." is an element of its own, so
  // "r/./c.py" differs from "r/c.py".
  std::map<DefinitionRef, int> map{{{"/r/a.py", "A"}, 1},
                                   {{"/r/a.py", "A.B"}, 2},
                                   {{"/r/b.py", "A"}, 3},
                                   {{"r/./c.py", "C"}, 4},
                                   {{"/r/d//e.py", "E"}, 5}};
  RefTable<int> table;
  // A lookup returns the address of the value inside the map, as the comparisons below require, so
  // the map must outlive the table and must not lose entries meanwhile.
  table.fill_from(map);
  // Hits and misses are mixed: "/r//a.py" is the same path as "/r/a.py", while "/r/b.py/" ends in
  // an extra empty element and is a different one. A hash that treated either pair wrongly would
  // disagree with the map.
  const DefinitionRef queries[] = {{"/r/a.py", "A"},   {"/r//a.py", "A"},  {"/r/./a.py", "A.B"}, {"/r/a.py", "B"},
                                   {"/r/b.py", "A"},   {"/r/b.py/", "A"},  {"r/c.py", "C"},      {"./r/c.py", "C"},
                                   {"/r/d/e.py", "E"}, {"/r/d/e.py", "e"}, {"/r/x.py", "A"},     {"", ""}};
  // The map itself supplies the expected answer, so no query needs a hand-written result.
  for (const DefinitionRef& query : queries) {
    auto in_map = map.find(query);
    const int* expected = in_map == map.end() ? nullptr : &in_map->second;
    EXPECT_EQ(table.find(query), expected) << query.path.native() << " " << query.qualname;
  }
  // A moved table keeps the spellings its entries refer to.
  RefTable<int> moved = std::move(table);
  for (const DefinitionRef& query : queries) {
    auto in_map = map.find(query);
    const int* expected = in_map == map.end() ? nullptr : &in_map->second;
    EXPECT_EQ(moved.find(query), expected) << "moved: " << query.path.native() << " " << query.qualname;
  }
}

// The class pre-pass: keys, members, starts and the text where each class
// is certainly absent.
TEST(CollectClasses, ExclusionRangesAndRedefinitions) {
  const char* text =
      R"py(if a:
    class A:
        x = 1
elif b:
    class A:
        x = 2
else:
    class B: pass
match v:
    case 1:
        class M: pass
    case _:
        pass
for i in y:
    class L: pass
try:
    class T: pass
except E:
    pass
class O:
    class I: pass
    def f(self):
        class Hidden: pass
class S:
    a = 1
class S:
    b = 1
class R:
    a = 1
class R:
    a = 2
)py";
  auto module = testing::parse(text);
  ClassMap classes;
  // No prefix and no outer exclusions, so the keys are plain module-level names such as "A" and
  // "O.I".
  collect_classes(module.body, std::nullopt, {}, classes);
  // Renders a class as its members, then "redefined" if set, then the source text of each
  // exclusion range in brackets. "-" stands for a class with no members that is not redefined.
  auto show = [&](std::string_view key) {
    auto found = classes.find(key);
    if (found == classes.end()) return std::string("absent");
    const ClassInfo& info = found->second;
    std::string out = testing::join(info.members) + (info.redefined ? " redefined" : "");
    if (out.empty()) out = "-";
    for (const TextRange& range : info.exclusion_ranges) {
      // Ranges are half-open byte offsets into the source, so end - start is the length.
      out += " [" + std::string(std::string_view(text).substr(range.start, range.end - range.start)) + "]";
    }
    return out;
  };
  // The elif definition lies in the first one's exclusion: not a redefinition, and that range is lifted.
  EXPECT_EQ(show("A"), "x [class B: pass]");
  // `B` sits in the else branch, so the bodies of both earlier branches are excluded, in source
  // order.
  EXPECT_EQ(show("B"), "- [class A:\n        x = 1] [class A:\n        x = 2]");
  // The body of the other case is excluded, just like the other branch of an if.
  EXPECT_EQ(show("M"), "- [pass]");
  // Neither the loop nor the try statement below gives an exclusion: no other block there is
  // certain to run without the class.
  EXPECT_EQ(show("L"), "-");
  EXPECT_EQ(show("T"), "-");
  EXPECT_EQ(show("O"), "I f");
  EXPECT_EQ(show("O.I"), "-");
  // A class inside a method is not collected, though the method `f` itself counts as a member of
  // `O`.
  EXPECT_EQ(show("Hidden"), "absent");
  // The two bodies of `S` share no member, so they are joined without a mark. `R` assigns `a` in
  // both, and that overlap makes it redefined.
  EXPECT_EQ(show("S"), "a b");
  EXPECT_EQ(show("R"), "a redefined");
  // With two definitions of `A`, the start is that of the first, which is also the one find()
  // returns.
  EXPECT_EQ(classes.at("A").start, std::string_view(text).find("class A"));
}

// The classes a module adds to class_members, found without indexing it.
TEST(AnalysedClassQualnames, MatchTheClassesIndexingAnalyses) {
  // The sources cover what decides whether a class is analysed: nesting in functions and methods,
  // dead branches, each block of try, match, with and for, and repeated definitions. The
  // comprehension variable `C` must not be taken for a class.
  const char* sources[] = {
      R"py(class A:
    class B:
        def m(self):
            class C: pass
)py",
      R"py(def f():
    class L: pass
    def g():
        class M: pass
async def h():
    class N: pass
)py",
      R"py(if False:
    class Dead: pass
else:
    class Live: pass
while True:
    class W: pass
)py",
      R"py(try:
    class T: pass
except E:
    class U: pass
finally:
    class F: pass
)py",
      R"py(match x:
    case 1:
        class P: pass
    case _:
        class Q: pass
with c:
    class R: pass
for i in y:
    class S: pass
else:
    class Z: pass
)py",
      R"py(class A: pass
class A: pass
if TYPE_CHECKING:
    class G: pass
x = [C for C in y]
)py",
  };
  TempTree tree;
  PythonPathGuard unset(std::nullopt);
  for (const char* source : sources) {
    fs::path main = tree.write("main.py", source);
    // main.py is overwritten for each source, so the index has to be new as well, or classes of
    // the previous source would stay in it.
    DefinitionIndex index;
    index_files({main}, tree.checked(), index);
    std::set<DefinitionRef> indexed;
    // Indexing gives each class it analyses an entry in class_members, even one without members,
    // so the keys are the reference set.
    for (const auto& entry : index.class_members) indexed.insert(entry.first);
    auto parsed = testing::parse(source);
    std::set<DefinitionRef> found;
    for (const std::string& qualname : analysed_class_qualnames(parsed.body))
      found.insert(DefinitionRef{main, qualname});
    EXPECT_EQ(found, indexed) << source;
    // Two empty sets would be equal too, so each source must yield at least one class.
    EXPECT_FALSE(found.empty()) << source;
  }
}

// Blocks such as if and except do not add to the name, hence plain `D` and `F`. `E` is missing
// because its definition is inside a function.
TEST(CollectClassQualnames, ClassBodiesAndBlocksButNoFunctions) {
  auto module = testing::parse(
      R"py(class A:
    class B:
        class C: pass
if x:
    class D: pass
def f():
    class E: pass
try:
    pass
except E:
    class F: pass
)py");
  NameSet out;
  collect_class_qualnames(module.body, std::nullopt, out);
  EXPECT_EQ(testing::join(out), "A A.B A.B.C D F");
  NameSet prefixed;
  // A prefix is joined with a dot to every name, nested ones included: `A.B` becomes `P.A.B`.
  collect_class_qualnames(module.body, std::string("P"), prefixed);
  EXPECT_EQ(testing::join(prefixed), "P.A P.A.B P.A.B.C P.D P.F");
}

// Module-level `A` is defined twice and imported before, between and after. Its site ends at the
// first import after the last definition, here `from m import A`; the import between the two
// classes does not end it.
TEST(ClassSites, EndAfterTheLastDefinitionAndValidity) {
  const char* text =
      R"py(import A
class A: pass
import A
class A: pass
from m import A
if c:
    import A
with c:
    import A
class B:
    class A: pass
)py";
  auto module = testing::parse(text);
  ClassMap classes;
  collect_classes(module.body, std::nullopt, {}, classes);
  ImportOffsets imports;
  collect_import_offsets(module.body, imports);
  ClassOffsets offsets;
  collect_class_offsets(module.body, offsets);
  std::string_view source(text);
  // Searching from one past the first match finds the second module-level class. The indented one
  // inside `B` comes later and is not reached.
  uint32_t second_class = source.find("class A", source.find("class A") + 1);
  uint32_t from_import = source.find("from m");
  // This match begins at the indentation, so 4 is added below to get the offset of the statement
  // itself.
  uint32_t with_import = source.find("    import A", source.find("with"));
  // The search from 1 skips the import at offset 0. Four offsets are expected although the text
  // has five imports of `A`: the one under `if c` is left out, while the one under `with` counts.
  EXPECT_EQ(imports.at("A"), (std::vector<uint32_t>{0, static_cast<uint32_t>(source.find("import A", 1)), from_import,
                                                    with_import + 4}));
  // The last definition at module level counts; the later `B.A` has a key of its own and does not
  // move it.
  EXPECT_EQ(offsets.at("A"), second_class);
  // The enclosing function `f` shows up in the targets as "f.<locals>.", while the keys of the
  // result stay relative to the body: "A" and "B.A".
  ClassSites sites = class_index_entries(classes, EnclosingScope{{"f"}, {}, {}, {}, false}, offsets, imports);
  const ClassSite& a = sites.at("A");
  EXPECT_EQ(a.target, "f.<locals>.A");
  EXPECT_EQ(a.end, std::optional<uint32_t>(from_import));
  EXPECT_EQ(sites.at("B.A").target, "f.<locals>.B.A");
  // The nested key B.A takes its end from B.
  EXPECT_EQ(sites.at("B.A").end, std::nullopt);

  // The site starts at 10, ends at 50 and excludes 20 to 30. The start itself is not valid but 11
  // is; the range is half-open, so 20 and 29 fail and 30 passes; the end is inclusive, so 50
  // passes and 51 fails.
  ClassSite site{"X", {{20, 30}}, 50, 10, false};
  for (auto [offset, valid] :
       {std::pair{10u, false}, {11u, true}, {20u, false}, {29u, false}, {30u, true}, {50u, true}, {51u, false}}) {
    EXPECT_EQ(site.valid_at(offset), valid) << offset;
  }
}

}  // namespace
}  // namespace brevant::model
