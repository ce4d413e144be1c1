// Tests of the tokenizer: token streams against CPython's tokenize module,
// error messages and places against CPython's compiler, and the limits.
#include "python/tokenizer.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "python313.h"
#include "testing/temp_tree.h"

namespace brevant::python {
namespace {

// Runs tokenize over small Python texts and compares token kinds, byte ranges and errors with
// CPython's answers or with literal expectations. The oracle tests start a real Python 3.13, give
// it the same input and match its printed lines against ours; without an interpreter they skip.
// The other tests need no Python: tables pair a text with its message and offset, and hand-written
// cases pin down limits, line breaks, strings and operators. Ranges count UTF-8 bytes, with an
// exclusive end. kind_name indexes its table by enumerator value, so the table must keep the order
// of TokenKind.
const char* kind_name(TokenKind k) {
  static const char* names[] = {
      "NAME",           "NUMBER",      "STRING", "FSTRING_START", "FSTRING_MIDDLE", "FSTRING_END", "TSTRING_START",
      "TSTRING_MIDDLE", "TSTRING_END", "OP",     "COMMENT",       "NEWLINE",        "NL",          "INDENT",
      "DEDENT",         "ENDMARKER"};
  return names[static_cast<int>(k)];
}

// One line per token, such as "NAME 0 1" for the x of "x = 1", in the form the oracle script has
// to print for the strings to be equal. A failed run collapses to "ERROR" and drops the tokens
// found before the error, so partial streams are not compared here.
std::string dump(const TokenizeResult& r) {
  if (r.error) return "ERROR\n";
  std::string out;
  for (const Token& t : r.tokens) {
    out += fmt::format("{} {} {}\n", kind_name(t.kind), t.range.start, t.range.end);
  }
  return out;
}

// Drops the ranges and ignores any error, so callers should pass text that is expected to
// tokenize.
std::vector<TokenKind> kinds(std::string_view text) {
  std::vector<TokenKind> out;
  for (const Token& t : tokenize(text).tokens) out.push_back(t.kind);
  return out;
}

// Snippets where the layout rules are easy to get wrong; each is tokenized by
// CPython 3.13's tokenize module too and the streams must be identical.
const char* const kOracleSnippets[] = {
    R"py(if x:
    y = 1

  # c
    z
w
)py",
    "if x:\n\ty\n\t\tz\n",
    R"py(x = (1,
     2)  # c
)py",
    "x = 1  # trailing, no newline",
    R"py(if x:
  y
   )py",
    "a\r\nb\rc\n",
    "\x0c\nif 1:\n \x0c x\n",
    R"py(x = \
  1
)py",
    R"py(for x in y:
    \
  pass
)py",
    "f'a{{b}}c{x!r:>{w}} {d=} {e:%H:%M}'\n",
    "f'{x:}' f'{x!s:{y}}'\n",
    "f\"{'a' if b else \"c\"}\" rf'\\{x}' f'\\N{BULLET} {y}'\n",
    "f'''{\nx # c\n}''' F'{x:\n}'\n",
    "f'{f'{f'{1}'}'}'\n",
    "f'{x = !r:^20}' f'{a[1:2]}' f'{(lambda: 1)()}'\n",
    "x = 1.5e-3j + 0x_FF + 0o17 + 0b1_0 + 1_000.000_1 + .5 + 5. + 1e5\n",
    "x = a if 1else b\n",
    "x = ...\nx.y.z\nx = 1 ** 2 // 3 @ 4 -> 5 := 6 != 7 <<= 8 >>= 9 **= 10 //= 11\n",
    "x = 'a' \"b\" '''c\nd''' \"\"\"e\"\"\" b'f' Rb'g' bR'h' u'i' rB\"j\"\n",
    "déf = ℌ + µ\n",
    "\n\n# only comments\n\n",
    "",
    R"py(def f(a,
      # inside
      b): pass
)py",
    R"py(class A:
    def f(self):
        pass


    # x
    def g(self): pass
)py",
};

TEST(TokenizerOracle, StreamsMatchCPythonTokenize) {
  std::string py = testing::python313();
  if (py.empty()) GTEST_SKIP() << "python3.13 not installed";
  brevant::testing::TempTree tree;
  const auto& dir = tree.root();
  std::string args;
  std::map<std::string, std::string> ours;
  int i = 0;
  for (const char* snippet : kOracleSnippets) {
    // The counter gives each snippet its own file name, and the full path then serves as the key
    // in both maps.
    auto path = (dir / fmt::format("s{}.py", i++)).string();
    // Binary mode keeps "\r\n" and lone "\r" as written. The temporary stream is destroyed at the
    // end of this statement, which flushes and closes the file before Python reads it.
    std::ofstream(path, std::ios::binary) << snippet;
    args += " " + path;
    ours[path] = dump(tokenize(snippet));
  }
  std::string out = testing::run_command(py + " " + BREVANT_TEST_DIR "/tokenize_oracle.py" + args);
  std::map<std::string, std::string> theirs;
  std::string current;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The script's output is a header line "== path" for each file followed by its token lines. A
    // header alone makes no entry in theirs; the entry appears with the first token line.
    if (line.starts_with("== ")) {
      current = line.substr(3);
    } else {
      // getline strips the line break, so it is put back to match the format of dump.
      theirs[current] += line + "\n";
    }
  }
  // Catches a script that failed or stopped early, which would leave files without an entry. Even
  // the empty snippet needs at least one printed token to be counted.
  ASSERT_EQ(theirs.size(), ours.size()) << out;
  for (const auto& [path, tokens] : ours) {
    EXPECT_EQ(tokens, theirs[path]) << path;
  }
}

// Encodes one code point of U+0080 or above; ASCII would wrongly take the two-byte branch. The
// branches write the lead byte and middle bytes, and the last continuation byte is shared. U+20AC
// gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
std::string utf8(char32_t cp) {
  std::string out;
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

// Python prints three numbers per sampled code point: its value, whether it is an identifier
// alone, and whether it is one after "a". Stepping by 7 keeps the run short, and surrogates are
// left out because they have no valid UTF-8 form.
TEST(TokenizerOracle, IdentifierCharactersMatchIsIdentifier) {
  std::string py = testing::python313();
  if (py.empty()) GTEST_SKIP() << "python3.13 not installed";
  // A sample of non-ASCII code points: may each start a name, and continue one?
  std::string out = testing::run_command(py +
                                         " -c \"for c in range(0x80, 0x110000, 7):\n if not 0xD800 <= c < 0xE000:"
                                         " print(c, int(chr(c).isidentifier()), int(('a' + chr(c)).isidentifier()))\"");
  std::istringstream lines(out);
  int count = 0;
  for (unsigned long cp, start, cont; lines >> cp >> start >> cont; ++count) {
    const std::string ch = utf8(static_cast<char32_t>(cp));
    TokenizeResult alone = tokenize(ch);
    // The error test comes first so that tokens[0] is read just for a successful run.
    EXPECT_EQ(!alone.error && alone.tokens[0].kind == TokenKind::Name, start == 1) << "U+" << std::hex << cp;
    TokenizeResult after = tokenize("a" + ch);
    // The character continues a name if the first token covers the "a" and all bytes of the
    // character. Otherwise the run fails or the name ends after one byte.
    EXPECT_EQ(!after.error && after.tokens[0].range.length() == 1 + ch.size(), cont == 1) << "U+" << std::hex << cp;
  }
  // The sample has close to 159,000 code points. Without this bound, a Python command that printed
  // nothing would let the loop run zero times and the test pass.
  EXPECT_GT(count, 150000);
}

// One row of the error table. The text is a C string, so it ends at its first null byte; null
// bytes have a test of their own that passes a sized view.
struct ErrorCase {
  const char* text;
  const char* message;
  // Counted from the start of the whole text, not of the line. In the unindent case the first two
  // lines take 10 bytes and " b" takes two more, so 12 is the line break that ends the offending
  // line.
  uint32_t start;  // byte offset where CPython places the error
};

// Messages and places as CPython 3.13's compile() reports them.
const ErrorCase kErrors[] = {
    {"(1,", "'(' was never closed", 0},
    {"x = [1,\n 2", "'[' was never closed", 4},
    {"x = (1 \\\n", "'(' was never closed", 4},
    {R"py(if x:
  a
 b
)py",
     "unindent does not match any outer indentation level", 12},
    {"if x:\n\ta\n        b\n", "inconsistent use of tabs and spaces in indentation", 9},
    {"if x:\n        a\n\tb\n", "inconsistent use of tabs and spaces in indentation", 16},
    {"if x:\n  \ty\n\ty\n", "inconsistent use of tabs and spaces in indentation", 11},
    {"a = 1 \\ b", "unexpected character after line continuation character", 7},
    {"a = 1 \\", "unexpected EOF while parsing", 7},
    {"'abc", "unterminated string literal (detected at line 1)", 0},
    {"x = 1\nb'abc\ny", "unterminated string literal (detected at line 2)", 6},
    {"'''abc\n\n", "unterminated triple-quoted string literal (detected at line 2)", 0},
    {"x = 'a\\'\n", "unterminated string literal (detected at line 1); perhaps you escaped the end quote?", 4},
    {"f'abc", "unterminated f-string literal (detected at line 1)", 0},
    {"x = rf'''abc\n", "unterminated triple-quoted f-string literal (detected at line 1)", 4},
    {"1_a", "invalid decimal literal", 1},
    {"x = 1__0", "invalid decimal literal", 5},
    {"1.5_", "invalid decimal literal", 3},
    {"1e+", "invalid decimal literal", 2},
    {"1ex", "invalid decimal literal", 0},
    {"1lambda", "invalid decimal literal", 0},
    {"1.__class__", "invalid decimal literal", 1},
    {"x = 0e", "invalid decimal literal", 4},
    {"x = 0_", "invalid decimal literal", 5},
    {"1jx", "invalid imaginary literal", 1},
    {"0x", "invalid hexadecimal literal", 1},
    {"x = 0x1__2", "invalid hexadecimal literal", 7},
    {"0o8", "invalid digit '8' in octal literal", 2},
    {"x = 0o17_", "invalid octal literal", 8},
    {"0b2", "invalid digit '2' in binary literal", 2},
    {"x = 0b12", "invalid digit '2' in binary literal", 7},
    {"00012 ", "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 0},
    {"x = 0_7", "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 4},
    {"a $ b", "invalid syntax", 2},
    {"x = \x01", "invalid non-printable character U+0001", 4},
    {"x = 1\x0b", "invalid non-printable character U+000B", 5},
    {"x\xc2\xa0= 1", "invalid non-printable character U+00A0", 1},
    {"x = \xe2\x82\xac", "invalid character '\xe2\x82\xac' (U+20AC)", 4},
    {"a\xe2\x82\xac"
     "b = 1",
     "invalid character '\xe2\x82\xac' (U+20AC)", 1},
    {"x = \xc2\xb7"
     "a",
     "invalid character '\xc2\xb7' (U+00B7)", 4},
    {")", "unmatched ')'", 0},
    {"x = }", "unmatched '}'", 4},
    {"(]", "closing parenthesis ']' does not match opening parenthesis '('", 1},
    {"(\n]", "closing parenthesis ']' does not match opening parenthesis '(' on line 1", 2},
    {"f'{'", "f-string: expecting '}'", 3},
    {"f'}'", "f-string: single '}' is not allowed", 2},
    {"f'{x}}'", "f-string: single '}' is not allowed", 5},
    {"f'{)}'", "f-string: unmatched ')'", 3},
    {"f'{x:{y:{z:{w}}}}'", "f-string: expressions nested too deeply", 10},
};

// The message must match exactly. Of the range, the start is compared with CPython and the end is
// just required not to precede it.
TEST(TokenizerErrors, MessagesAndPlacesAreCPythons) {
  for (const ErrorCase& c : kErrors) {
    TokenizeResult r = tokenize(c.text);
    ASSERT_TRUE(r.error.has_value()) << c.text;
    EXPECT_EQ(r.error->message, c.message) << c.text;
    EXPECT_EQ(r.error->range.start, c.start) << c.text;
    EXPECT_LE(r.error->range.start, r.error->range.end);
    // Tokens before the error are kept, in order and before it.
    for (const Token& t : r.tokens) EXPECT_LE(t.range.end, std::string_view(c.text).size() + 0u);
  }
}

TEST(TokenizerErrors, NullBytesAreRejected) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the literal's full length; as a plain C string the text would stop at the
  // null byte and tokenize without an error. "x = 1" fills bytes 0 to 4, so the null is the range
  // 5 to 6.
  TokenizeResult r = tokenize("x = 1\0y\n"sv);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "source code cannot contain null bytes");
  EXPECT_EQ(r.error->range, (TextRange{5, 6}));
}

TEST(TokenizerErrors, MalformedUtf8IsReportedAtItsFirstByte) {
  struct Case {
    const char* text;
    const char* message;
    uint32_t at;
  };
  const Case cases[] = {
      {"x = '\xff'", "(unicode error) 'utf-8' codec can't decode byte 0xff in position 5: invalid start byte", 5},
      {"x = 1\ny = '\xc3('",
       "(unicode error) 'utf-8' codec can't decode byte 0xc3 in position 11: invalid continuation byte", 11},
      {"x\xed\xa0\x80", "(unicode error) 'utf-8' codec can't decode byte 0xed in position 1: invalid continuation byte",
       1},
      {"#\xe2\x82", "(unicode error) 'utf-8' codec can't decode bytes in position 1-2: unexpected end of data", 1},
  };
  for (const Case& c : cases) {
    TokenizeResult r = tokenize(c.text);
    ASSERT_TRUE(r.error.has_value()) << c.text;
    EXPECT_EQ(r.error->message, c.message);
    // These errors have an empty range at the first bad byte. In the second case that is 6 bytes
    // of first line plus 5 of "y = '", giving 11, the same position the message names.
    EXPECT_EQ(r.error->range, (TextRange{c.at, c.at}));
  }
}

TEST(TokenizerErrors, CodingDeclarations) {
  // The text is always read as UTF-8; only names CPython cannot use fail.
  struct Case {
    const char* text;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {R"py(# -*- coding: uft-8 -*-
x = 1
)py",
       "unknown encoding: uft-8"},
      {"\n#coding=bogus\n", "unknown encoding: bogus"},
      {"#!python\n# coding: nope\n", "unknown encoding: nope"},
      {"# coding: euc.jp\n", "unknown encoding: euc.jp"},
      {"\xef\xbb\xbf# coding: latin-1\n", "encoding problem: iso-8859-1 with BOM"},
      {"# coding: latin-1\n", nullptr},
      {"# coding: Latin_1-foo\n", nullptr},
      {"# vim: set fileencoding=ISO_8859-15 :\n", nullptr},
      {"#coding:utf_8\n", nullptr},
      {"\xef\xbb\xbf# coding: utf-8-sig\n", nullptr},
      {R"py(x = 1
# coding: nope
)py",
       nullptr},                          // after code
      {"\n\n# coding: nope\n", nullptr},  // third line
  };
  for (const Case& c : cases) {
    TokenizeResult r = tokenize(c.text);
    if (c.message == nullptr) {
      // The streamed operands are evaluated just when the expectation fails, and then an error is
      // present, so reading its message here is valid.
      EXPECT_FALSE(r.error.has_value()) << c.text << ": " << r.error->message;
    } else {
      ASSERT_TRUE(r.error.has_value()) << c.text;
      EXPECT_EQ(r.error->message, c.message);
    }
  }
  TokenizeResult r = tokenize("# coding: uft-8\n");
  // The range covers the encoding name alone: "# coding: " is 10 bytes and "uft-8" another 5.
  EXPECT_EQ(r.error->range, (TextRange{10, 15}));
}

// The counterpart of the error table: forms close to the rejected ones that must pass. For example
// 00 and 09.5 are legal although 00012 is not, and 1if is legal although 1lambda is not.
TEST(TokenizerErrors, AcceptedLookalikes) {
  // Each of these is valid Python 3.13 (some only warn).
  for (const char* text : {"1if 1 else 2\n", "1or 2\n", "x = 1.e5\n", "x = 0_0 + 00 + 09.5 + 1e5_0 + 1E+5j\n",
                           "f'{x:\n}'\n", "f'{1 +\n2}'\n", "f'{x # c\n}'\n", "if x:\n\ty\n\ty\n",
                           R"py(for x in y:
    \
  pass
)py",
                           "x = f'{a!r}' 'b'\n", "f'\\{6}'\n"}) {
    TokenizeResult r = tokenize(text);
    EXPECT_FALSE(r.error.has_value()) << text << ": " << r.error->message;
  }
}

TEST(TokenizerLimits, NestingIsBoundedWithoutRecursion) {
  // Exactly 200 open brackets are still accepted, so the limit itself is covered as well as what
  // lies beyond it.
  std::string ok = std::string(200, '(') + std::string(200, ')');
  EXPECT_FALSE(tokenize(ok).error.has_value());
  TokenizeResult deep = tokenize(std::string(100000, '('));
  ASSERT_TRUE(deep.error.has_value());
  EXPECT_EQ(deep.error->message, "too many nested parentheses");
  // Offsets 0 to 199 hold the allowed brackets, so the error falls on the 201st. The input is far
  // deeper than the limit, to show that depth does not eat the call stack.
  EXPECT_EQ(deep.error->range.start, 200u);

  std::string indents = "def f():\n";
  // Each line is indented one column more than the one before and opens a block, so every line
  // adds a level until the limit is hit.
  for (int i = 1; i <= 100; ++i) indents += std::string(static_cast<std::size_t>(i), ' ') + "if x:\n";
  TokenizeResult r = tokenize(indents);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "too many levels of indentation");

  std::string fstrings;
  // The same quote is reused at every level, which Python accepts inside a replacement field since
  // 3.12, so each "f'{" opens a new f-string rather than closing the last.
  for (int i = 0; i < 200; ++i) fstrings += "f'{";
  r = tokenize(fstrings);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->message, "too many nested f-strings");
}

TEST(Tokenizer, LineBreaksAndImpliedNewline) {
  // "\r\n" is one break and a lone "\r" another; the missing final break is
  // an empty Newline at the end.
  TokenizeResult r = tokenize("a\r\nb\rc");
  ASSERT_FALSE(r.error);
  std::vector<std::pair<TokenKind, TextRange>> got;
  for (const Token& t : r.tokens) got.emplace_back(t.kind, t.range);
  std::vector<std::pair<TokenKind, TextRange>> want = {{TokenKind::Name, {0, 1}},     {TokenKind::Newline, {1, 3}},
                                                       {TokenKind::Name, {3, 4}},     {TokenKind::Newline, {4, 5}},
                                                       {TokenKind::Name, {5, 6}},     {TokenKind::Newline, {6, 6}},
                                                       {TokenKind::EndMarker, {6, 6}}};
  EXPECT_EQ(got, want);
}

TEST(Tokenizer, ByteOrderMarkIsSkipped) {
  // The mark is skipped as a token but still counted in offsets: it takes bytes 0 to 2, so x is at
  // 3.
  TokenizeResult r = tokenize("\xEF\xBB\xBFx = 1\n");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.tokens[0].kind, TokenKind::Name);
  EXPECT_EQ(r.tokens[0].range, (TextRange{3, 4}));
}

TEST(Tokenizer, TemplateStringsMirrorFStrings) {
  using K = TokenKind;
  // The nested field {w} sits inside the format spec. Nothing stands between its closing brace and
  // the outer one, and no empty middle token is made there, so two Op tokens follow each other.
  EXPECT_EQ(kinds("t'a{x!r:>{w}}'"),
            (std::vector<K>{K::TStringStart, K::TStringMiddle, K::Op, K::Name, K::Op, K::Name, K::Op, K::TStringMiddle,
                            K::Op, K::Name, K::Op, K::Op, K::TStringEnd, K::Newline, K::EndMarker}));
  // Prefix combinations: tr / Rt are t-strings; bt, ft and ur are a name then a string.
  EXPECT_EQ(kinds("Rt''")[0], K::TStringStart);
  EXPECT_EQ(kinds("bt''")[0], K::Name);
  EXPECT_EQ(kinds("ur''")[0], K::Name);
  EXPECT_EQ(kinds("ft''")[1], K::String);
}

TEST(Tokenizer, FStringPiecesKeepDoubledBracesAndNamedEscapes) {
  std::string_view text = "f'{{a}}\\N{BULLET}{x}'";
  TokenizeResult r = tokenize(text);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.tokens[1].kind, TokenKind::FStringMiddle);
  // The middle token keeps the source spelling: doubled braces stay doubled and the braces of the
  // named escape do not open a field. The first brace that does is the one before x, checked
  // below.
  EXPECT_EQ(text.substr(r.tokens[1].range.start, r.tokens[1].range.length()), "{{a}}\\N{BULLET}");
  EXPECT_EQ(r.tokens[2].op, Op::LBrace);
}

TEST(Tokenizer, EveryOperatorTextIsOneToken) {
  // Walks the enumerators by value, skipping 0. It relies on RightShiftEqual being the last one;
  // an operator added after it would go untested.
  for (int i = 1; i <= static_cast<int>(Op::RightShiftEqual); ++i) {
    Op op = static_cast<Op>(i);
    if (op == Op::LPar || op == Op::RPar || op == Op::LSqb || op == Op::RSqb || op == Op::LBrace || op == Op::RBrace) {
      continue;  // brackets need partners; the oracle snippets cover them
    }
    std::string text = fmt::format("a {} b", op_text(op));
    TokenizeResult r = tokenize(text);
    ASSERT_FALSE(r.error) << text;
    EXPECT_EQ(r.tokens[1].kind, TokenKind::Op) << text;
    EXPECT_EQ(r.tokens[1].op, op) << text;
    // The length shows that the longest spelling was taken in one piece, not for instance ">>"
    // with "=" left over.
    EXPECT_EQ(r.tokens[1].range.length(), op_text(op).size()) << text;
  }
  EXPECT_EQ(tokenize("a <> b").tokens[1].op, Op::NotEqual);  // the parser rejects it
}

// Names, string bodies and comments are scanned sixteen bytes at a time:
// tokens that end just before, at and after a block's end, and escapes and
// non-ASCII bytes on either side of one.
TEST(Tokenizer, ScansEndWhereTheTokenEndsWhateverItsLength) {
  for (size_t n : {1, 15, 16, 17, 31, 32, 33}) {
    const std::string name(n, 'a');
    const std::string body = std::string(n, 'b');
    // Eight tokens result: name, operator, string, comment, line break, name, line break and end
    // marker. The string has an escaped quote between its two runs and a two-byte character before
    // its closing quote.
    const std::string text = name + " = '" + body + "\\'" + body + "\xc3\xa9' # " + body + "\n" + name + "\xc3\xa9\n";
    TokenizeResult r = tokenize(text);
    ASSERT_FALSE(r.error) << text;
    ASSERT_EQ(r.tokens.size(), 8u) << text;
    EXPECT_EQ(r.tokens[0].range, (TextRange{0, static_cast<uint32_t>(n)}));
    const uint32_t quote = static_cast<uint32_t>(n + 3);
    EXPECT_EQ(r.tokens[2].kind, TokenKind::String);
    // The name, a space, "=" and a space put the quote at n + 3. The string has two quotes, two
    // runs of n, a two-byte escape and a two-byte character, so 2n + 6 bytes; for n = 16 it spans
    // 19 to 57.
    EXPECT_EQ(r.tokens[2].range, (TextRange{quote, quote + static_cast<uint32_t>(2 * n + 6)}));
    EXPECT_EQ(r.tokens[3].kind, TokenKind::Comment);
    EXPECT_EQ(r.tokens[3].range.length(), n + 2);
    EXPECT_EQ(r.tokens[5].kind, TokenKind::Name);
    EXPECT_EQ(r.tokens[5].range.length(), n + 2);
  }
}

// Python compares identifiers after NFKC normalization, so different spellings can mean one name.
// The cases cover unchanged ASCII, compatibility characters that are replaced, and a base letter
// that is joined with its combining mark.
TEST(Tokenizer, NormalizeIdentifierIsNfkc) {
  EXPECT_EQ(normalize_identifier("plain_name"), "plain_name");
  EXPECT_EQ(normalize_identifier("\xef\xac\x81le"), "file");  // U+FB01 LATIN SMALL LIGATURE FI
  EXPECT_EQ(normalize_identifier("\xe2\x84\x8c"), "H");       // U+210C BLACK-LETTER CAPITAL H
  EXPECT_EQ(normalize_identifier("\xc2\xb5"), "\xce\xbc");    // MICRO SIGN -> GREEK SMALL MU
  EXPECT_EQ(normalize_identifier("e\xcc\x81"), "\xc3\xa9");   // combining acute composes
}

}  // namespace
}  // namespace brevant::python
