// Gitignore rules, each case checked against both its expectation and `git check-ignore`.
#include "support/ignore.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/run_command.h"
#include "testing/temp_tree.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

// Runs each group of paths against one .gitignore text and compares the verdict of IgnoreFile with
// the expected one. Where git is installed, the same files are also created in a fresh repository
// and git's own verdict must meet the same expectation, which guards the table itself against
// mistakes. Without git only the first comparison runs. The last two tests need no files: they
// cover paths outside the base and malformed character classes.
struct Case {
  const char* path;
  bool is_dir;
  IgnoreMatch expected;
};

// The cases of a group share one tree on disk, so no path may be a file in one case and a
// directory in another.
struct Group {
  const char* gitignore;
  std::vector<Case> cases;
};

bool have_git() { return std::system("git --version >/dev/null 2>&1") == 0; }

// What git says about each path: the pattern that decided (with "!" for a whitelist) or none.
std::map<std::string, IgnoreMatch> ask_git(const fs::path& repo, const std::vector<Case>& cases) {
  fs::path list = repo / ".paths";
  {
    // The stream lives in its own block so that it is closed, and its content written out, before
    // the command below reads the list. The NUL after each path is what -z expects.
    std::ofstream out(list, std::ios::binary);
    for (const auto& c : cases) out << c.path << '\0';
  }
  // With -v git names the deciding pattern, and with -n it also reports paths that no pattern
  // matched, so each path gets an answer. The excludesFile setting keeps the user's own global
  // ignore rules out of the result. The paths stand in single quotes, so the tree's path must not
  // contain one.
  std::string output = brevant::testing::run_command(
      "git -C '" + repo.string() + "' -c core.excludesFile=/dev/null check-ignore -v -n -z --stdin < '" +
      list.string() + "'");
  // -z: source NUL line NUL pattern NUL path NUL, per path.
  std::vector<std::string> fields;
  std::string cur;
  // Each field ends with its own NUL, so nothing is left in cur after the last one.
  for (char ch : output) {
    if (ch == '\0') {
      fields.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  std::map<std::string, IgnoreMatch> answers;
  // Four fields make one record; an incomplete record at the end is skipped.
  for (size_t i = 0; i + 3 < fields.size(); i += 4) {
    const std::string& pattern = fields[i + 2];
    // An empty pattern means that nothing matched. A leading "!" marks a whitelist rule, while
    // "\!bang" starts with a backslash and so counts as an ignore.
    IgnoreMatch m = pattern.empty()     ? IgnoreMatch::None
                    : pattern[0] == '!' ? IgnoreMatch::Whitelist
                                        : IgnoreMatch::Ignore;
    answers[fields[i + 3]] = m;
  }
  return answers;
}

const char* name(IgnoreMatch m) {
  return m == IgnoreMatch::Ignore ? "ignore" : m == IgnoreMatch::Whitelist ? "whitelist" : "none";
}

TEST(IgnoreFile, MatchesLikeGit) {
  using enum IgnoreMatch;
  // The last matching rule decides: "*.py", "!*.py", "*.py" ends in Ignore, and "sub/", "!sub/" in
  // Whitelist.
  const Group groups[] = {
      {"*.log\n!keep.log\n",
       {{"a.log", false, Ignore},
        {"keep.log", false, Whitelist},
        {"sub/b.log", false, Ignore},
        {"x.txt", false, None}}},
      {"build/\n", {{"build", true, Ignore}, {"sub/build", true, Ignore}}},
      {"build/\n", {{"build", false, None}}},
      {"/root.txt\n", {{"root.txt", false, Ignore}, {"sub/root.txt", false, None}}},
      {"doc/*.txt\n", {{"doc/a.txt", false, Ignore}, {"doc/x/a.txt", false, None}, {"x/doc/a.txt", false, None}}},
      {"**/foo\n", {{"foo", false, Ignore}, {"a/b/foo", false, Ignore}}},
      {"a/**/b\n", {{"a/b", false, Ignore}, {"a/x/y/b", false, Ignore}, {"ab", false, None}}},
      {"logs/**\n", {{"logs/x", false, Ignore}, {"logs/y/z", false, Ignore}, {"logs", true, None}}},
      {"\\#hash\n\\!bang\ntrail\\ \nname  \n  \n# comment\n",
       {{"#hash", false, Ignore},
        {"!bang", false, Ignore},
        {"trail ", false, Ignore},
        {"name", false, Ignore},
        {"# comment", false, None}}},
      {"[a-c]?.py\n[[:digit:]]*.txt\n[!x]z\n",
       {{"b1.py", false, Ignore},
        {"d1.py", false, None},
        {"9x.txt", false, Ignore},
        {"yz", false, Ignore},
        {"xz", false, None}}},
      {"*.py\n!*.py\n*.py\n", {{"a.py", false, Ignore}}},
      {"a*b\n", {{"a/b", false, None}, {"axxb", false, Ignore}}},
      {"crlf\r\n", {{"crlf", false, Ignore}}},
      {"sub/\n!sub/\n", {{"sub", true, Whitelist}}},
      {"x/**/\n", {{"x/y", true, Ignore}, {"x/z", false, None}}},
  };
  bool git = have_git();
  for (const auto& group : groups) {
    brevant::testing::TempTree tree;
    const fs::path& repo = tree.root();
    IgnoreFile rules = IgnoreFile::parse(group.gitignore, repo.string());
    std::map<std::string, IgnoreMatch> oracle;
    if (git) {
      ASSERT_EQ(std::system(("git init -q '" + repo.string() + "'").c_str()), 0);
      // The temporary stream closes at the end of this statement, so git finds the complete rules.
      std::ofstream(repo / ".gitignore", std::ios::binary) << group.gitignore;
      for (const auto& c : group.cases) {
        fs::path p = repo / c.path;
        if (c.is_dir) {
          // The path has to exist as a directory, because git looks at the disk to decide whether
          // a rule such as "build/" applies.
          fs::create_directories(p);
        } else {
          fs::create_directories(p.parent_path());
          std::ofstream(p) << "";
        }
      }
      oracle = ask_git(repo, group.cases);
    }
    for (const auto& c : group.cases) {
      IgnoreMatch ours = rules.match((repo / c.path).string(), c.is_dir);
      EXPECT_EQ(ours, c.expected) << group.gitignore << " :: " << c.path << " -> " << name(ours);
      if (git) {
        auto it = oracle.find(c.path);
        // Stops the test here, since the line below dereferences the iterator.
        ASSERT_NE(it, oracle.end()) << c.path;
        EXPECT_EQ(it->second, c.expected) << "git disagrees: " << group.gitignore << " :: " << c.path;
      }
    }
  }
}

TEST(IgnoreFile, PathsOutsideTheBaseNeverMatch) {
  IgnoreFile rules = IgnoreFile::parse("*\n", "/a/b");
  // "/a/bc/x" begins with the characters of "/a/b" but does not lie below it, so a plain prefix
  // comparison would be wrong.
  EXPECT_EQ(rules.match("/a/bc/x", false), IgnoreMatch::None);
  EXPECT_EQ(rules.match("/a/b", true), IgnoreMatch::None);
  EXPECT_EQ(rules.match("/a/b/x", false), IgnoreMatch::Ignore);
  // The base "/" already ends in a slash, unlike "/a/b", and the path left to match must still be
  // "x".
  EXPECT_EQ(IgnoreFile::parse("x\n", "/").match("/x", false), IgnoreMatch::Ignore);
}

TEST(Wildmatch, MalformedClassesMatchNothing) {
  EXPECT_FALSE(wildmatch("[abc", "a", true));
  EXPECT_FALSE(wildmatch("[[:nope:]]", "a", true));
  // The set holds "[", ":" and "x", so the subject "[" is in it.
  EXPECT_TRUE(wildmatch("[[:x]", "[", true));  // no ":]": an ordinary set
}

}  // namespace
}  // namespace brevant::support
