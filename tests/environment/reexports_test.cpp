// Re-exports of enclosing packages: what each kind of __init__ statement exposes, the
// private-directory walk with its hidden flag, the cache and the two errors.
#include "environment/reexports.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::environment {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// One init text and what it should expose. The names are those defined in the checked module, not
// the aliases given to them. The two flags default to false so that rows exposing only names can
// leave them out.
struct InitCase {
  const char* label;
  const char* init;
  std::set<std::string> names;
  bool star = false;
  bool module = false;
};

// Adds nothing to the base class; it exists so that the parameterised test has a fixture carrying
// one InitCase.
class InitStatements : public ::testing::TestWithParam<InitCase> {};

// The checked file is pkg/mod.py directly below the project root; the case's text is
// pkg/__init__.py.
TEST_P(InitStatements, ExposeWhatTheRulesSay) {
  const InitCase& c = GetParam();
  TempTree tree;
  tree.write("pkg/__init__.py", c.init);
  fs::path file = tree.write("pkg/mod.py", "");
  // Gives the row that imports from `.other` a real module, so its empty result comes from the
  // target being a different file, not a missing one.
  tree.write("pkg/other.py", "");
  ReexportCache cache;
  // The arguments are the directory whose exposure is asked for, the checked file, the project
  // root where the walk begins, and the cache.
  auto entry = package_reexports(tree.root() / "pkg", file, tree.root(), cache);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->info->names, c.names);
  EXPECT_EQ(entry->info->star, c.star);
  EXPECT_EQ(entry->info->module, c.module);
  // `pkg` has no leading underscore, so it cannot be hidden whatever its init file exposes.
  EXPECT_FALSE(entry->hidden);
}

// Rows are judged by the state after the last statement. With `_Foo` and `_Bar` imported, a second
// `__all__` holding only `_Foo` leaves just `_Foo`, while `+=` keeps both; a value that is not a
// literal or a `del` drops the list, and the private name with it. Branches with an unknown test
// all count, and a constant test decides which are read. In the last row the literal is split
// because the `f` of `from` is a hex digit and would otherwise be taken into the `\xBF` escape.
const InitCase kInitCases[] = {
    {"plain_from", "from .mod import Foo\n", {"Foo"}},
    {"renamed_keeps_own_name", "from .mod import Foo as Bar\n", {"Foo"}},
    {"private_alias_hidden", "from .mod import Foo as _Foo\n", {}},
    {"private_alias_in_all",
     R"py(from .mod import Foo as _Foo
__all__ = ['_Foo']
)py",
     {"Foo"}},
    {"absolute_from", "from pkg.mod import Foo\n", {"Foo"}},
    {"other_module_ignored", "from .other import Foo\n", {}},
    {"star", "from .mod import *\n", {}, true},
    {"from_package_module", "from . import mod\n", {}, false, true},
    {"import_dotted", "import pkg.mod\n", {}, false, true},
    {"import_enclosing_dir", "import pkg\n", {}, false, true},
    {"attribute_of_module",
     R"py(from . import mod as m
Bar = m.Foo
)py",
     {"Foo"},
     false,
     true},
    {"nested_attribute",
     R"py(from . import mod as m
Bar = m.sub.Foo
)py",
     {},
     false,
     true},
    {"reassigned",
     R"py(from .mod import Foo
Foo = 1
)py",
     {}},
    {"deleted",
     R"py(from .mod import Foo
del Foo
)py",
     {}},
    {"deleted_in_tuple",
     R"py(from .mod import Foo, Bar
del (Foo, x)
)py",
     {"Bar"}},
    {"def_does_not_remove",
     R"py(from .mod import Foo
def Foo(): ...
)py",
     {"Foo"}},
    {"import_does_not_remove",
     R"py(from .mod import Foo
import other as Foo
)py",
     {"Foo"}},
    {"all_replaced",
     R"py(from .mod import _Foo, _Bar
__all__ = ['_Bar']
__all__ = ['_Foo']
)py",
     {"_Foo"}},
    {"all_extended",
     R"py(from .mod import _Foo, _Bar
__all__ = ['_Foo']
__all__ += ('_Bar',)
)py",
     {"_Foo", "_Bar"}},
    {"all_annotated",
     R"py(from .mod import _Foo
__all__: list = ['_F' 'oo']
)py",
     {"_Foo"}},
    {"all_not_literal",
     R"py(from .mod import _Foo
__all__ = ['_Foo']
__all__ = make()
)py",
     {}},
    {"all_deleted",
     R"py(from .mod import _Foo
__all__ = ['_Foo']
del __all__
)py",
     {}},
    {"if_unknown_both_branches",
     R"py(if TYPE_CHECKING:
    from .mod import A
else:
    from .mod import B
)py",
     {"A", "B"}},
    {"if_false_skipped",
     R"py(if False:
    from .mod import A
elif 0:
    from .mod import B
)py",
     {}},
    {"if_true_stops",
     R"py(if True:
    from .mod import A
else:
    from .mod import B
)py",
     {"A"}},
    {"elif_true_stops",
     R"py(if x:
    from .mod import A
elif 1:
    from .mod import B
else:
    from .mod import C
)py",
     {"A", "B"}},
    {"compound_bodies",
     R"py(try:
    from .mod import A
except ImportError:
    from .mod import B
finally:
    pass
for _ in ():
    from .mod import C
with x:
    from .mod import D
match y:
    case 1:
        from .mod import E
)py",
     {"A", "B", "C", "D", "E"}},
    {"function_and_class_bodies_ignored",
     R"py(def f():
    from .mod import A
class K:
    from .mod import B
)py",
     {}},
    {"bom_parses",
     "\xEF\xBB\xBF"
     "from .mod import Foo\n",
     {"Foo"}},
};

// The label becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Reexports, InitStatements, ::testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PackageReexports, PrivateDirectoryHiddenUnlessExposed) {
  // `_impl` is private by its underscore, and `hidden` says whether it stays so. An init file in
  // `pkg` that imports `_impl` or anything from the checked module below it lifts the hiding.
  struct Case {
    const char* init;
    bool hidden;
  } cases[] = {
      {"", true},
      {"from . import _impl\n", false},
      {"from ._impl.mod import *\n", false},
  };
  for (const Case& c : cases) {
    // Tree and cache are made anew for each case, since a level cached by one case must not answer
    // for the next.
    TempTree tree;
    tree.write("pkg/__init__.py", c.init);
    // A syntax error proves that a hidden level never reads its init file.
    tree.write("pkg/_impl/__init__.py", R"py(from .mod import Foo
(
)py");
    fs::path file = tree.write("pkg/_impl/mod.py", "");
    ReexportCache cache;
    auto entry = package_reexports(tree.root() / "pkg/_impl", file, tree.root(), cache);
    if (c.hidden) {
      ASSERT_TRUE(entry) << entry.error();
      EXPECT_TRUE(entry->hidden);
      // The level hands on the info of pkg itself.
      EXPECT_EQ(entry->info, cache.at({tree.root() / "pkg", file}).info);
    } else {
      // Failure is the expected result here: once the directory is exposed its own init file is
      // read, and the syntax error in it surfaces.
      ASSERT_FALSE(entry) << c.init;
      EXPECT_NE(entry.error().find("could not parse"), std::string::npos);
    }
  }
}

TEST(PackageReexports, HiddenPropagatesDownAndRootIsNeverHidden) {
  TempTree tree;
  // The root's name has a leading underscore on purpose, to show that the private-name rule is not
  // applied to the root itself.
  fs::path root = tree.mkdir("_root");
  tree.write("_root/pkg/__init__.py", "");
  tree.write("_root/pkg/_impl/__init__.py", "");
  // This import would expose `Foo` if it were read. The level lies below the hidden `_impl`, so it
  // is hidden too and the name set stays empty.
  tree.write("_root/pkg/_impl/__dunder__/__init__.py", "from .mod import Foo\n");
  fs::path file = tree.write("_root/pkg/_impl/__dunder__/mod.py", "");
  // Both calls share this cache, so the second can start from the root level that the first has
  // stored.
  ReexportCache cache;
  auto at_root = package_reexports(root, file, root, cache);
  ASSERT_TRUE(at_root);
  EXPECT_FALSE(at_root->hidden);
  auto deep = package_reexports(root / "pkg/_impl/__dunder__", file, root, cache);
  ASSERT_TRUE(deep);
  EXPECT_TRUE(deep->hidden);
  EXPECT_TRUE(deep->info->names.empty());
}

TEST(PackageReexports, DirectoryWithoutInitPassesInfoOnAndWalkReachesRoot) {
  TempTree tree;
  // Only the root has an init file. Its relative import still resolves to `a/b/mod.py`, although
  // `a` and `a/b` are not packages.
  tree.write("__init__.py", "from .a.b.mod import Foo\n");
  fs::path file = tree.write("a/b/mod.py", "");
  ReexportCache cache;
  auto entry = package_reexports(tree.root() / "a/b", file, tree.root(), cache);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->info->names, std::set<std::string>{"Foo"});
  // A directory without an init file adds nothing, so its info equals the one stored for the root.
  // Cache keys pair a directory with the checked file, because the same init file exposes
  // different names for different files.
  EXPECT_EQ(entry->info, cache.at({tree.root(), file}).info);
}

TEST(PackageReexports, OutsideRootStartsAtHighestPackage) {
  TempTree tree;
  // The checked file is under `lib`, beside this root and not below it, so the root cannot serve
  // as the start of the walk.
  fs::path root = tree.mkdir("project");
  tree.write("lib/pkg/__init__.py", "from .sub.mod import Foo\n");
  tree.write("lib/pkg/sub/__init__.py", "from .mod import Bar\n");
  fs::path file = tree.write("lib/pkg/sub/mod.py", "");
  ReexportCache cache;
  auto entry = package_reexports(tree.root() / "lib/pkg/sub", file, root, cache);
  ASSERT_TRUE(entry) << entry.error();
  // What the levels expose adds up: `pkg` contributes `Foo` and `sub` contributes `Bar`.
  EXPECT_EQ(entry->info->names, (std::set<std::string>{"Bar", "Foo"}));
  // lib has no init file: the walk starts there and goes no higher.
  EXPECT_TRUE(cache.contains({tree.root() / "lib", file}));
  EXPECT_FALSE(cache.contains({tree.root(), file}));
}

TEST(PackageReexports, CheckedInitFileIsPartOfItsOwnChain) {
  TempTree tree;
  // The checked file is the init file itself, so `.` refers to the very module being checked and
  // the star counts as exposing it.
  fs::path file = tree.write("pkg/__init__.py", "from . import *\n");
  ReexportCache cache;
  auto entry = package_reexports(tree.root() / "pkg", file, tree.root(), cache);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->info->star);
}

TEST(PackageReexports, CachedResultIsReturnedWithoutReading) {
  TempTree tree;
  fs::path init = tree.write("pkg/__init__.py", "from .mod import Foo\n");
  fs::path file = tree.write("pkg/mod.py", "");
  ReexportCache cache;
  auto first = package_reexports(tree.root() / "pkg", file, tree.root(), cache);
  ASSERT_TRUE(first);
  fs::remove(init);
  // The new text cannot be parsed, so a second call that read the file again would return an
  // error. Its success shows that the stored entry was used.
  tree.write("pkg/__init__.py", "(\n");
  auto second = package_reexports(tree.root() / "pkg", file, tree.root(), cache);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->info, second->info);
}

TEST(PackageReexports, UnreadableAndUnparsableInitEndTheRun) {
  TempTree tree;
  // The byte 0xFF never occurs in valid UTF-8, so reading fails before parsing begins.
  fs::path init = tree.write("pkg/__init__.py", "x = '\xff'\n");
  fs::path file = tree.write("pkg/mod.py", "");
  ReexportCache cache;
  auto unreadable = package_reexports(tree.root() / "pkg", file, tree.root(), cache);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), fmt::format("could not read {}: stream did not contain valid UTF-8", init.string()));
  // A level that fails is not stored, while the root level finished before it is. The second half
  // of this test relies on that: the same cache is used again, and the rewritten file must be
  // read.
  EXPECT_FALSE(cache.contains({tree.root() / "pkg", file}));
  EXPECT_TRUE(cache.contains({tree.root(), file}));

  tree.write("pkg/__init__.py", "def (:\n");
  auto unparsable = package_reexports(tree.root() / "pkg", file, tree.root(), cache);
  ASSERT_FALSE(unparsable);
  // Only the start of the message is compared, because the parser's own description follows it.
  EXPECT_TRUE(unparsable.error().starts_with(fmt::format("could not parse {}: ", init.string()))) << unparsable.error();
}

}  // namespace
}  // namespace brevant::environment
