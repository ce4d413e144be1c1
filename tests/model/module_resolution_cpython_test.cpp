// Cross-checks the import resolver against CPython's own import system: a
// generated package tree, the same imports resolved by both, the same file
// (or none) expected. Runs the system interpreter.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/module_resolution.h"
#include "temp_tree.h"
#include "testing/run_command.h"

namespace brevant::model {
namespace {

namespace fs = std::filesystem;
using brevant::testing::kSystemPython;
using testing::PythonPathGuard;
using testing::TempTree;

// For each line "importer level name" prints the file CPython's finder gives,
// or "-" (not found, beyond the top package, or a namespace package).
constexpr const char* kFinder = R"PY(
import importlib.util, os, sys
root = sys.argv[1]
sys.path[:] = [root] + [p for p in sys.path if p and not os.path.abspath(p).startswith(root)]
for line in sys.stdin.read().splitlines():
    importer, level, name = (line.split(" ") + [""])[:3]
    level = int(level)
    module = importer[:-3].replace("/", ".")
    package = module[: -len(".__init__")] if module.endswith(".__init__") else module.rpartition(".")[0]
    try:
        full = importlib.util.resolve_name("." * level + name, package) if level else name
        spec = importlib.util.find_spec(full)
    except (ImportError, ValueError):
        spec = None
    origin = spec.origin if spec is not None and spec.has_location else None
    print(os.path.relpath(origin, root) if origin else "-")
)PY";

// One import statement as both sides receive it. The importer is relative to the tree root, with
// forward slashes and a .py ending, because the finder cuts three characters and turns slashes
// into dots.
struct Import {
  const char* importer;
  // The number of leading dots; 0 is an absolute import.
  uint32_t level;
  // Empty for `from . import ...`, which asks for the package itself.
  const char* name;
};

TEST(ResolveModuleFileAgainstCPython, SameFileForEveryImport) {
  if (!fs::exists(kSystemPython)) GTEST_SKIP() << kSystemPython << " is not installed";
  // zq_dual exists as a package and as a module, to check which one wins. zq_ns and zq_ns/sub have
  // no __init__.py, so they give "-" themselves while files inside them can still be found.
  TempTree tree;
  // Names are unusual so that nothing of the interpreter's own path answers.
  for (const char* file :
       {"zq_main.py", "zq_top.py", "zq_app/__init__.py", "zq_app/core.py", "zq_app/util/__init__.py",
        "zq_app/util/helpers.py", "zq_app/util/deep/__init__.py", "zq_app/util/deep/leaf.py", "zq_dual/__init__.py",
        "zq_dual.py", "zq_ns/inner.py", "zq_ns/sub/thing.py", "zq_ns/sub/pkg/__init__.py"}) {
    tree.write(file);
  }
  // Dots count from the importer's package. For zq_app/util/deep/leaf.py one dot is
  // zq_app.util.deep and three are zq_app, so level 3 with "core" means zq_app/core.py. An
  // __init__.py is its own package, so two dots in zq_app/util/__init__.py also reach zq_app.
  const Import imports[] = {
      {"zq_main.py", 0, "zq_top"},
      {"zq_main.py", 0, "zq_app"},
      {"zq_main.py", 0, "zq_app.core"},
      {"zq_main.py", 0, "zq_app.util.deep.leaf"},
      {"zq_main.py", 0, "zq_dual"},
      {"zq_main.py", 0, "zq_ns"},
      {"zq_main.py", 0, "zq_ns.inner"},
      {"zq_main.py", 0, "zq_ns.sub"},
      {"zq_main.py", 0, "zq_ns.sub.thing"},
      {"zq_main.py", 0, "zq_ns.sub.pkg"},
      {"zq_main.py", 0, "zq_missing"},
      {"zq_main.py", 0, "zq_app.missing"},
      {"zq_app/core.py", 0, "core"},
      {"zq_app/core.py", 0, "zq_app.util"},
      {"zq_app/core.py", 1, "util.helpers"},
      {"zq_app/core.py", 1, ""},
      {"zq_app/util/__init__.py", 1, "helpers"},
      {"zq_app/util/__init__.py", 2, "core"},
      {"zq_app/util/deep/leaf.py", 1, ""},
      {"zq_app/util/deep/leaf.py", 2, ""},
      {"zq_app/util/deep/leaf.py", 3, ""},
      {"zq_app/util/deep/leaf.py", 3, "core"},
      {"zq_app/util/deep/leaf.py", 2, "helpers"},
      {"zq_app/util/deep/leaf.py", 2, "deep.leaf"},
      {"zq_app/util/deep/leaf.py", 1, "missing"},
      {"zq_ns/inner.py", 1, "sub.thing"},
      {"zq_ns/sub/thing.py", 2, "inner"},
      {"zq_ns/sub/thing.py", 1, "pkg"},
  };

  fs::path script = tree.write("finder.txt", kFinder, false);
  fs::path input = tree.write(
      "imports.txt",
      [&] {
        std::string text;
        // An empty name leaves a trailing space on the line, which the finder splits into an empty
        // third field.
        for (const Import& i : imports) text += fmt::format("{} {} {}\n", i.importer, i.level, i.name);
        return text;
      }(),
      false);
  // -I makes the interpreter ignore Python environment variables and the user's site directory,
  // and -S skips the site module, so the machine's setup has less influence on the answers.
  std::string command =
      fmt::format("{} -I -S {} {} < {}", kSystemPython, script.string(), tree.root().string(), input.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  // fread returns 0 at the end of the output, which ends the loop. The pipe is drained before
  // pclose waits for the interpreter.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // A non-zero status means the script did not finish properly, so its output is shown and nothing
  // is compared.
  ASSERT_EQ(::pclose(pipe), 0) << output;

  std::istringstream lines(output);
  // Lives through the loop and so covers each call of the resolver; on the interpreter's side -I
  // already leaves PYTHONPATH out.
  PythonPathGuard unset(std::nullopt);
  for (const Import& i : imports) {
    std::string expected;
    // Answers are matched to imports by position alone, so the finder must print exactly one line
    // for each import, "-" included.
    ASSERT_TRUE(std::getline(lines, expected)) << "interpreter gave fewer answers than imports";
    auto found = resolve_module_file(i.name, i.level, tree / i.importer, tree.checked());
    // For an import that was not found, relative() has to give the same "-" that the finder
    // prints.
    EXPECT_EQ(tree.relative(found), expected) << "in " << i.importer << ": level " << i.level << " `" << i.name << "`";
  }
}

}  // namespace
}  // namespace brevant::model
