// Star imports over checked trees: which names a `from X import *` binds, and
// as what, with and without a static __all__ in X.
#include "fix/index/star_imports.h"

#include <string>

#include <gtest/gtest.h>

#include "fix_index_fixture.h"
#include "python/parser.h"

namespace brevant::fix::star_imports_test {
namespace {

using testing::CheckedTree;

// "f=m.py:f g=local" for the bindings; paths relative to the tree.
std::string render(const model::Bindings& bindings, const std::filesystem::path& root) {
  std::string out;
  for (const auto& [name, binding] : bindings) {
    if (!out.empty()) out += ' ';
    out += name + "=";
    if (const auto* member = binding.as_member()) {
      out += member->path.lexically_relative(root).string() + ":" + member->name;
    } else if (binding.is_local()) {
      out += "local";
    } else {
      out += "module";
    }
  }
  return out;
}

struct Bound {
  std::string bindings;
  std::string result;
};

// Binds the star imports of `importer`'s text (the file must be in the tree)
// on top of `bindings`.
Bound bind_in(CheckedTree& tree, const std::string& importer, model::Bindings bindings = {},
              void (*adjust)(FixIndex&) = nullptr) {
  FixIndex built = tree.build();
  if (adjust != nullptr) adjust(built);
  auto text = support::read_source(tree.root() / importer);
  EXPECT_TRUE(text.has_value());
  auto module = python::parse_module(*text);
  EXPECT_TRUE(module.has_value()) << *text;
  const model::NameSet names =
      bind_star_imports(module->body, tree.root() / importer, built.canonical_files, built.index, bindings);
  std::string result;
  for (const std::string& name : names) result += (result.empty() ? "" : " ") + name;
  return {render(bindings, tree.root()), result};
}

const char* kFixed = R"py(def f(a, b=1): pass
def g(a, b=1): pass
def _q(a, b=1): pass
)py";

TEST(StarImports, KnownAllSelectsAmongTheIndexedNames) {
  CheckedTree tree;
  tree.add("m.py", std::string("__all__ = ['f', '_q', 'missing']\n") + kFixed);
  tree.add("main.py", "from m import *\n");
  const Bound run = bind_in(tree, "main.py");
  EXPECT_EQ(run.bindings, "_q=m.py:_q f=m.py:f");
  EXPECT_EQ(run.result, "_q f");
}

TEST(StarImports, UnknownAllBindsPublicNames) {
  CheckedTree tree;
  tree.add("m.py", std::string(R"py(from k import h
from k import fixed_in_k
def plain(a): pass
)py") + kFixed);
  tree.add("k.py", R"py(def h(a): pass
def fixed_in_k(a, b=1): pass
)py");
  tree.add("n.py", "def h(a, c=1): pass\n");
  tree.add("main.py", "from m import *\n");
  // h came from a module where it is no fixed definition: a local binding,
  // which replaces the earlier one; a re-exported fixed function is a member;
  // a definition without defaults is bound too, as a local.
  model::Bindings before{{"h", model::Binding::member(tree.root() / "n.py", "h")}};
  const Bound run = bind_in(tree, "main.py", before);
  EXPECT_EQ(run.bindings, "f=m.py:f fixed_in_k=m.py:fixed_in_k g=m.py:g h=local plain=local");
  EXPECT_EQ(run.result, "f fixed_in_k g h plain");
}

TEST(StarImports, EmptyAllAndUnknownFormsDiffer) {
  CheckedTree tree;
  tree.add("empty.py", std::string("__all__ = []\n") + kFixed);
  tree.add("computed.py", std::string("__all__ = ['f'] + []\n") + kFixed);
  tree.add("main.py", "from empty import *\n");
  tree.add("other.py", "from computed import *\n");
  EXPECT_EQ(bind_in(tree, "main.py").bindings, "");
  EXPECT_EQ(bind_in(tree, "other.py").bindings, "f=computed.py:f g=computed.py:g");
}

TEST(StarImports, CandidatesOfClassesAndDuplicates) {
  CheckedTree tree;
  tree.add("m.py",
           R"py(class C:
    def __init__(self, a=1): pass
    def method(self, a=1): pass
def twice(a, b=1): pass
)py");
  tree.add("main.py", "from m import *\n");
  // The constructor makes the class a candidate; a method never is. A name
  // registered twice keeps an empty slot: still a candidate, bound as a local.
  const auto register_again = [](FixIndex& built) {
    for (auto& [module, slots] : built.index.fix_targets) {
      if (auto it = slots.find("twice"); it != slots.end() && it->second) {
        register_fix_target(built.index, *it->second, module);
        return;
      }
    }
    ADD_FAILURE() << "no target for twice";
  };
  EXPECT_EQ(bind_in(tree, "main.py").bindings, "C=m.py:C twice=m.py:twice");
  EXPECT_EQ(bind_in(tree, "main.py", {}, register_again).bindings, "C=m.py:C twice=local");
}

TEST(StarImports, OnlyIfAndTryBodiesAreScanned) {
  CheckedTree tree;
  tree.add("a.py", "def fa(x, y=1): pass\n");
  tree.add("b.py", "def fb(x, y=1): pass\n");
  tree.add("c.py", "def fc(x, y=1): pass\n");
  tree.add("d.py", "def fd(x, y=1): pass\n");
  tree.add("e.py", "def fe(x, y=1): pass\n");
  tree.add("main.py",
           R"py(if flag:
    pass
elif other:
    from a import *
try:
    pass
except E:
    from b import *
finally:
    from c import *
for x in y:
    from d import *
with m:
    from e import *
)py");
  EXPECT_EQ(bind_in(tree, "main.py").result, "fa fb fc");
}

TEST(StarImports, UnresolvedOrUnparsableModulesBindNothing) {
  CheckedTree tree;
  tree.add("broken.py", R"py(def f(a, b=1):
  return (
)py");
  tree.add("pkg/__init__.py", "def init_f(a, b=1): pass\n");
  tree.add("pkg/sub.py", R"py(from . import *
from nowhere import *
from broken import *
)py");
  tree.add("m.py", "def f(a, b=1): pass\n");
  EXPECT_EQ(bind_in(tree, "pkg/sub.py").bindings, "init_f=pkg/__init__.py:init_f");
}

// The index keeps the __all__ it read of each star-imported module; given
// those, binding takes them as they were then, without reading X again.
TEST(StarImports, TheAllReadWhileIndexingIsTakenAsItWas) {
  CheckedTree tree;
  tree.add("m.py", std::string("__all__ = ['f']\n") + kFixed);
  tree.add("main.py", "from m import *\n");
  FixIndex built = tree.build();
  ASSERT_EQ(built.star_sources.size(), 1u);
  EXPECT_EQ(built.star_sources.begin()->second, AllNames::of({"f"}));
  tree.add("m.py", std::string("__all__ = ['g']\n") + kFixed);

  auto module = python::parse_module("from m import *\n");
  ASSERT_TRUE(module.has_value());
  model::Bindings kept, read;
  const std::filesystem::path importer = tree.root() / "main.py";
  EXPECT_EQ(
      bind_star_imports(module->body, importer, built.canonical_files, built.index, kept, nullptr, &built.star_sources),
      model::NameSet{"f"});
  EXPECT_EQ(bind_star_imports(module->body, importer, built.canonical_files, built.index, read), model::NameSet{"g"});
}

}  // namespace
}  // namespace brevant::fix::star_imports_test
