// Diagnostic order and the four output formats.
#include "report/output.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/temp_tree.h"

namespace brevant::report {
namespace {

namespace fs = std::filesystem;

// Builds a diagnostic from its position alone; message and code have defaults for tests that do
// not care about them.
Diagnostic diag(fs::path path, uint64_t line, uint64_t column, std::string message = "m", std::string code = "BRV001") {
  return Diagnostic{std::move(path), std::move(message), std::move(code), line, column, std::nullopt};
}

std::string render(const std::vector<Diagnostic>& diagnostics, OutputFormat format, bool summary = true) {
  std::string out;
  // The callback may run many times for one call, so the pieces are appended in the order they
  // arrive.
  auto status = render_diagnostics_to([&](std::string_view text) { out += text; }, diagnostics, format, summary);
  // The error is streamed only when the check fails, so error() is not called on a successful
  // status.
  EXPECT_TRUE(status) << status.error();
  return out;
}

// The test framework builds a new fixture for each test, so files written by one test are not
// shared with another through `tree_`.
class FullFormatTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& text) { return tree_.write(name, text); }

  // The excerpt lines only: the concise line first is checked elsewhere.
  std::string excerpt(const std::string& text, uint64_t line, uint64_t column) {
    // The cases reuse one file name with different text, so each render has to read the file
    // afresh.
    fs::path path = write("f.py", text);
    std::string out = render({diag(path, line, column)}, OutputFormat::Full, false);
    // Cuts after the first line break. When there is no excerpt, that break is the last character,
    // and substr at the very end yields the empty string the cases expect.
    return out.substr(out.find('\n') + 1);
  }

  brevant::testing::TempTree tree_;
};

TEST_F(FullFormatTest, ExcerptAndCaretUnderTheColumn) {
  struct Case {
    const char* name;
    std::string text;
    // Both count from 1. Columns count code points rather than bytes or screen cells.
    uint64_t line, column;
    std::string expected;
  };
  // The caret is placed by display width. In the wide case, column 4 is `x`: the first character
  // takes 2 cells, `e` takes 1 and the combining mark 0, so 3 spaces precede the caret. The
  // escaped control character takes 6 cells, which puts column 3 after 7. Some literals are split
  // because a hex escape would otherwise swallow a following `e` or `b` as another digit.
  const Case cases[] = {
      {"ascii", R"py(a
b
def f(x=1): pass
)py",
       3, 7, "  |\n3 | def f(x=1): pass\n  |       ^\n  |\n"},
      {"column 1", "x = 1\n", 1, 1, "  |\n1 | x = 1\n  | ^\n  |\n"},
      {"tab after gutter of width 4", "\tx = 1\n", 1, 2, "  |\n1 | \tx = 1\n  |     ^\n  |\n"},
      {"wide and combining characters",
       "\xE4\xB8\xAD"
       "e\xCC\x81"
       "x\n",
       1, 4,
       "  |\n1 | \xE4\xB8\xAD"
       "e\xCC\x81"
       "x\n  |    ^\n  |\n"},
      {"control character escaped",
       "a\x1b"
       "b\n",
       1, 3, "  |\n1 | a\\u{1b}b\n  |        ^\n  |\n"},
      {"crlf stripped", "x = 1\r\n", 1, 5, "  |\n1 | x = 1\n  |     ^\n  |\n"},
      {"lone cr ends a line", "a\rb = 2\n", 2, 3, "  |\n2 | b = 2\n  |   ^\n  |\n"},
      {"column past the end", "ab\n", 1, 9, "  |\n1 | ab\n  |   ^\n  |\n"},
      {"last line without line break", "x = 1", 1, 5, "  |\n1 | x = 1\n  |     ^\n  |\n"},
      {"line 2 of one-line text", "x = 1\n", 2, 1, ""},
      {"line 2 of unterminated text", "x = 1", 2, 1, ""},
      {"line 0", "x = 1\n", 0, 1, ""},
      {"empty text", "", 1, 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(excerpt(c.text, c.line, c.column), c.expected) << c.name;
}

TEST_F(FullFormatTest, TwoDigitLineWidensGutterAndShiftsTabStops) {
  std::string text;
  for (int i = 0; i < 9; ++i) text += "\n";
  text += "\tx\n";
  // Gutter "10 | " is 5 columns wide: the tab reaches column 8 with 3 spaces.
  EXPECT_EQ(excerpt(text, 10, 2), "   |\n10 | \tx\n   |    ^\n   |\n");
}

TEST_F(FullFormatTest, UnreadableFileLosesOnlyItsExcerpts) {
  fs::path good = write("good.py", "x = 1\n");
  // A lone 0xFF byte is not valid UTF-8, so the file exists but its text cannot be used for
  // excerpts.
  fs::path bad = write("bad.py", "\xFF\n");
  // Two diagnostics for the bad file come before the good one: both keep their concise line and
  // count in the total, and the failure does not carry over to the next path.
  std::string out = render({diag(bad, 1, 1, "m", "BRV000"), diag(bad, 1, 1), diag(good, 1, 1)}, OutputFormat::Full);
  EXPECT_EQ(out, bad.string() + ":1:1: BRV000 m\n" + bad.string() + ":1:1: BRV001 m\n" + good.string() +
                     ":1:1: BRV001 m\n  |\n1 | x = 1\n  | ^\n  |\nFound 3 errors.\n");
}

// Output is cut into pieces by count and by size, formatted apart and
// written in order: across the cuts, every format prints what it prints for
// each diagnostic alone, and each file's excerpts come from that file, also
// when a path comes back after another or cannot be read.
TEST_F(FullFormatTest, PiecesJoinAsEachDiagnosticAlone) {
  // Many short lines make many diagnostics with little text each, which exercises the cut by
  // count.
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "x" + std::to_string(i) + " = 1\n";
  fs::path small = write("small.py", many);
  // One line of 300000 characters makes few diagnostics produce much text, which exercises the cut
  // by size.
  std::string wide_text(300000, 'w');
  wide_text += "\n\tshort\n";
  fs::path wide = write("wide.py", wide_text);
  fs::path bad = write("bad.py", "\xFF\n");
  std::vector<Diagnostic> diagnostics;
  for (uint64_t line = 1; line <= 3000; ++line) diagnostics.push_back(diag(small, line, 2));
  // Alternates between the long line and the short tabbed one. Six excerpts of the long line alone
  // come to about 1.8 million characters. The columns run from 1 to 12, so some lie past the end
  // of the short line, which has 6.
  for (uint64_t i = 0; i < 12; ++i) diagnostics.push_back(diag(wide, 1 + i % 2, 1 + i));
  diagnostics.push_back(diag(bad, 1, 1));
  // Returns to a path already left behind, after another file and an unreadable one.
  diagnostics.push_back(diag(small, 7, 1));
  diagnostics.push_back(diag(wide, 3, 1));
  // JSON is compared separately below, since its brackets and commas keep single outputs from
  // simply being joined. The summary is off because each single render would otherwise add its
  // own.
  for (auto format : {OutputFormat::Full, OutputFormat::Concise, OutputFormat::Github}) {
    std::string alone;
    for (const Diagnostic& d : diagnostics) alone += render({d}, format, false);
    EXPECT_EQ(render(diagnostics, format, false), alone) << static_cast<int>(format);
  }
  std::string items;
  for (const Diagnostic& d : diagnostics) {
    std::string one = render({d}, OutputFormat::Json);
    // The frame is 2 characters in front and 3 behind, so the item is 5 shorter than the output.
    items += (items.empty() ? "" : ",\n") + one.substr(2, one.size() - 5);  // without "[\n" and "\n]\n"
  }
  EXPECT_EQ(render(diagnostics, OutputFormat::Json), "[\n" + items + "\n]\n");
}

// The output is written as it is formatted, not held whole: a run whose
// address space is bounded prints many times more than the bound.
TEST_F(FullFormatTest, PrintsFarMoreThanItMayHold) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the bound";
#endif
  // 256 MiB, used both as the child's address space limit and as the unit for the amount it must
  // print.
  constexpr size_t kBound = size_t{256} << 20;
  // The name alone is 256 KiB. Printed 4096 times it makes exactly 1 GiB, four times the bound,
  // and the rest of each line takes the total above that, as the strict comparison in the child
  // requires.
  fs::path wide = write("wide.py", "def f(" + std::string(256 * 1024, 'a') + "=1): pass\n");
  std::vector<Diagnostic> diagnostics(4096, diag(wide, 1, 7));
  // The limit is set in a child process so that it does not bind the test runner. The child leaves
  // through _exit, which skips the exit handlers and buffered output it inherited.
  pid_t child = ::fork();
  if (child == 0) {
    struct rlimit limit {
      kBound, kBound
    };
    // Each thread's malloc arena reserves 64 MB of address space that it does not use, and
    // how many arenas a run makes depends on how its threads meet: one keeps the bound about
    // the memory the output holds.
    ::mallopt(M_ARENA_MAX, 1);
    // The exit codes tell the failures apart: 3 for a limit that could not be set, 4 for a render
    // error, 5 for running out of memory, 6 for too little output.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    size_t printed = 0;
    try {
      // Only sizes are added up. Keeping the text here would itself use up the bound.
      auto status = render_diagnostics_to([&](std::string_view text) { printed += text.size(); }, diagnostics,
                                          OutputFormat::Full, true);
      if (!status) ::_exit(4);
    } catch (const std::bad_alloc&) {
      ::_exit(5);
    }
    ::_exit(printed > 4 * kBound ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED is needed because a child killed by a signal can also show an exit status of 0. The
  // printed value is the raw wait status, in which exit code 5 appears as 1280.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ConciseFormat, LinesAndSummary) {
  // These paths are never created by the test: the concise format prints them without needing the
  // files.
  EXPECT_EQ(render({diag("a.py", 3, 7, "parameter `x` of function `f` has a default")}, OutputFormat::Concise),
            "a.py:3:7: BRV001 parameter `x` of function `f` has a default\nFound 1 error.\n");
  EXPECT_EQ(render({diag("a.py", 1, 1), diag("b.py", 2, 2)}, OutputFormat::Concise),
            "a.py:1:1: BRV001 m\nb.py:2:2: BRV001 m\nFound 2 errors.\n");
  EXPECT_EQ(render({diag("a.py", 1, 1)}, OutputFormat::Concise, false), "a.py:1:1: BRV001 m\n");
  // With no diagnostics even the summary is left out, although it is requested here.
  for (auto format : {OutputFormat::Full, OutputFormat::Concise, OutputFormat::Github})
    EXPECT_EQ(render({}, format), "");
}

// Plain text is written without the JSON writer; every byte, between plain
// ones, still comes out as the writer writes it.
TEST(JsonFormat, EveryByteAsTheJsonWriterWritesIt) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    // The count and character constructor keeps the zero byte, which would end a C string.
    const std::string text = "a" + std::string(1, static_cast<char>(byte)) + "z";
    // The replace handler turns invalid UTF-8 into U+FFFD. Bytes from 0x80 up are invalid between
    // two ASCII letters, and the default handler would throw on them.
    const std::string written =
        nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const std::string out = render({diag("p.py", 1, 1, text)}, OutputFormat::Json);
    // The dumped text brings its own quotes. The line break directly after it holds because the
    // message is the last member and has no comma.
    EXPECT_NE(out.find("\"message\": " + written + "\n"), std::string::npos) << byte << ": " << out;
  }
}

TEST(JsonFormat, FixedMemberOrderAndTwoSpaceLayout) {
  // An empty list still prints a complete JSON document, unlike the other formats.
  EXPECT_EQ(render({}, OutputFormat::Json), "[]\n");
  // Covers both kinds of change: characters that JSON must escape, and a byte in a path that is
  // not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  std::string out =
      render({diag("dir\\b.py", 1, 2, "say \"hi\"\n\x1b"), diag("a\xFF.py", 10, 1, "m", "BRV000")}, OutputFormat::Json);
  EXPECT_EQ(out,
            "[\n"
            "  {\n"
            "    \"path\": \"dir\\\\b.py\",\n"
            "    \"line\": 1,\n"
            "    \"column\": 2,\n"
            "    \"code\": \"BRV001\",\n"
            "    \"message\": \"say \\\"hi\\\"\\n\\u001b\"\n"
            "  },\n"
            "  {\n"
            "    \"path\": \"a\xEF\xBF\xBD.py\",\n"
            "    \"line\": 10,\n"
            "    \"column\": 1,\n"
            "    \"code\": \"BRV000\",\n"
            "    \"message\": \"m\"\n"
            "  }\n"
            "]\n");
}

TEST(GithubFormat, EscapesPathAndMessage) {
  // In the path, `:` and `,` are escaped too, because they delimit the properties of an
  // annotation; the backslash stays. No summary line follows, although it is requested.
  EXPECT_EQ(render({diag("C:\\a,b%.py", 2, 3, "100% wrong\r\nnext")}, OutputFormat::Github),
            "::error file=C%3A\\a%2Cb%25.py,line=2,col=3,title=BRV001::100%25 wrong%0D%0Anext\n");
}

TEST(Escapes, ControlCharactersAndAnnotations) {
  EXPECT_EQ(escape_control_chars("a\tb\nc\rd\x1b"
                                 "e\x7f\xC2\x85\xC2\xA0\x01"),
            "a\tb\\nc\\rd\\u{1b}e\\u{7f}\\u{85}\xC2\xA0\\u{1}");
  // The explicit length keeps the zero byte; the literal alone would give an empty string.
  EXPECT_EQ(escape_control_chars(std::string("\0", 1)), "\\u{0}");
  // A "%" produced by an escape is never escaped again.
  EXPECT_EQ(escape_annotation("%0A\n\r%"), "%250A%0A%0D%25");
}

TEST(SortDiagnostics, PathComponentsThenLineThenColumnStably) {
  // Comparing by component puts `a/b.py` before `a.py`, since `a` is a prefix of `a.py`; comparing
  // whole strings would reverse them because `.` sorts before `/`. Lines compare as numbers, so 9
  // precedes 10.
  std::vector<Diagnostic> diagnostics = {diag("a.py", 1, 1, "a.py"),         diag("a/b.py", 1, 1, "a/b.py"),
                                         diag("x.py", 10, 1, "line 10"),     diag("x.py", 9, 5, "line 9"),
                                         diag("x.py", 9, 2, "first"),        diag("x.py", 9, 2, "second"),
                                         diag("./z.py", 1, 1, "leading dot")};
  sort_diagnostics(diagnostics);
  std::vector<std::string> order;
  // The messages serve as labels: `first` and `second` share path, line and column, so nothing
  // else would show whether their input order was kept.
  for (const auto& d : diagnostics) order.push_back(d.message);
  EXPECT_EQ(order, (std::vector<std::string>{"leading dot", "a/b.py", "a.py", "first", "second", "line 9", "line 10"}));
}

}  // namespace
}  // namespace brevant::report
