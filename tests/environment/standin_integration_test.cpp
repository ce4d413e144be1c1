// One collection through the stand-in `ty` (pyright's language server): the real server's
// answers file each self-call under the class that defines the method.
#include <gtest/gtest.h>

#include <cstdlib>

#include "environment/installed_hooks.h"
#include "temp_tree.h"

namespace brevant::environment {
namespace {

namespace fs = std::filesystem;

TEST(StandinIntegration, PyrightLocatesDefiningClasses) {
  const fs::path bin = fs::path(BREVANT_SOURCE_DIR) / "node_modules/.bin";
  const fs::path standin = fs::path(BREVANT_BINARY_DIR) / "ty";
  if (!fs::exists(bin / "pyright-langserver") || !fs::exists(standin)) GTEST_SKIP() << "no stand-in or pyright";
  std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);

  testing::TempTree tree;
  tree.write("site/fakepkg/__init__.py", "from ._core import Base\n");
  tree.write("site/fakepkg/_core.py",
             "from typing import Optional\n\n\nclass Store:\n    def save(self, item, flush=False):\n        pass\n\n\n"
             "class Middle:\n    def step(self, a, key=None):\n        pass\n\n\n"
             "class Base(Middle):\n    store: Optional[Store]\n\n    def run(self, a, b):\n        self.step(a, b)\n"
             "        self.store.save(a, flush=True)\n");
  fs::path app = tree.write("project/app.py", "import fakepkg\n");

  HookCollectionContext context;
  context.python = PythonEnvironment{.pythonpath = (tree.root() / "site").string(),
                                     .virtual_env = (tree.root() / "novenv").string()};
  context.start_client = [&](const fs::path& root, const std::vector<fs::path>& paths) {
    return ty::TyClient::start_with(standin, {"server"}, root, paths, ty::TyTimeouts{});
  };
  auto hooks = collect_installed_hooks({app}, tree.root() / "project", context);
  ASSERT_TRUE(hooks) << hooks.error();
  model::MethodHooks middle{{"step", {{{2, {}, false}}, false}}};
  model::MethodHooks store{{"save", {{{1, {"flush"}, false}}, false}}};
  // `step` is defined in Middle, so the call is filed there and Base inherits it.
  model::HookMap expected{{{"fakepkg", "Base"}, middle},
                   {{"fakepkg._core", "Base"}, middle},
                   {{"fakepkg._core", "Middle"}, middle},
                   {{"fakepkg._core", "Store"}, store}};
  EXPECT_EQ(*hooks, expected);
}

}  // namespace
}  // namespace brevant::environment
