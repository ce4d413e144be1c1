// The glob matcher of per-file patterns: wildcards crossing "/", `**`, classes, braces, errors.
#include "support/glob.h"

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

// Compiles patterns with Glob::compile and checks either the verdict on a subject or the exact
// error text. Compiling yields a matcher or a message, never both, so the table loops assert which
// one they got before they read it. The remaining tests cover a pattern with many stars and bytes
// that are not valid UTF-8.
struct MatchCase {
  const char* pattern;
  const char* subject;
  bool expected;
};

TEST(Glob, MatchesLikeTheDocumentedSyntax) {
  // The pattern has to cover the whole subject: "test_*.py" refuses "xtest_x.py" for its first
  // letter, and "*.py" refuses "a.pyi" for its last.
  const MatchCase cases[] = {
      // `*` and `?` cross "/".
      {"tests/*", "tests/unit/test_a.py", true},
      {"*.py", "a/b/c.py", true},
      {"a?c", "a/c", true},
      {"test_*.py", "test_x.py", true},
      {"test_*.py", "xtest_x.py", false},
      {"*.py", "a.pyi", false},
      // `?` is one character, not one byte.
      {"a?.py", "aé.py", true},
      {"a?.py", "aéé.py", false},
      // Case-sensitive.
      {"*.PY", "a.py", false},
      // `**` as a component.
      {"**", "anything/at/all", true},
      {"**", "", true},
      {"**/x.py", "x.py", true},
      {"**/x.py", "a/b/x.py", true},
      {"src/**", "src/a/b.py", true},
      {"src/**", "src", false},
      {"src/**", "srcx/a.py", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"a**b", "a/x/b", true},  // not a component: two stars
      {"**/**", "a/b", true},
      // Backslash stands for "/".
      {"src\\*.py", "src/a.py", true},
      {"src\\**\\t.py", "src/x/y/t.py", true},
      // Classes.
      {"[abc].py", "b.py", true},
      {"[abc].py", "d.py", false},
      {"[!abc].py", "d.py", true},
      {"[^abc].py", "a.py", false},
      {"[a-c]x", "bx", true},
      {"[]]", "]", true},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"[!a]", "/", true},
      {"[*?{]", "{", true},
      // Braces.
      {"{a,b}.py", "a.py", true},
      {"{a,b}.py", "c.py", false},
      {"x{,a}", "x", false},  // empty alternatives are dropped
      {"x{,a}", "xa", true},
      {"{a,{b,c}}d", "cd", true},
      {"{src/**,lib}", "src/q.py", true},
      {"{**/t.py,z}", "deep/t.py", true},
      {"a,b", "a,b", true},
      {"x{}", "x", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern);
    // An assertion, because g-> below needs a value; one pattern that does not compile ends the
    // test and the later rows are not tried.
    ASSERT_TRUE(g.has_value()) << c.pattern << ": " << g.error();
    EXPECT_EQ(g->matches(c.subject), c.expected) << c.pattern << " vs " << c.subject;
  }
}

TEST(Glob, ReportsMalformedPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "unclosed character class; missing ']'"},
      {"[z-a]", "invalid range; 'z' > 'a'"},
      {"{a,b", "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"a}", "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
  };
  for (const auto& [pattern, message] : cases) {
    auto g = Glob::compile(pattern);
    ASSERT_FALSE(g.has_value()) << pattern;
    // The wording itself is compared, so rephrasing a message in the compiler means changing this
    // table.
    EXPECT_EQ(g.error(), message);
  }
}

TEST(Glob, StarsOnLongSubjectsStayFast) {
  // Backtracking matchers go exponential here; the automaton must not.
  auto g = Glob::compile("*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(g.has_value());
  // The subject has no "b", so a matcher that tries each placement of the stars must exhaust them
  // all before it can say no. No time limit is set here: a slow matcher shows only as a slow run.
  EXPECT_FALSE(g->matches(std::string(200, 'a')));
}

TEST(Glob, InvalidUtf8InSubjectOnlyMatchesWildcards) {
  auto g = Glob::compile("a?b");
  ASSERT_TRUE(g.has_value());
  // The literal is cut in two because a hex escape takes in every hex digit that follows, and "b"
  // is one.
  EXPECT_TRUE(
      g->matches("a\xFF"
                 "b"));
  // The pattern is both bytes of "é" and the subject only the first of them; a literal must not
  // match half a character.
  EXPECT_FALSE(Glob::compile("a\xC3\xA9")->matches("a\xC3"));
}

}  // namespace
}  // namespace brevant::support
