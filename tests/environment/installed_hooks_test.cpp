// The whole hook collection against a fake installed package and the scripted fake
// `ty server`: the HookMap built, the conversation sent, and when no server is started.
#include "environment/installed_hooks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "environment/no_standard_library_hooks.h"
#include "support/source_text.h"
#include "testing/temp_tree.h"
#include "ty_resolver/file_uri.h"

namespace brevant::model {

// Hook maps printed as text, so that a failed comparison shows what differs.
void PrintTo(const SymbolRef& symbol, std::ostream* out) { *out << symbol.module << ":" << symbol.name; }
void PrintTo(const CallShape& shape, std::ostream* out) {
  *out << "(" << shape.positional;
  for (const std::string& keyword : shape.keywords) *out << ", " << keyword << "=";
  *out << (shape.unpacks ? ", *)" : ")");
}
void PrintTo(const HookMethod& method, std::ostream* out) {
  *out << ::testing::PrintToString(method.calls) << (method.builtin ? " builtin" : "");
  if (!method.kept.empty()) *out << " kept: " << method.kept;
}

}  // namespace brevant::model

namespace brevant::environment {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;

// The receivers of `run` and `go` are annotated, so that the package's classes do not settle
// their calls and the type checker is asked.
constexpr std::string_view kCore =
    R"py(class Root:
    def step(self, a, key=None):
        pass
class Base(Root):
    def run(self: "Base", a, b):
        self.step(a, b)
        self.step(a, key=b)
        self.own(a)

    def own(self, a, flag=None):
        pass
class Other:
    def go(self: "Other"):
        self.step(*self.args)
        self.unnamed(1)
)py";

struct Fixture {
  TempTree tree;
  fs::path site = tree.mkdir("site");
  fs::path core = tree.write("site/fakepkg/_core.py", kCore);
  fs::path init = tree.write("site/fakepkg/__init__.py", "from ._core import Base\n");
  fs::path app = tree.write("project/app.py",
                            R"py(from fakepkg import Base
class Mine(Base):
    def step(self, a, key=1):
        pass

    def own(self, a, flag=2):
        pass
)py");
  int starts = 0;
  std::optional<fs::path> python_given;  // the interpreter handed to the last start

  HookCollectionContext context(const std::vector<std::string>& script) {
    std::string text;
    for (const std::string& line : script) text += line + "\n";
    tree.write("script", text);
    HookCollectionContext out;
    // No interpreter (a virtual environment without one): the search paths are PYTHONPATH's.
    out.python = PythonEnvironment{.pythonpath = site.string(), .virtual_env = (tree.root() / "novenv").string()};
    out.start_client = [this](const fs::path& root, const std::vector<fs::path>& paths,
                              const std::optional<fs::path>& python) {
      ++starts;
      python_given = python;
      return ty::TyClient::start_with(FAKE_TY_SERVER,
                                      {(tree.root() / "script").native(), (tree.root() / "log").native()}, root, paths,
                                      ty::TyTimeouts{std::chrono::seconds(5), std::chrono::seconds(5)});
    };
    return out;
  }

  // The collection for `files` finds no call shape.
  static void expect_no_call_shapes(const std::vector<fs::path>& files, const fs::path& root,
                                    const HookCollectionContext& context) {
    auto hooks = collect_installed_hooks(files, root, context);
    ASSERT_TRUE(hooks) << hooks.error();
    for (const auto& [symbol, methods] : *hooks) {
      for (const auto& [name, method] : methods) EXPECT_TRUE(method.calls.empty()) << symbol.name << "." << name;
    }
  }

  // The collection for `files` finds no call shape and starts no server.
  void expect_no_hooks(const std::vector<fs::path>& files, const fs::path& root, const HookCollectionContext& context) {
    expect_no_call_shapes(files, root, context);
    EXPECT_EQ(starts, 0);
  }

  std::string log() const {
    auto text = support::read_source(tree.root() / "log");
    return text ? *text : std::string();
  }
};

std::string answer(int id, const std::vector<std::pair<fs::path, int>>& locations) {
  std::string items;
  for (const auto& [path, line] : locations) {
    if (!items.empty()) items += ",";
    items += fmt::format(
        R"({{"uri":"{}","range":{{"start":{{"line":{},"character":0}},"end":{{"line":{},"character":1}}}}}})",
        ty::path_to_file_uri(path), line, line);
  }
  return fmt::format(R"(msg {{"id":{},"jsonrpc":"2.0","result":[{}]}})", id, items);
}

TEST(CollectInstalledHooks, FilesCallsUnderDefiningClassesAndCopiesReexports) {
  Fixture f;
  // Five self-calls. No checked file names `unnamed`: its call is neither asked about nor
  // filed. `self.own(a)` is on the class that defines `own`: filed under it without a query. The three queries all
  // arrive before the first answer: the first is located in Root, the second only outside the indexed modules (so its
  // static receiver counts), the third in both Root and Other.
  auto context = f.context({
      "recv",
      R"(msg {"id":1,"jsonrpc":"2.0","result":{"capabilities":{}}})",
      "recv",  // initialized
      "recv",  // didOpen fakepkg/_core.py, the one module asked about, before its first query
      "recv",
      "recv",
      "recv",
      answer(2, {{f.core, 1}}),
      answer(3, {{f.tree.root() / "elsewhere.py", 0}}),
      answer(4, {{f.core, 1}, {f.site / "fakepkg/../fakepkg/_core.py", 12}}),
      "recv",
      "exit 0",
  });
  auto hooks = collect_installed_hooks({f.app}, f.tree.root() / "project", context);
  ASSERT_TRUE(hooks) << hooks.error();
  EXPECT_EQ(f.starts, 1);
  // `self.args` counts for no method: no checked file names `args`. The checked module's classes are in the table too,
  // so that another checked module deriving from them finds their bases' hooks.
  model::MethodHooks root{{"step", {{{2, {}, false}, {0, {}, true}}, false}}};
  model::MethodHooks base{{"own", {{{1, {}, false}}, false}},
                          {"step", {{{1, {"key"}, false}, {2, {}, false}, {0, {}, true}}, false}}};
  model::MethodHooks other{{"step", {{{0, {}, true}}, false}}};
  model::HookMap expected{{{"app", "Base"}, base},
                          {{"app", "Mine"}, base},
                          {{"fakepkg", "Base"}, base},
                          {{"fakepkg._core", "Base"}, base},
                          {{"fakepkg._core", "Other"}, other},
                          {{"fakepkg._core", "Root"}, root},
                          {{model::kNoStandardLibrary, model::kEveryMethod}, kNoStandardLibraryHooks}};
  EXPECT_EQ(*hooks, expected);

  std::string log = f.log();
  // Only the module asked about is opened, before its first query; the server reads the
  // package's `__init__` from its file.
  EXPECT_EQ(log.find(fmt::format(R"("uri":"{}")", ty::path_to_file_uri(f.init))), std::string::npos) << log;
  size_t open_core = log.find(R"("method":"textDocument/didOpen")");
  ASSERT_NE(open_core, std::string::npos) << log;
  EXPECT_EQ(log.find(fmt::format(R"("uri":"{}")", ty::path_to_file_uri(f.core))), log.find(R"("uri")", open_core))
      << log;
  EXPECT_LT(open_core, log.find(R"("method":"textDocument/definition")")) << log;
  for (std::string_view position :
       {R"("position":{"character":13,"line":5})", R"("position":{"character":13,"line":6})",
        R"("position":{"character":13,"line":13})"}) {
    EXPECT_NE(log.find(position), std::string::npos) << position << "\n" << log;
  }
  for (std::string_view unasked : {R"("line":7})", R"("line":14})"}) {
    EXPECT_EQ(log.find(unasked), std::string::npos) << unasked << "\n" << log;
  }
}

// Calls whose receivers are all known need no server: one that cannot start does not matter.
TEST(CollectInstalledHooks, KnownReceiversNeedNoAnswer) {
  Fixture f;
  f.tree.write("site/fakepkg/_core.py", R"py(class Base:
    def run(self, a):
        self.step(a)

    def step(self, a, key=None):
        pass
)py");
  auto context = f.context({"exit 1"});
  auto hooks = collect_installed_hooks({f.app}, f.tree.root() / "project", context);
  ASSERT_TRUE(hooks) << hooks.error();
  model::MethodHooks base{{"step", {{{1, {}, false}}, false}}};
  EXPECT_EQ(*hooks, (model::HookMap{{{model::kNoStandardLibrary, model::kEveryMethod}, kNoStandardLibraryHooks},
                                    {{"app", "Base"}, base},
                                    {{"app", "Mine"}, base},
                                    {{"fakepkg", "Base"}, base},
                                    {{"fakepkg._core", "Base"}, base}}));
}

// A call through a member that no annotation types is asked about only where the answer can
// be a class whose hooks a checked class reads: one its bases lead to, or a class of their
// orders, that declares the called name. `Elsewhere` is no base of a checked class, and
// neither `Base` nor `Root` declares `tidy`, so its call is not asked (and the server that
// would fail is never started); once a checked class derives from `Elsewhere`, directly or
// through a module of another package that star-imports it, it is.
TEST(CollectInstalledHooks, AsksOnlyWhereACheckedClassReadsTheAnswer) {
  std::string core(kCore);
  for (std::string_view annotated : {R"(self: "Base")", R"(self: "Other")"}) {
    core.replace(core.find(annotated), annotated.size(), "self");
  }
  const struct {
    std::string_view tools;
    bool asked;
  } cases[] = {
      {"import otherpkg.elsewhere\ndef tidy(x=2):\n    pass\n", false},
      {"from otherpkg.elsewhere import Elsewhere\nclass Mine(Elsewhere):\n    def tidy(self, x=2):\n        pass\n",
       true},
      {"from fakepkg.shim import Elsewhere\nclass Mine(Elsewhere):\n    def tidy(self, x=2):\n        pass\n", true},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.tree.write("site/fakepkg/_core.py", core);  // settled by the class order alone
    f.tree.write("site/fakepkg/shim.py", "from otherpkg.elsewhere import *\n");
    f.tree.write("site/otherpkg/__init__.py", "");
    f.tree.write("site/otherpkg/elsewhere.py",
                 "class Elsewhere:\n    def go(self):\n        self.helper.tidy()\n"
                 "    def tidy(self, x=1):\n        pass\n");
    const fs::path tools = f.tree.write("project/tools.py", std::string(c.tools));
    auto context = f.context({"exit 1"});
    auto hooks = collect_installed_hooks({f.app, tools}, f.tree.root() / "project", context);
    EXPECT_EQ(f.starts, c.asked ? 1 : 0) << c.tools;
    EXPECT_EQ(static_cast<bool>(hooks), !c.asked) << c.tools;
  }
}

// Calls through `self` that the package's class order settles are filed under the first class
// of the order that defines the method, or under the calling class when none does, with no
// server started.
TEST(CollectInstalledHooks, TheClassOrderSettlesCallsWithoutAServer) {
  Fixture f;
  std::string core(kCore);
  for (std::string_view annotated : {R"(self: "Base")", R"(self: "Other")"}) {
    core.replace(core.find(annotated), annotated.size(), "self");
  }
  f.tree.write("site/fakepkg/_core.py", core);
  auto context = f.context({"exit 1"});
  auto hooks = collect_installed_hooks({f.app}, f.tree.root() / "project", context);
  ASSERT_TRUE(hooks) << hooks.error();
  EXPECT_EQ(f.starts, 0);
  model::MethodHooks root{{"step", {{{2, {}, false}, {1, {"key"}, false}}, false}}};
  model::MethodHooks base{{"own", {{{1, {}, false}}, false}}, {"step", {{{2, {}, false}, {1, {"key"}, false}}, false}}};
  model::MethodHooks other{{"step", {{{0, {}, true}}, false}}};
  EXPECT_EQ(*hooks, (model::HookMap{{{"app", "Base"}, base},
                                    {{"app", "Mine"}, base},
                                    {{"fakepkg", "Base"}, base},
                                    {{"fakepkg._core", "Base"}, base},
                                    {{"fakepkg._core", "Other"}, other},
                                    {{"fakepkg._core", "Root"}, root},
                                    {{model::kNoStandardLibrary, model::kEveryMethod}, kNoStandardLibraryHooks}}));
}

// The server is handed the interpreter that answered the probe, by its absolute path.
TEST(CollectInstalledHooks, HandsTheProbedInterpreterToTheServer) {
  Fixture f;
  const fs::path site = f.tree.mkdir("venv/lib/site-packages");
  fs::path python = f.tree.write("venv/bin/python", fmt::format("#!/bin/sh\necho '[\"{}\"]'\n", site.string()));
  fs::permissions(python, fs::perms::owner_all);
  fs::rename(f.site / "fakepkg", site / "fakepkg");
  HookCollectionContext context = f.context({"exit 1"});
  context.python = PythonEnvironment{.pythonpath = std::nullopt, .virtual_env = (f.tree.root() / "venv").string()};
  EXPECT_FALSE(collect_installed_hooks({f.app}, f.tree.root() / "project", context));
  EXPECT_EQ(f.starts, 1);
  EXPECT_EQ(f.python_given, python);
}

// The standard library's own calls through `self` come from the interpreter's library, the
// pure-Python twin standing for `io`, filed under the calling class with no type checker.
TEST(CollectInstalledHooks, ReadsTheInterpretersStandardLibrary) {
  Fixture f;
  f.tree.write("lib/os.py", "");
  f.tree.write("lib/logging/__init__.py", R"py(class Formatter:
    def format(self, record):
        return self.formatTime(record, self.datefmt)

    def formatTime(self, record, datefmt=None):
        return ""
)py");
  f.tree.write("lib/_pyio.py", R"py(class IOBase:
    def __next__(self):
        return self.readline()
class RawIOBase(IOBase):
    pass
)py");
  // A module that wraps its C implementation and the twin is read from the twin.
  f.tree.write("lib/datetime.py",
               "try:\n    from _datetime import *\nexcept ImportError:\n    from _pydatetime import *\n");
  f.tree.write("lib/_pydatetime.py", R"py(class tzinfo:
    pass
class datetime:
    def utcoffset(self):
        return self._tzinfo.utcoffset(self)
)py");
  // Only the methods a checked file defines are looked up: these two override them.
  fs::path app = f.tree.write("project/uses_stdlib.py", R"py(import datetime
import io
import logging


class Zone(datetime.tzinfo):
    def utcoffset(self, dt, hours=2):
        return None


class Stamped(logging.Formatter):
    def formatTime(self, record, datefmt=None, zone="UTC"):
        return zone


class Lines(io.RawIOBase):
    def readline(self, size=-1):
        return b""
)py");
  fs::path python =
      f.tree.write("venv/bin/python", fmt::format("#!/bin/sh\necho '[\"{}\"]'\n", (f.tree.root() / "lib").string()));
  fs::permissions(python, fs::perms::owner_all);
  HookCollectionContext context = f.context({"exit 1"});
  context.python = PythonEnvironment{.pythonpath = std::nullopt, .virtual_env = (f.tree.root() / "venv").string()};
  auto hooks = collect_installed_hooks({app}, f.tree.root() / "project", context);
  ASSERT_TRUE(hooks) << hooks.error();
  EXPECT_EQ(f.starts, 0);
  EXPECT_EQ(hooks->at({"logging", "Formatter"}).at("formatTime").calls,
            (std::vector<model::CallShape>{{2, {}, false}}));
  EXPECT_EQ(hooks->at({"io", "RawIOBase"}).at("readline").calls, (std::vector<model::CallShape>{{0, {}, false}}));
  // What else the standard library's code reaches counts for any class.
  EXPECT_EQ(hooks->at({model::kLibraryUses, model::kEveryMethod}).at("datefmt").kept,
            "`logging` uses `datefmt` other than in a call");
  EXPECT_EQ(hooks->at({model::kLibraryUses, model::kEveryMethod}).at("utcoffset").calls,
            (std::vector<model::CallShape>{{1, {}, false, "datetime"}}));
}

TEST(CollectInstalledHooks, NoSelfCallsAsksNothing) {
  Fixture f;
  f.tree.write("site/fakepkg/_core.py", R"py(class Base:
    def run(self):
        super().run()
)py");
  // With nothing to ask no server starts.
  auto context = f.context({"exit 1"});
  f.expect_no_hooks({f.app}, f.tree.root() / "project", context);
  // No checked files: nothing is indexed and no server started.
  f.expect_no_hooks({}, f.tree.root(), context);
}

TEST(CollectInstalledHooks, NoSearchPathReadsNothing) {
  Fixture f;
  auto context = f.context({"exit 1"});
  context.python.pythonpath = (f.tree.root() / "missing").string();
  // An unreadable checked file would not matter anyway; a missing search path ends it first.
  f.expect_no_hooks({f.app}, f.tree.root(), context);
}

TEST(CollectInstalledHooks, ClientErrorsEndTheCollection) {
  Fixture f;
  auto context = f.context({"exit 1"});
  context.start_client = [](const fs::path&, const std::vector<fs::path>&,
                            const std::optional<fs::path>&) -> Result<ty::TyClient> {
    return fail("could not start `ty server`: gone");
  };
  auto hooks = collect_installed_hooks({f.app}, f.tree.root(), context);
  ASSERT_FALSE(hooks);
  EXPECT_EQ(hooks.error(), "could not start `ty server`: gone");

  // A server that dies in the middle of the queries.
  context = f.context({"recv", R"(msg {"id":1,"jsonrpc":"2.0","result":{"capabilities":{}}})", "recv", "recv", "recv",
                       "recv", "exit 3"});
  hooks = collect_installed_hooks({f.app}, f.tree.root(), context);
  EXPECT_FALSE(hooks);
}

TEST(PathKey, CanonicalAndLowerCase) {
  TempTree tree;
  tree.write("Dir/Mod.py", "");
  tree.mkdir("Link");
  fs::create_directory_symlink(tree.root() / "Dir", tree.root() / "Link/To");
  // The temporary root is lower-case already.
  EXPECT_EQ(path_key(tree.root() / "Link/To/./Mod.py"), tree.root() / "dir/mod.py");
  EXPECT_EQ(path_key("/NoSuch/ÄÖ.py"), fs::path("/nosuch/äö.py"));
}

}  // namespace
}  // namespace brevant::environment
