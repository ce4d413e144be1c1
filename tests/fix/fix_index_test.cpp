// Registering the check's targets, indexing a tree of checked files, class
// references through re-exporting packages and the constructor targets of
// classes that inherit a fixed __init__.
#include "fix/index/fix_index.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fix/index/class_order.h"
#include "fix/index/dataclass_vetoes.h"
#include "fix_index_fixture.h"

namespace brevant::fix::fix_index_test {
namespace {

namespace fs = std::filesystem;
using testing::CheckedTree;

// Checks how fix targets are registered and how an index is built from small Python trees on disk.
// The first tests call register_fix_target directly with made-up paths and ranges; the rest fill a
// CheckedTree, call build and read the resulting maps. Two spellings of a path run through the
// file: modules and classes are keyed by canonical path, while targets and default keys carry the
// path as collected. In the tree tests that look at indexed classes, some file holds a default,
// because a tree without targets is not indexed.
model::FixTarget target(const std::string& name, const fs::path& file, std::vector<TextRange> ranges,
                        model::TargetKind kind = model::FunctionTarget{}) {
  model::FixTarget out;
  out.qualname = name;
  out.file = file;
  for (const TextRange& range : ranges) out.removed_defaults.push_back({"p", "1", range});
  out.kind = std::move(kind);
  out.rewritable = true;
  return out;
}

// Expected default keys for one file. The path is stored just as passed, so callers give the
// collected spelling and not the canonical one.
std::set<model::DefaultKey> keys(const fs::path& path, std::vector<TextRange> ranges) {
  std::set<model::DefaultKey> out;
  for (const TextRange& range : ranges) out.insert({path, range.start, range.end});
  return out;
}

// The target registered under `name` in the canonical module of `file`.
const model::FixTarget* module_target(const FixIndex& built, const fs::path& file, const std::string& name) {
  // Modules are keyed canonically. This form of canonical throws for a path that does not exist,
  // so the file has to be on disk when the helper is called.
  auto slots = built.index.fix_targets.find(fs::canonical(file));
  if (slots == built.index.fix_targets.end()) return nullptr;
  auto slot = slots->second.find(name);
  // A name never registered and a slot emptied by a second target both give null. The pointer
  // leads into the index passed in, which has to outlive it.
  return slot == slots->second.end() || !slot->second ? nullptr : &*slot->second;
}

TEST(RegisterFixTarget, SecondTargetOfOneNameEmptiesTheSlotButKeepsBothDefaults) {
  model::DefinitionIndex index;
  const fs::path module = "/proj/m.py";
  // The target's own file, "m.py", ends up in the default keys, while the separate module path
  // selects the slot map.
  register_fix_target(index, target("f", "m.py", {{10, 12}}), module);
  register_fix_target(index, target("f", "m.py", {{40, 42}, {50, 52}}), module);
  register_fix_target(index, target("f", "m.py", {{60, 62}}), module);  // a third stays empty too
  register_fix_target(index, target("f", "n.py", {{10, 12}}), "/proj/n.py");
  register_fix_target(index, target("outer.<locals>.f", "m.py", {{70, 72}}), module);

  // Looked up with contains first, because operator[] would create an empty slot and the next
  // expectation would then hold for an unregistered name as well.
  ASSERT_TRUE(index.fix_targets[module].contains("f"));
  EXPECT_FALSE(index.fix_targets[module]["f"].has_value());
  ASSERT_TRUE(index.fix_targets["/proj/n.py"]["f"].has_value());
  EXPECT_TRUE(index.fix_targets[module]["outer.<locals>.f"].has_value());
  // The nested "outer.<locals>.f" is filed under its last part, so two qualified names leave one
  // simple name.
  EXPECT_EQ(index.fixed_names, (model::NameSet{"f"}));
  // Emptying a slot drops no default: the three targets named f in m.py still contribute four
  // ranges, the nested one a fifth. The range 10 to 12 in n.py is a key of its own, because the
  // path is part of the key.
  auto expected = keys("m.py", {{10, 12}, {40, 42}, {50, 52}, {60, 62}, {70, 72}});
  expected.merge(keys("n.py", {{10, 12}}));
  EXPECT_EQ(index.default_keys["f"], expected);
}

TEST(RegisterFixTarget, MethodsGoToTheirClassAndShareTheSimpleName) {
  model::DefinitionIndex index;
  const fs::path module = "/proj/m.py";
  auto method = [](std::string cls) { return model::MethodTarget{std::move(cls), model::MethodKind::Instance}; };
  register_fix_target(index, target("run", "m.py", {{5, 7}}, method("C")), module);
  register_fix_target(index, target("run", "m.py", {{20, 22}}), module);
  register_fix_target(index, target("run", "m.py", {{30, 32}}, method("D")), module);
  register_fix_target(index, target("run", "m.py", {{40, 42}}, method("D")), module);

  const ClassKey c_key{module, "C"};
  const ClassKey d_key{module, "D"};
  // C's method and the module's function share a name without clashing, since they live in
  // separate maps; D has two methods of that name, so its slot is emptied.
  EXPECT_TRUE(index.class_members[c_key]["run"].has_value());
  EXPECT_TRUE(index.fix_targets[module]["run"].has_value());
  EXPECT_FALSE(index.class_members[d_key]["run"].has_value());
  // Default keys are grouped by simple name alone, across both classes and the module function.
  EXPECT_EQ(index.default_keys["run"], keys("m.py", {{5, 7}, {20, 22}, {30, 32}, {40, 42}}));
}

TEST(BuildFixIndex, WithoutTargetsNothingIsIndexed) {
  CheckedTree tree;
  tree.add("base.py", R"py(class Base:
    def __init__(self, a):
        pass
)py");
  tree.add("user.py", R"py(from base import Base
class User(Base):
    pass
)py");
  FixIndex built = tree.build();
  EXPECT_FALSE(built.has_targets());
  // Canonical paths are worked out for both files even though nothing else is filled in.
  EXPECT_EQ(built.canonical_paths.size(), 2u);
  EXPECT_TRUE(built.canonical_files.empty());
  EXPECT_TRUE(built.index.class_bases.empty());
  EXPECT_TRUE(built.index.class_members.empty());
  EXPECT_TRUE(built.index.bindings.empty());
}

TEST(BuildFixIndex, ConstructorTargetsFromAnInheritedInit) {
  CheckedTree tree;
  const fs::path base = tree.add("base.py",
                                 R"py(class Base:
    def __init__(self, a, b=1):
        self.a = a
)py");
  // Read back so that the byte range recorded in the target can be sliced out of the same text.
  const std::string base_text = *support::read_source(base);
  const fs::path child = tree.add("child.py",
                                  R"py(import dataclasses
from base import Base
class Child(Base):
    pass
class WithNew(Base):
    def __new__(cls, *args):
        return super().__new__(cls)
class Grand(WithNew):
    pass
class Own(Base):
    def __init__(self, c):
        pass
@dataclasses.dataclass
class Data(Base):
    x: int
class Unrelated:
    pass
class OwnFixed(Base):
    def __init__(self, c=3):
        pass
)py");
  FixIndex built = tree.build();
  ASSERT_TRUE(built.has_targets());

  const model::FixTarget* init = find_class_member_target(built.index, fs::canonical(base), "Base", "__init__", false);
  ASSERT_NE(init, nullptr);
  ASSERT_EQ(init->removed_defaults.size(), 1u);
  const TextRange b_default = init->removed_defaults[0].range;
  // The removed range takes in the equals sign, not just the value.
  EXPECT_EQ(base_text.substr(b_default.start, b_default.length()), "=1");

  struct Case {
    const char* cls;
    bool has_target;
    bool rewritable;
  };
  // Having a target and being rewritable are separate. WithNew inherits the fixed __init__, but
  // its __new__ also receives the constructor arguments, so its target is not rewritable, and
  // Grand inherits both. Own defines an __init__ without defaults, Data gets a generated one, and
  // Unrelated has no base to inherit from.
  for (const Case& c : {Case{"Child", true, true}, Case{"WithNew", true, false}, Case{"Grand", true, false},
                        Case{"Own", false, false}, Case{"Data", false, false}, Case{"Unrelated", false, false}}) {
    const model::FixTarget* constructor = module_target(built, child, c.cls);
    ASSERT_EQ(constructor != nullptr, c.has_target) << c.cls;
    // Classes expected to have no target end here; the checks below dereference the pointer.
    if (!constructor) continue;
    EXPECT_TRUE(std::holds_alternative<model::ConstructorTarget>(constructor->kind)) << c.cls;
    EXPECT_EQ(constructor->rewritable, c.rewritable) << c.cls;
    EXPECT_EQ(constructor->file, base) << c.cls;  // its defaults live in the base's file
    // The names come from the inherited __init__ and include self, so a call's first argument
    // matches the second entry.
    EXPECT_EQ(constructor->positional_names, (std::vector<std::string>{"self", "a", "b"})) << c.cls;
    EXPECT_EQ(constructor->removed_defaults, init->removed_defaults) << c.cls;
  }
  for (const char* name : {"Child", "WithNew", "Grand"}) {
    EXPECT_TRUE(built.index.fixed_names.contains(name)) << name;
    // Looking up the subclass name leads to the same default key as the base: the base's file with
    // the range of "=1".
    EXPECT_EQ(built.index.default_keys[name], keys(base, {b_default})) << name;
  }
  // A class's own fixed __init__ is found first: the constructor carries its defaults.
  const model::FixTarget* own = module_target(built, child, "OwnFixed");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->file, child);
  EXPECT_EQ(own->positional_names, (std::vector<std::string>{"self", "c"}));
  const model::FixTarget* base_constructor = module_target(built, base, "Base");
  ASSERT_NE(base_constructor, nullptr);
  EXPECT_TRUE(std::holds_alternative<model::ConstructorTarget>(base_constructor->kind));
}

TEST(BuildFixIndex, BasesAndMetaclassesReexportedByAPackage) {
  CheckedTree tree;
  const fs::path impl = tree.add("pkg/impl.py",
                                 R"py(class Meta(type):
    pass
class Base:
    def __init__(self, a=1):
        pass
def func(x=2):
    pass
)py");
  const fs::path init = tree.add("pkg/__init__.py", "from .impl import Base, Meta, func\n");
  // C reaches the base through an imported name and D through an attribute of the package, so both
  // routes are resolved.
  const fs::path user = tree.add("user.py",
                                 R"py(from pkg import Base, Meta
import pkg
class C(Base, metaclass=Meta):
    pass
class D(pkg.Base):
    pass
)py");
  FixIndex built = tree.build();
  const ClassKey base_key{fs::canonical(impl), "Base"};
  const ClassKey meta_key{fs::canonical(impl), "Meta"};
  const ClassKey c_key{fs::canonical(user), "C"};
  const ClassKey d_key{fs::canonical(user), "D"};
  // The keys name impl.py, where the classes are defined, not the package file that passes them
  // on.
  EXPECT_EQ(built.index.class_bases[c_key], std::vector<ClassKey>{base_key});
  EXPECT_EQ(built.index.class_bases[d_key], std::vector<ClassKey>{base_key});
  EXPECT_EQ(built.index.metaclasses[c_key], std::set<ClassKey>{meta_key});
  ASSERT_NE(module_target(built, user, "C"), nullptr);
  ASSERT_NE(module_target(built, user, "D"), nullptr);
  EXPECT_EQ(module_target(built, user, "C")->file, impl);

  // The package's name leads to the definition's target and class.
  const model::FixTarget* func = find_fix_target(built.index, fs::canonical(init), "func");
  ASSERT_NE(func, nullptr);
  EXPECT_EQ(func->qualname, "func");
  EXPECT_EQ(resolve_reexport(built.index, fs::canonical(init), "Base"), base_key);
  // Two hops: user.py imports from the package, whose __init__.py imports from impl.py.
  EXPECT_EQ(resolve_reexport(built.index, fs::canonical(user), "Base"), base_key);

  // The index's direct subclasses are those of its final bases: the
  // re-exported bases are resolved first.
  EXPECT_EQ(built.subclasses, direct_subclasses(built.index));
  EXPECT_EQ(built.subclasses[base_key], (std::vector<ClassKey>{c_key, d_key}));
}

TEST(BuildFixIndex, ModulesImportingFromEachOtherEndTheSearch) {
  CheckedTree tree;
  // Each module looks for name in the other, and neither defines it. The default on f is there so
  // that the tree has a target and gets indexed.
  tree.add("a.py", R"py(from b import name
def f(x=1):
    pass
)py");
  const fs::path b = tree.add("b.py", "from a import name\n");
  FixIndex built = tree.build();
  ASSERT_TRUE(built.has_targets());
  // The search has to end with no result instead of following the two imports round forever.
  EXPECT_EQ(find_fix_target(built.index, fs::canonical(b), "name"), nullptr);
  EXPECT_EQ(resolve_reexport(built.index, fs::canonical(b), "name"), std::nullopt);
}

TEST(BuildFixIndex, UnreadableAndUnparsableFilesAreLeftOut) {
  CheckedTree tree;
  tree.add("broken.py", R"py(class Broken:
    def m(self, x=1):
        pass
def (:
)py");
  tree.add("binary.py", "class Binary:\n    pass\n\xff\xfe\n");
  tree.add("gone.py", "");
  // Deleted after being added, so its path stays among the collected files but can no longer be
  // read.
  fs::remove(tree.root() / "gone.py");
  const fs::path good = tree.add("good.py", R"py(class Good:
    def m(self, x=1):
        pass
)py");
  FixIndex built = tree.build();
  ASSERT_TRUE(built.has_targets());
  EXPECT_EQ(built.canonical_files.size(), 4u);  // still checked files: imports may name them
  std::vector<std::string> indexed;
  for (const auto& [key, members] : built.index.class_members) indexed.push_back(key.qualname);
  // Broken has a method with a default too, but its file does not parse, so its class is absent.
  EXPECT_EQ(indexed, std::vector<std::string>{"Good"});
  const ClassKey good_key{fs::canonical(good), "Good"};
  EXPECT_TRUE(built.index.class_members[good_key].contains("m"));
}

TEST(BuildFixIndex, ModulesAreKeyedCanonicallyWhileDefaultsKeepThePathAsCollected) {
  CheckedTree tree;
  const fs::path real = tree.add("real/mod.py",
                                 R"py(import dataclasses
def f(x=1):
    pass
@dataclasses.dataclass
class Data:
    y: int = 2
)py");
  fs::create_directory_symlink(tree.root() / "real", tree.root() / "link");
  // Differs from the real path in two ways, a symlinked directory and a "." component;
  // canonicalising has to undo both.
  const fs::path collected = tree.root() / "link" / "." / "mod.py";
  // Replaces the path recorded by add, so the module is collected under this spelling alone.
  tree.files = {collected};
  FixIndex built = tree.build();

  // real is compared as it stands, which relies on the temporary root being canonical already.
  EXPECT_EQ(built.canonical_paths.at(collected), real);
  EXPECT_EQ(built.canonical_files, support::PathSet{real});
  ASSERT_TRUE(built.index.fix_targets.contains(real));
  EXPECT_FALSE(built.index.fix_targets.contains(collected));
  EXPECT_EQ(built.index.fix_targets[real]["f"]->file, collected);
  ASSERT_EQ(built.index.default_keys["f"].size(), 1u);
  // Compares the native strings because path equality works component by component and would
  // overlook a repeated separator.
  EXPECT_EQ(built.index.default_keys["f"].begin()->path.native(), collected.native());
  EXPECT_EQ(built.index.generated_init_classes, std::set<ClassKey>{(ClassKey{real, "Data"})});
  // A dataclass default belongs to the generated constructor, so the target has its own kind
  // rather than ConstructorTarget.
  EXPECT_EQ(module_target(built, real, "Data")->kind, model::TargetKind{model::DataclassConstructorTarget{}});
}

TEST(BuildFixIndex, ManyFilesAreIndexedInTheirOwnModules) {
  // More files than one batch of the parallel preparation, each with its own
  // class: a module recorded under another file's path loses it.
  CheckedTree tree;
  const fs::path root_file = tree.add("m0.py", R"py(class C0:
    def __init__(self, a=1):
        pass
)py");
  constexpr int kFiles = 300;
  for (int i = 1; i < kFiles; ++i)
    tree.add(fmt::format("m{}.py", i), fmt::format(R"py(from m0 import C0
class C{}(C0):
    pass
)py",
                                                   i));
  FixIndex built = tree.build();
  for (int i = 1; i < kFiles; ++i) {
    // add appends in call order and m0.py went first, so files[i] is the path of the module that
    // defines the class numbered i.
    const model::FixTarget* constructor = module_target(built, tree.files[i], fmt::format("C{}", i));
    ASSERT_NE(constructor, nullptr) << i;
    // The inherited __init__ lives in m0.py, so the constructor's defaults point there and not at
    // the subclass's file.
    EXPECT_EQ(constructor->file, root_file) << i;
  }
}

TEST(BuildFixIndex, AFileCollectedTwiceIsIndexedInTurnAndKnownFromItsFirstTurn) {
  // One module collected under two paths: both copies write the same
  // entries, and its classes are known to the modules after its first copy.
  for (bool user_first : {false, true}) {
    CheckedTree tree;
    tree.add("pkg/__init__.py", "");
    const fs::path real = tree.add("pkg/mod.py", R"py(class Outer:
    class Inner: pass
class D(Outer): pass
)py");
    // With this link, alias/mod.py and pkg/mod.py have the same canonical path and so share one
    // set of class keys.
    fs::create_directory_symlink(tree.root() / "pkg", tree.root() / "alias");
    // The function's default supplies the target without which the tree would not be indexed.
    const fs::path user = tree.add("user.py", R"py(from pkg import mod
class C(mod.Outer.Inner): pass
def f(x=1): pass
)py");
    const fs::path init = tree.root() / "pkg" / "__init__.py";
    const fs::path alias = tree.root() / "alias" / "mod.py";
    // Both orders end with the second copy of the module; what varies is whether user.py comes
    // before or after the first copy.
    tree.files =
        user_first ? std::vector<fs::path>{init, user, alias, real} : std::vector<fs::path>{init, alias, user, real};
    FixIndex built = tree.build();
    ASSERT_TRUE(built.has_targets());
    // Indexing the module twice leaves one base entry for D, not two.
    EXPECT_EQ(built.index.class_bases.at(ClassKey{real, "D"}), std::vector<ClassKey>{(ClassKey{real, "Outer"})});
    EXPECT_FALSE(built.index.unreliable_classes.contains(ClassKey{real, "D"}));
    // When user.py goes first, no copy of the module has been indexed yet, so mod.Outer.Inner is
    // unknown and C gets no bases. After the alias copy the nested class is found under the
    // canonical path.
    const std::vector<ClassKey> expected =
        user_first ? std::vector<ClassKey>{} : std::vector<ClassKey>{ClassKey{real, "Outer.Inner"}};
    // C has an entry even when its list is empty; at would throw if the class itself were missing.
    EXPECT_EQ(built.index.class_bases.at(ClassKey{user, "C"}), expected) << user_first;
  }
}

}  // namespace
}  // namespace brevant::fix::fix_index_test
