// Reading imports and building the installed-module index: relative resolution, package
// listing of the seeds, resolution order and the closure over installed imports.
#include "environment/module_index.h"

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::environment {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;
using Names = std::set<std::string>;

// Parses the source and passes the statement list on to module_imports. The dotted module name and
// the package flag go with it because a relative import can only be resolved against both.
ModuleImports imports_of(std::string_view source, std::string_view module, bool is_package) {
  auto parsed = python::parse_module(source);
  EXPECT_TRUE(parsed);
  return module_imports(parsed->body, module, is_package);
}

TEST(ModuleImports, RelativeImportsResolveAgainstTheModule) {
  // One leading dot means the package that holds the module. For the plain module `a.b` that is
  // `a`, so `from . import c` gives `a` and `a.c`; when `a.b` is itself a package the dot means
  // `a.b`. Each name after `import` is also recorded as a possible submodule, since the statement
  // cannot tell a submodule from an attribute. Climbing past the top, as `from ..` does in `a`,
  // yields nothing. Imports inside functions or under TYPE_CHECKING are left out.
  struct Case {
    const char* source;
    const char* module;
    bool is_package;
    Names imported;
  } cases[] = {
      {"from . import c\n", "a.b", false, {"a", "a.c"}},
      {"from .c import d\n", "a.b", true, {"a.b.c", "a.b.c.d"}},
      {"from .. import x\n", "a", false, {}},
      {"from ..m import x\n", "a.b.c", false, {"a.m", "a.m.x"}},
      {"from .m import x\n", "", false, {"m", "m.x"}},
      {"from . import x\n", "", false, {}},
      {"from ..m import x\n", "", false, {}},
      {"from m import *\n", "", false, {"m"}},
      {"import a.b as c, d\n", "", false, {"a.b", "d"}},
      {R"py(def f():
    import inner
if TYPE_CHECKING:
    import typed
)py",
       "",
       false,
       {}},
  };
  // The source and module are printed on failure because the rows have no label of their own.
  for (const Case& c : cases) {
    EXPECT_EQ(imports_of(c.source, c.module, c.is_package).imported, c.imported) << c.source << " in " << c.module;
  }
}

TEST(ModuleImports, BindingsFollowTheLastStatement) {
  auto out = imports_of(R"py(import a.b
import a.b as c
from m import f as g, h
from m import *
from n import h
)py",
                        "pkg.mod", false);
  // `import a.b` binds only the first part, `a`, while the `as` form binds `c` to the full `a.b`.
  // `h` is imported from `m` and then from `n`, and the later statement wins. The star import
  // binds no name here.
  ImportBindings expected{{"a", ImportTarget::of_module("a")},
                          {"c", ImportTarget::of_module("a.b")},
                          {"g", ImportTarget::of_symbol("m", "f")},
                          {"h", ImportTarget::of_symbol("n", "h")}};
  EXPECT_EQ(out.bindings, expected);
  // The set of imported modules is not reduced the way the bindings are: `m.h` stays although `h`
  // now points into `n`, because both statements would load their module.
  EXPECT_EQ(out.imported, (Names{"a.b", "m", "m.f", "m.h", "n", "n.h"}));
}

TEST(ModuleImports, TryBodiesBindAndHandlersFallBack) {
  auto out = imports_of(R"py(try:
    import click
    from fast import f
except ImportError:
    from slow import f, g
    raise SystemExit(1)
else:
    from later import h
)py",
                        "", false);
  // A handler only fills names that the try body left unbound. `f` is in both, so it stays with
  // `fast`; `g` is only in the handler, so it comes from `slow`, even though that handler ends in
  // a raise. The else body binds like the try body.
  ImportBindings expected{{"click", ImportTarget::of_module("click")},
                          {"f", ImportTarget::of_symbol("fast", "f")},
                          {"g", ImportTarget::of_symbol("slow", "g")},
                          {"h", ImportTarget::of_symbol("later", "h")}};
  EXPECT_EQ(out.bindings, expected);
  // What they import is kept apart: a checked file's is followed, an installed module's not.
  EXPECT_EQ(out.imported, Names{});
  // `slow.f` is listed even though its binding lost to `fast.f`: every branch's imports are
  // collected here, whichever one supplied the name.
  EXPECT_EQ(out.imported_in_try, (Names{"click", "fast", "fast.f", "later", "later.h", "slow", "slow.f", "slow.g"}));
}

TEST(ListPackageModules, OnlyPackagesAndModuleFiles) {
  TempTree tree;
  tree.write("pkg/__init__.py", "");
  tree.write("pkg/a.py", "");
  tree.write("pkg/b.pyi", "");
  // The suffix must be exactly `.py`, so neither this upper-case spelling nor the `.pyi` stub
  // above is listed.
  tree.write("pkg/c.PY", "");
  tree.write("pkg/sub/__init__.py", "");
  tree.write("pkg/sub/m.py", "");
  // `tools` has no `__init__.py`, so it is not a package, and neither it nor the file inside is
  // listed.
  tree.write("pkg/tools/x.py", "");
  fs::create_directory_symlink(tree.root() / "pkg", tree.root() / "pkg/sub/loop");
  Names names;
  // The given prefix is put in front of every name found, but `pkg` itself is not added.
  list_package_modules(tree.root() / "pkg", "pkg", names);
  // The link back up is named but not listed again (it would never end).
  EXPECT_EQ(names, (Names{"pkg.a", "pkg.sub", "pkg.sub.loop", "pkg.sub.m"}));
}

TEST(ResolveInstalledModule, PackageBeatsModuleAndEarlierPathWins) {
  TempTree tree;
  tree.write("one/x/__init__.py", "");
  tree.write("one/x.py", "");
  tree.write("two/y.py", "");
  tree.write("three/y/__init__.py", "");
  tree.write("one/z.pyi", "");
  tree.mkdir("one/ns");
  // The order of this list is the search order, which the `y` case depends on.
  SearchPaths paths{tree.root() / "one", tree.root() / "two", tree.root() / "three"};
  auto x = resolve_installed_module("x", paths);
  ASSERT_TRUE(x);
  EXPECT_EQ(x->path, tree.root() / "one/x/__init__.py");
  EXPECT_TRUE(x->is_package);
  // Path order is settled before the package preference: `two/y.py` wins over the package in
  // `three` because `two` comes first. Only within one directory, as with `x`, does the package
  // beat the module file.
  auto y = resolve_installed_module("y", paths);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->path, tree.root() / "two/y.py");
  EXPECT_FALSE(y->is_package);
  // A stub alone or a directory without `__init__.py` does not count as an installed module.
  EXPECT_FALSE(resolve_installed_module("z", paths));
  EXPECT_FALSE(resolve_installed_module("ns", paths));
}

// Reduces the index to its names, so a test can compare the full membership and fail on an extra
// module as well as on a missing one.
Names index_names(const ModuleIndex& index) {
  Names out;
  for (const auto& [name, module] : index) out.insert(name);
  return out;
}

TEST(BuildModuleIndex, SeedsWholePackagesAndFollowsImports) {
  TempTree tree;
  fs::path site = tree.mkdir("site");
  tree.write("site/pkg/__init__.py", "from .sub import m\n");
  tree.write("site/pkg/sub/__init__.py", "");
  tree.write("site/pkg/sub/m.py", R"py(import dep.inner
from helper import f
)py");
  tree.write("site/pkg/tools/x.py", "");
  // This file does not parse, and the next holds a lone 0xE9 byte that is not valid UTF-8. Both
  // are left out of the index without ending the build.
  tree.write("site/pkg/broken.py", "def (:\n");
  tree.write("site/pkg/latin.py", "x = '\xe9'\n");
  tree.write("site/dep/__init__.py", "");
  tree.write("site/dep/inner.py", R"py(if TYPE_CHECKING:
    import typed_only
)py");
  tree.write("site/dep/unused.py", "");
  // Importing itself makes a cycle, so following imports must stop at names already handled.
  tree.write("site/helper.py", "import helper\n");
  tree.write("site/typed_only.py", "");
  tree.write("site/other.py", "");
  // The leading bytes are a UTF-8 byte order mark. Unless it is skipped, the import behind it is
  // lost and the index has no seed.
  fs::path checked = tree.write("project/main.py",
                                "\xEF\xBB\xBF"
                                "import pkg.sub\n");
  // The unclosed bracket makes the whole file unparsable, so even the valid `import other` before
  // it seeds nothing.
  fs::path broken = tree.write("project/broken.py", R"py(import other
(
)py");
  ModuleIndex index = build_module_index({checked, broken, tree.root() / "project/missing.py"}, {site});
  // `import dep.inner` in an installed module brings in the whole of `dep`, so that the
  // package's code is seen whole.
  EXPECT_EQ(index_names(index), (Names{"dep", "dep.inner", "dep.unused", "helper", "pkg", "pkg.sub", "pkg.sub.m"}));
  // The entry keeps the parsed tree and bindings along with the path, and the two statements of
  // the source are the two items in its body.
  const InstalledModule& m = index.at("pkg.sub.m");
  EXPECT_EQ(m.path, site / "pkg/sub/m.py");
  EXPECT_FALSE(m.is_package);
  EXPECT_EQ(m.bindings.at("f"), ImportTarget::of_symbol("helper", "f"));
  EXPECT_EQ(m.tree.body.size(), 2u);
  EXPECT_TRUE(index.at("pkg").is_package);
}

TEST(BuildModuleIndex, NamesAPackageServesAtRunTimeAreFollowed) {
  TempTree tree;
  fs::path site = tree.mkdir("site");
  tree.write("site/outer/__init__.py", "");
  // No file exists at `outer/extern/inner`. The name can only be matched to the copy under
  // `_vendor` from what this init file says: the listed names and the change to `sys.meta_path`.
  tree.write("site/outer/extern/__init__.py", "import sys\nnames = ('inner',)\nsys.meta_path.append(None)\n");
  tree.write("site/outer/_vendor/inner/__init__.py", "");
  tree.write("site/outer/_vendor/inner/mod.py", "class C:\n    pass\n");
  tree.write("site/served/__init__.py", "");
  tree.write("site/served/packages.py", "import sys\nsys.modules['served.packages.real'] = __import__('real')\n");
  tree.write("site/real/__init__.py", "");
  tree.write("site/real/pool.py", "class P:\n    pass\n");
  // Serves names, but not the one asked for.
  tree.write("site/quiet/__init__.py", "import sys\nsys.modules['quiet.other'] = sys\n");
  // A decoy: `quiet` assigns only `quiet.other`, so `quiet.real2` must not be taken for this
  // top-level module.
  tree.write("site/real2.py", "");
  fs::path checked = tree.write("project/main.py", R"py(from outer.extern.inner.mod import C
from served.packages.real.pool import P
from quiet.real2 import x
from outer.missing import y
)py");
  VendoredNames vendored;
  ModuleIndex index = build_module_index({checked}, {site}, std::nullopt, &vendored);
  // Each key is the name as the checked file imports it, and each value is the module that really
  // holds the code. The unresolved `quiet.real2` and `outer.missing` get no entry.
  EXPECT_EQ(vendored, (VendoredNames{{"outer.extern.inner.mod", "outer._vendor.inner.mod"},
                                     {"served.packages.real.pool", "real.pool"}}));
  EXPECT_TRUE(index.contains("outer._vendor.inner.mod"));
  EXPECT_TRUE(index.contains("real.pool"));
  EXPECT_FALSE(index.contains("real2"));
}

TEST(BuildModuleIndex, CheckedModulesOnTheSearchPathAreIndexedToo) {
  TempTree tree;
  fs::path main = tree.write("app/main.py", "from app import util\n");
  tree.write("app/__init__.py", "");
  tree.write("app/util.py", "");
  ModuleIndex index = build_module_index({main}, {tree.root()});
  // No import names `app.main`, yet it is indexed alongside the module it imports.
  EXPECT_EQ(index_names(index), (Names{"app", "app.main", "app.util"}));
}

}  // namespace
}  // namespace brevant::environment
