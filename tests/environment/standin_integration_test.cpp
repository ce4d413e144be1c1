// One collection through the stand-in `ty` (pyright's language server): the real server's
// answers file each self-call under the class that defines the method.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "environment/installed_hooks.h"
#include "environment/module_index.h"
#include "environment/no_standard_library_hooks.h"
#include "environment/self_calls.h"
#include "testing/temp_tree.h"

namespace brevant::ty {
void PrintTo(const DefinitionLocation& location, std::ostream* out) { *out << location.path << ":" << location.line; }
}  // namespace brevant::ty

namespace brevant::environment {
namespace {

namespace fs = std::filesystem;

// The stand-in beside the build's binaries, with pyright's language server on PATH; empty
// when either is missing.
fs::path standin_on_path() {
  const fs::path bin = fs::path(BREVANT_SOURCE_DIR) / "node_modules/.bin";
  const fs::path standin = fs::path(BREVANT_BINARY_DIR) / "ty";
  if (!fs::exists(bin / "pyright-langserver") || !fs::exists(standin)) return {};
  const char* current = std::getenv("PATH");
  std::string path = bin.string() + ":" + (current != nullptr ? current : "/usr/bin:/bin");
  if (current == nullptr || std::string_view(current).find(bin.string()) == std::string_view::npos) {
    ::setenv("PATH", path.c_str(), 1);
  }
  return standin;
}

// These tests check pyright's answers, not how fast they come: on a loaded machine its first
// query over a package can pass the run's own limits, so they allow more.
ty::TyTimeouts patient_timeouts() {
  return ty::TyTimeouts{.initialize = std::chrono::minutes(2), .definition = std::chrono::minutes(2)};
}

TEST(StandinIntegration, PyrightLocatesDefiningClasses) {
  const fs::path standin = standin_on_path();
  if (standin.empty()) GTEST_SKIP() << "no stand-in or pyright";

  testing::TempTree tree;
  tree.write("site/fakepkg/__init__.py", "from ._core import Base\n");
  tree.write("site/fakepkg/_core.py",
             R"py(from typing import Optional


class Store:
    def save(self, item, flush=False):
        pass


class Middle:
    def step(self, a, key=None):
        pass


class Base(Middle):
    store: Optional[Store]

    def run(self, a, b):
        self.step(a, b)
        self.store.save(a, flush=True)
)py");
  // The project names both methods: hooks are learnt for the methods a checked file names.
  fs::path app = tree.write("project/app.py", R"py(import fakepkg


class Mine(fakepkg.Base):
    def step(self, a, key=1):
        pass


def save(item, flush=False):
    pass
)py");

  HookCollectionContext context;
  context.python = PythonEnvironment{.pythonpath = (tree.root() / "site").string(),
                                     .virtual_env = (tree.root() / "novenv").string()};
  context.start_client = [&](const fs::path& root, const std::vector<fs::path>& paths, const std::optional<fs::path>&) {
    return ty::TyClient::start_with(standin, {"server"}, root, paths, patient_timeouts());
  };
  auto hooks = collect_installed_hooks({app}, tree.root() / "project", context);
  ASSERT_TRUE(hooks) << hooks.error();
  model::MethodHooks middle{{"step", {{{2, {}, false}}, false}}};
  model::MethodHooks store{{"save", {{{1, {"flush"}, false}}, false}}};
  // `step` is defined in Middle, so the call is filed there and Base inherits it, and so
  // does the checked Mine. The call through `self.store` is one on another object, which
  // any class's `save` may receive.
  model::HookMap expected{
      {{"app", "Mine"}, middle},
      {{"fakepkg", "Base"}, middle},
      {{"fakepkg._core", "Base"}, middle},
      {{"fakepkg._core", "Middle"}, middle},
      {{"fakepkg._core", "Store"}, store},
      {{model::kLibraryUses, model::kEveryMethod}, {{"save", {{{1, {"flush"}, false, "fakepkg._core"}}, false}}}},
      {{model::kNoStandardLibrary, model::kEveryMethod}, kNoStandardLibraryHooks}};
  EXPECT_EQ(*hooks, expected);
}

// What the calls left unasked rely on (reachable_classes.h): pyright answers a member with a
// line that spells its name, in the class statement that declares it, and a name only
// `__getattr__` supplies with nothing.
TEST(StandinIntegration, AnswersSpellTheNameTheyDeclare) {
  const fs::path standin = standin_on_path();
  if (standin.empty()) GTEST_SKIP() << "no stand-in or pyright";
  testing::TempTree tree;
  const std::string text = R"py(def helper(self):
    pass


class Dynamic:
    def __getattr__(self, name):
        return helper


class Declared:
    __slots__ = ("slot",)
    alias = helper

    def __init__(self):
        self.stored = helper

    def defined(self):
        pass


class Calls:
    def __init__(self):
        self.dynamic = Dynamic()
        self.declared = Declared()

    def run(self):
        self.dynamic.anything()
        self.declared.alias()
        self.declared.stored()
        self.declared.defined()
        self.declared.slot()
)py";
  const fs::path module = tree.write("site/pkg/core.py", text);
  tree.write("site/pkg/__init__.py", "");
  auto client =
      ty::TyClient::start_with(standin, {"server"}, tree.mkdir("project"), {tree.root() / "site"}, patient_timeouts());
  ASSERT_TRUE(client) << client.error();
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const auto line_of = [&](std::string_view start) {
    return static_cast<uint64_t>(std::ranges::find(lines, start) - lines.begin());
  };
  const uint64_t declared_first = line_of("class Declared:");
  const uint64_t declared_end = line_of("class Calls:");
  for (std::string_view name : {"anything", "alias", "stored", "defined", "slot"}) {
    const size_t call = text.rfind(std::string(name) + "()");
    auto answer = client->definition(module, text, static_cast<uint32_t>(call));
    ASSERT_TRUE(answer) << answer.error();
    if (name == "anything") {
      EXPECT_TRUE(answer->empty()) << name;
      continue;
    }
    ASSERT_EQ(answer->size(), 1u) << name;
    const uint64_t line = answer->front().line;
    ASSERT_LT(line, lines.size()) << name;
    EXPECT_NE(lines[line].find(name), std::string::npos) << name << " answered at: " << lines[line];
    EXPECT_GE(line, declared_first) << name;
    EXPECT_LT(line, declared_end) << name;
  }
}

// The stand-in's shortcuts must not change what pyright answers: every definition query of a
// slice of a real installed package gets the same locations from the proxy as it is, from
// the proxy with its shortcuts switched off (BREVANT_TY_PROXY_PLAIN=1), and with the queries
// sent together. The whole package is
// opened, as in a run; only the queries are a slice, to stay well within a minute.
TEST(StandinIntegration, ShortcutsKeepEveryDefinitionAnswer) {
  const fs::path standin = standin_on_path();
  if (standin.empty()) GTEST_SKIP() << "no stand-in or pyright";
  testing::TempTree tree;
  fs::path app = tree.write("project/app.py", "import networkx\n");
  SearchPaths search_paths = python_search_paths(process_python_environment());
  ModuleIndex index = build_module_index({app}, search_paths);
  if (!index.contains("networkx")) GTEST_SKIP() << "networkx is not installed";
  std::vector<SelfCall> calls = collect_self_calls(index).calls;
  // Every seventh call: a few hundred queries spread over the whole package.
  std::vector<SelfCall> slice;
  for (size_t i = 0; i < calls.size(); i += 7) slice.push_back(calls[i]);
  ASSERT_GE(slice.size(), 200u);

  using Answers = std::vector<std::vector<ty::DefinitionLocation>>;
  auto ask = [&](bool plain, bool together) -> Result<Answers> {
    if (plain) {
      ::setenv("BREVANT_TY_PROXY_PLAIN", "1", 1);
    } else {
      ::unsetenv("BREVANT_TY_PROXY_PLAIN");
    }
    auto client =
        ty::TyClient::start_with(standin, {"server"}, tree.root() / "project", search_paths, patient_timeouts());
    ::unsetenv("BREVANT_TY_PROXY_PLAIN");
    if (!client) return fail(client.error());
    for (const auto& [name, module] : index) {
      if (auto opened = client->open_document(module.path, *module.text); !opened) return fail(opened.error());
    }
    if (together) {
      std::vector<ty::TyClient::DefinitionQuery> queries;
      for (const SelfCall& call : slice) {
        const InstalledModule& module = index.at(call.module);
        queries.push_back({&module.path, *module.text, static_cast<uint32_t>(call.offset)});
      }
      return client->definitions(queries);
    }
    Answers answers;
    for (const SelfCall& call : slice) {
      const InstalledModule& module = index.at(call.module);
      auto locations = client->definition(module.path, *module.text, static_cast<uint32_t>(call.offset));
      if (!locations) return fail(locations.error());
      answers.push_back(std::move(*locations));
    }
    return answers;
  };
  auto plain = ask(true, false);
  ASSERT_TRUE(plain) << plain.error();
  auto fast = ask(false, false);
  ASSERT_TRUE(fast) << fast.error();
  // Nor does sending the queries together rather than one after the other.
  auto together = ask(false, true);
  ASSERT_TRUE(together) << together.error();
  // Most queries find their method; a comparison of empty answers would prove nothing.
  size_t found = 0;
  for (const auto& locations : *plain) found += locations.empty() ? 0 : 1;
  EXPECT_GE(found * 2, plain->size());
  ASSERT_EQ(plain->size(), fast->size());
  for (size_t i = 0; i < plain->size(); ++i) {
    EXPECT_EQ((*plain)[i], (*fast)[i]) << slice[i].module << " at byte " << slice[i].offset << " (" << slice[i].method
                                       << ")";
    EXPECT_EQ((*fast)[i], (*together)[i])
        << slice[i].module << " at byte " << slice[i].offset << " (" << slice[i].method << ") sent together";
  }
}

}  // namespace
}  // namespace brevant::environment
