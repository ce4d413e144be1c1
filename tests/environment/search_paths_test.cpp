// The interpreter probe and the search-path filters: what counts as a probe answer, which
// interpreter entries are kept, and how PYTHONPATH and the interpreter combine.
#include "environment/search_paths.h"

#include <gtest/gtest.h>

#include "model/module_resolution.h"
#include "testing/temp_tree.h"

namespace brevant::environment {
namespace {

using testing::TempTree;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(ProbeOutput, OnlyOneArrayOfStringsCounts) {
  // An empty array is a valid answer with no entries, which is different from no answer at all.
  // Whitespace around the array is accepted, but a second array, a non-string element or a line of
  // text before it rejects the whole output.
  struct Case {
    const char* output;
    std::optional<Strings> expected;
  } cases[] = {
      {"[\"/a\", \"/b\"]\n", Strings{"/a", "/b"}},
      {" \t\r\n[]\r\n", Strings{}},
      {"[\"/a\", 1]\n", std::nullopt},
      {"{\"a\": 1}\n", std::nullopt},
      {"\"/a\"\n", std::nullopt},
      {"[\"/a\"]\n[\"/b\"]\n", std::nullopt},
      {"warning\n[\"/a\"]\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_probe_output(c.output), c.expected) << c.output;
}

TEST(KeepSitePackages, AnyExactComponentMatches) {
  // Starts with an entry that would not pass the filter, to show that the function appends and
  // leaves existing content alone.
  std::vector<fs::path> out{"/first"};
  keep_site_packages(out, {"/usr/lib/python3/dist-packages", "/v/lib/site-packages/extra", "/v/Site-Packages",
                           "/v/site-packages.pth", "/usr/lib/python311.zip", "site-packages"});
  // A whole path component must match, case included: `Site-Packages` and `site-packages.pth` are
  // dropped, while `site-packages/extra` is kept because the match may be at any depth.
  EXPECT_EQ(out, (std::vector<fs::path>{"/first", "/usr/lib/python3/dist-packages", "/v/lib/site-packages/extra",
                                        "site-packages"}));
}

TEST(ExistingSearchDirs, CanonicalExistingOnceInFirstPosition) {
  TempTree tree;
  tree.mkdir("a/b");
  tree.mkdir("c");
  tree.write("file", "");
  fs::create_directory_symlink(tree.root() / "c", tree.root() / "link");
  // Carries the directories already taken, so that later calls given the same set can skip them
  // too.
  std::set<fs::path> seen;
  auto out = existing_search_dirs({tree.root() / "a/b", "", tree.root() / "missing", tree.root() / "file",
                                   tree.root() / "a/../c", tree.root() / "link", tree.root() / "a//b/"},
                                  seen);
  // `a/../c` and the link both resolve to `c`, and `a//b/` to `a/b`, so each directory appears
  // once, where it was first met. Empty, missing and non-directory entries are dropped.
  EXPECT_EQ(out, (std::vector<fs::path>{tree.root() / "a/b", tree.root() / "c"}));
}

TEST(SearchPathVariable, SplitsAtColonKeepingEmptyEntries) {
  EXPECT_EQ(model::split_search_path_variable(""), Strings{""});
  // Every colon separates two entries, so the three here give four, with an empty one in the
  // middle and one at the end.
  EXPECT_EQ(model::split_search_path_variable("/a::/b:"), (Strings{"/a", "", "/b", ""}));
}

// A fake interpreter: a shell script that ignores its arguments.
fs::path fake_python(const TempTree& tree, const fs::path& relative, const std::string& body) {
  fs::path path = tree.write(relative, "#!/bin/sh\n" + body);
  // Without the execute permission the script could not be started and every probe would fail.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

TEST(ProbeInterpreter, FailuresContributeNothing) {
  TempTree tree;
  using namespace std::chrono_literals;
  EXPECT_EQ(probe_interpreter(fake_python(tree, "ok", "echo '[\"/x\"]'\n"), 5s), Strings{"/x"});
  // The output is valid, but a non-zero exit status discards it.
  EXPECT_EQ(probe_interpreter(fake_python(tree, "exit1", "echo '[\"/x\"]'; exit 1\n"), 5s), std::nullopt);
  EXPECT_EQ(probe_interpreter(fake_python(tree, "garbage", "echo hello\n"), 5s), std::nullopt);
  EXPECT_EQ(probe_interpreter(tree.root() / "missing", 5s), std::nullopt);
  // `exec` replaces the shell, so the process the probe started is itself the one sleeping when
  // the limit runs out.
  EXPECT_EQ(probe_interpreter(fake_python(tree, "hang", "exec sleep 30\n"), 300ms), std::nullopt);
  // Much output on standard error must not stall the probe.
  EXPECT_EQ(probe_interpreter(fake_python(tree, "noisy", "head -c 1000000 /dev/zero >&2; echo '[]'\n"), 10s),
            Strings{});
}

TEST(ProbeInterpreter, RunsTheProbeScript) {
  TempTree tree;
  // The fake prints its own arguments back as the array.
  fs::path python = fake_python(tree, "echo_args", "printf '[\"%s\", \"%s\"]' \"$1\" \"$2\"\n");
  // The script text comes back unescaped inside a JSON string, so this check works only while the
  // script has no double quotes, backslashes or line breaks.
  auto out = probe_interpreter(python, std::chrono::seconds(5));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (Strings{"-c", std::string(kProbeScript)}));
}

TEST(PythonSearchPaths, VirtualEnvironmentIsTheOnlyCandidate) {
  TempTree tree;
  tree.mkdir("venv/lib/site-packages");
  tree.mkdir("other/site-packages");
  tree.mkdir("pp");
  // Of the three entries printed, `venv/lib` has no site-packages component and is dropped. The
  // last resolves to `other/site-packages`, which PYTHONPATH has already supplied, so it is not
  // repeated.
  fake_python(tree, "venv/bin/python",
              "echo '[\"" + (tree.root() / "venv/lib").string() + "\", \"" +
                  (tree.root() / "venv/lib/site-packages").string() + "\", \"" + (tree.root() / "pp").string() +
                  "/../other/site-packages\"]'\n");
  PythonEnvironment env{
      .pythonpath = (tree.root() / "pp").string() + ":" + (tree.root() / "other/site-packages").string() + ":",
      .virtual_env = (tree.root() / "venv").string()};
  // PYTHONPATH entries come first and are not filtered for site-packages, which is why `pp` is
  // kept. The empty entry after the trailing colon disappears.
  EXPECT_EQ(python_search_paths(env), (SearchPaths{tree.root() / "pp", tree.root() / "other/site-packages",
                                                   tree.root() / "venv/lib/site-packages"}));

  // A virtual environment without an interpreter leaves PYTHONPATH alone; python3 is not tried.
  env.virtual_env = (tree.root() / "pp").string();
  EXPECT_EQ(python_search_paths(env), (SearchPaths{tree.root() / "pp", tree.root() / "other/site-packages"}));
}

TEST(PythonSearchPaths, CandidatesWithoutVirtualEnvironment) {
  EXPECT_EQ(interpreter_candidates(std::nullopt), (std::vector<fs::path>{"python3", "python"}));
  // A variable that is set but empty still counts as a virtual environment, which leaves a
  // relative path.
  EXPECT_EQ(interpreter_candidates(std::string()), (std::vector<fs::path>{"bin/python"}));
}

}  // namespace
}  // namespace brevant::environment
