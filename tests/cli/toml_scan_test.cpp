// The pass ahead of the TOML reader: how deep a document nests, and which key
// a redefinition is reported at.
#include "cli/toml_scan.h"

#include <gtest/gtest.h>

namespace brevant::cli {
namespace {

// Checks a scan of raw TOML text that works by position. find_too_deep gives the first place where
// keys and nested values together pass a limit, or nothing, and key_at gives the dotted key at a
// line and column. Both count lines and columns from 1, and columns are characters, not bytes. The
// helper here builds documents too long to write out.
std::string repeated(std::string_view part, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Nothing of these nests as deep as it looks: brackets, braces, dots and
// quotes inside strings and comments, floats, dates and times.
TEST(FindTooDeep, OnlyKeysAndNestedValuesCount) {
  const char* documents[] = {
      "a.b.c = 1\n",
      "[a.b.c]\n",
      "[[a.b]]\nc = 1\n[[a.b]]\nc = 2\n",
      "a = \"[[[{{{x.y.z.w\"\nb = 'x.y.z.w.v'\n",
      "a = \"\"\"\n[p.q.r.s]\nx.y.z.w = \\\"\"\"\" \"\"\"\nb.c.d = 1\n",
      "a = '''\n[p.q.r.s]\nx.y.z.w = 1'''''\nb.c.d = 1\n",
      "# [p.q.r.s]\na = 1 # x.y.z.w = {{{{\n",
      "a = [1.5, 2.5e3, -0.5, inf, 1979-05-27 07:32:00.999, 07:32:00.5, 1979-05-27T00:32:00-07:00]\n",
      "a = [\n  1, # [[[[\n  [2],\n]\nb = 2\n",
      "\"a.b.c.d.e\" = 1\n'x.y.z.w' = { \"p.q\" = 1 }\n",
      "a = [[1], [2], {}]\nb = [{}]\n",
      "a = {}\nb = []\nc = [ ]\r\nd = 1\r\n",
      "not toml at all [[[[[[[[",
  };
  // A limit of 3 keeps the documents short. The last one is not valid TOML and still gives
  // nullopt.
  for (const char* document : documents) EXPECT_EQ(find_too_deep(document, 3), std::nullopt) << document;
}

TEST(FindTooDeep, FindsTheFirstPlaceBeyondTheLimit) {
  struct Case {
    const char* document;
    size_t line, column;
  };
  // Each key part and each opening bracket or brace of a value is one level, and the parts of a
  // header count for the keys below it. a.b.c.d passes 3 at d, column 7. In x = [[[1]]] the third
  // bracket is the fourth level, and the place given is just after it, column 8.
  const Case cases[] = {
      {"a.b.c.d = 1\n", 1, 7},
      {"a . b . c . d = 1\n", 1, 13},
      {"[a.b.c.d]\n", 1, 8},
      {"[[a.b.c.d]]\n", 1, 9},
      {"[a.b]\nc = 1\nc2.d = 1\n", 3, 4},
      {"x = [[[1]]]\n", 1, 8},
      {"x = {y = {z = 1}}\n", 1, 11},
      {"x = 'é'\ny = [\n  [\"é\", [1]],\n]\n", 3, 10},
  };
  for (const Case& c : cases) {
    auto place = find_too_deep(c.document, 3);
    ASSERT_TRUE(place.has_value()) << c.document;
    EXPECT_EQ(place->line, c.line) << c.document;
    EXPECT_EQ(place->column, c.column) << c.document;
  }
}

TEST(FindTooDeep, GeneratedDeepKeysAndHeaders) {
  // One part plus kMaxTomlDepth - 1 more is exactly the limit and passes; one further part does
  // not. The far longer inputs have to be answered too, not exhaust the stack.
  EXPECT_EQ(find_too_deep("a" + repeated(".a", kMaxTomlDepth - 1) + " = 1\n"), std::nullopt);
  EXPECT_TRUE(find_too_deep("a" + repeated(".a", kMaxTomlDepth) + " = 1\n"));
  EXPECT_TRUE(find_too_deep("a" + repeated(".a", 50000) + " = 1\n"));
  EXPECT_TRUE(find_too_deep("[" + repeated("a.", 100000) + "b]\n"));
  EXPECT_TRUE(find_too_deep("a = " + repeated("[", 100000) + repeated("]", 100000) + "\n"));
}

TEST(KeyAt, NamesTheKeyOfAValueOrTheDottedPartAtAPlace) {
  struct Case {
    const char* document;
    size_t line, column;
    std::optional<std::string> key;
  };
  // The start of a value gives its full key: column 16 is the second true, so x.private-only. A
  // dotted part gives the key up to there: column 17 is the c of b.c.d, so q.a.b.c. Other places,
  // such as a space or a line past the end, give nullopt.
  const Case cases[] = {
      {"[tool.brevant]\nper-file-enforcement = { \"m.py\" = \"none\", \"m.py\" = \"all\" }\n", 2, 52,
       "tool.brevant.per-file-enforcement.m.py"},
      {"[x]\nprivate-only = true\nprivate-only = true\n", 3, 16, "x.private-only"},
      {"a = {\"b\\\"c\\u00e9\" = 1, 'b\"cé' = 1}\n", 1, 33, "a.b\"cé"},
      {"[q]\na = {b.c = 1, b.c.d = 2}\n", 2, 17, "q.a.b.c"},
      {"[[t]]\nx = [{y = 1, y = 2}]\n", 2, 18, "t.x.y"},
      {"a = 1\n", 1, 2, std::nullopt},
      {"a = 1\n", 7, 1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(key_at(c.document, {c.line, c.column}), c.key) << c.document;
}

}  // namespace
}  // namespace brevant::cli
