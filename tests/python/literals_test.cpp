// Tests of literal decoding: string and bytes values, f-string pieces,
// numbers and Python's float repr, with CPython 3.13 as the oracle.
#include "python/literals.h"

#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "python313.h"
#include "testing/temp_tree.h"

namespace brevant::python {
namespace {

void detail_append(std::string& out, char32_t cp) {
  // Plain UTF-8 of a scalar value, written out here to stay independent of the decoder.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

// Literal tokens whose values CPython computes for comparison.
const char* const kLiterals[] = {
    R"('plain')",
    R"("a\tb\nc\\d\'e\"f")",
    R"('\a\b\f\v\r\0\7\77\101\777')",
    R"('\x41\u00e9\U0001F600')",
    R"('\N{BULLET}\N{bullet}\N{LATIN SMALL LETTER E WITH ACUTE}')",
    R"('\N{NULL}\N{BYTE ORDER MARK}\N{VS256}')",
    R"('\N{CJK UNIFIED IDEOGRAPH-4E00}\N{HANGUL SYLLABLE GAG}\N{HANGUL SYLLABLE A}')",
    R"('\N{CJK UNIFIED IDEOGRAPH-2A700}\N{CJK UNIFIED IDEOGRAPH-20000}')",
    R"('\d\q\ \é')",
    R"('\ud800\udfff\ud83d\ude00')",
    "'caf\xc3\xa9 \xf0\x9f\x98\x80'",
    R"(r'\n\x\N{X}')",
    R"(R'a\'b')",
    R"(u'\u0041')",
    R"(b'\x00\xff\n\q\777')",
    R"(rb'\x00')",
    R"(Br'\'')",
    "'''a\r\nb\rc\\\r\nd'''",
    "r'''a\r\nb'''",
    "b'''x\r\ny'''",
    R"('')",
    R"("""""")",
    R"('''it's''')",
    R"('a\
b')",
};

TEST(LiteralsOracle, StringValuesMatchCPython) {
  std::string py = testing::python313();
  if (py.empty()) GTEST_SKIP() << "python3.13 not installed";
  brevant::testing::TempTree tree;
  const auto path = tree / "literals.txt";
  {
    std::ofstream f(path, std::ios::binary);
    for (const char* lit : kLiterals) f << hex(lit) << "\n";
  }
  std::string script =
      R"py(import ast,sys
for l in open(sys.argv[1]):
  v = ast.literal_eval(bytes.fromhex(l.strip()).decode())
  print((v if isinstance(v, bytes) else v.encode('utf-8','surrogatepass')).hex())
)py";
  auto script_path = path.string() + ".py";
  std::ofstream(script_path) << script;
  std::string out = testing::run_command(py + " -W ignore " + script_path + " " + path.string());
  std::istringstream lines(out);
  for (const char* lit : kLiterals) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected)) << out;
    Result<std::string> got = decode_string(lit);
    ASSERT_TRUE(got.has_value()) << lit << ": " << got.error();
    EXPECT_EQ(hex(*got), expected) << lit;
  }
}

TEST(LiteralsOracle, EveryCharacterNameResolves) {
  std::string py = testing::python313();
  if (py.empty()) GTEST_SKIP() << "python3.13 not installed";
  // Every named code point, by name, in both cases; the escape must give it back.
  std::string out =
      testing::run_command(py +
                           " -c \"import unicodedata as u\nfor c in range(0x110000):\n n = u.name(chr(c), '')\n"
                           " if n and (c % 5 == 0 or not n.startswith('CJK')): print(n + ';' + format(c, 'X'))\"");
  std::istringstream lines(out);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    auto semi = line.find(';');
    std::string name = line.substr(0, semi);
    // Stored names match in any case; the computed ones only in capitals.
    if (count % 2 && !name.starts_with("CJK") && !name.starts_with("HANGUL SYLLABLE")) {
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    std::string literal = "'\\N{" + name + "}'";
    Result<std::string> got = decode_string(literal);
    ASSERT_TRUE(got.has_value()) << literal;
    std::string want;
    detail_append(want, static_cast<char32_t>(std::stoul(line.substr(semi + 1), nullptr, 16)));
    ASSERT_EQ(*got, want) << literal;
  }
  EXPECT_GT(count, 30000);
}

TEST(Literals, DecodeErrorsUseCPythonsMessages) {
  struct Case {
    const char* literal;
    const char* message;
  };
  const Case cases[] = {
      {"b'\xc3\xa9'", "bytes can only contain ASCII literal characters"},
      {"rb'\xc3\xa9'", "bytes can only contain ASCII literal characters"},
      {R"('\x1')", "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-2: truncated \\xXX escape"},
      {R"('ab\u12')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 2-5: truncated \\uXXXX escape"},
      {R"('\U00110000')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-9: illegal Unicode character"},
      {R"('\N{foo}')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-6: unknown Unicode character name"},
      {R"('\N')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-1: malformed \\N character escape"},
      {R"('\N{}')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-2: malformed \\N character escape"},
      // Computed names are matched exactly; CPython stores no Tangut names.
      {R"('\N{CJK UNIFIED IDEOGRAPH-4e00}')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-29: unknown Unicode character name"},
      {R"('\N{HANGUL SYLLABLE gag}')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-22: unknown Unicode character name"},
      {R"('\N{hangul syllable GAG}')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-22: unknown Unicode character name"},
      {R"('\N{TANGUT IDEOGRAPH-17000}')",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 0-25: unknown Unicode character name"},
      // Non-ASCII characters count ten positions, as in CPython's rewritten text.
      {"'\xc3\xa9\\x'",
       "(unicode error) 'unicodeescape' codec can't decode bytes in position 10-11: truncated \\xXX escape"},
      {R"(b'a\x4')", "(value error) invalid \\x escape at position 1"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = decode_string(c.literal);
    ASSERT_FALSE(r.has_value()) << c.literal;
    EXPECT_EQ(r.error(), c.message) << c.literal;
  }
}

TEST(Literals, Delimiters) {
  StringDelimiters d = string_delimiters("Rb'''x'''");
  EXPECT_TRUE(d.prefix.raw && d.prefix.bytes && !d.prefix.fstring);
  EXPECT_EQ(d.prefix_size, 2u);
  EXPECT_EQ(d.quote_size, 3u);
  d = string_delimiters("''");
  EXPECT_EQ(d.quote_size, 1u);
  d = string_delimiters("tR\"");
  EXPECT_TRUE(d.prefix.tstring && d.prefix.raw);
  EXPECT_EQ(string_delimiters("u'x'").prefix.unicode, true);
}

TEST(Literals, FStringMiddles) {
  struct Case {
    const char* text;
    bool raw;
    const char* value;
  };
  const Case cases[] = {
      {"a{{b}}c", false, "a{b}c"}, {"\\n\\N{BULLET}}}", false, "\n\xe2\x80\xa2}"},
      {"\\{{x}}", false, "\\{x}"}, {"\\n{{", true, "\\n{"},
      {"a\r\nb", false, "a\nb"},   {">10", false, ">10"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = decode_fstring_middle(c.text, c.raw);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
  }
  EXPECT_FALSE(decode_fstring_middle("\\N{nope}", false).has_value());
}

TEST(Literals, Numbers) {
  struct Case {
    const char* text;
    NumberKind kind;
    const char* digits;
    double value;
  };
  const Case cases[] = {
      {"0", NumberKind::Int, "0", 0},
      {"00_0", NumberKind::Int, "0", 0},
      {"1_000", NumberKind::Int, "1000", 1000},
      {"0xFF", NumberKind::Int, "255", 255},
      {"0o17", NumberKind::Int, "15", 15},
      {"0B1_01", NumberKind::Int, "5", 5},
      {"0xffffffffffffffffffffffffffffffff", NumberKind::Int, "340282366920938463463374607431768211455",
       3.402823669209385e38},
      {"123456789012345678901234567890", NumberKind::Int, "123456789012345678901234567890", 1.2345678901234568e29},
      {"1.5", NumberKind::Float, "", 1.5},
      {"1_0.2_5e-1_0", NumberKind::Float, "", 10.25e-10},
      {"09.5", NumberKind::Float, "", 9.5},
      {".5", NumberKind::Float, "", 0.5},
      {"5.", NumberKind::Float, "", 5.0},
      {"0.1", NumberKind::Float, "", 0.1},
      {"2.2250738585072011e-308", NumberKind::Float, "", 2.2250738585072011e-308},
      {"1e999", NumberKind::Float, "", HUGE_VAL},
      {"1e-999", NumberKind::Float, "", 0.0},
      {"3j", NumberKind::Imaginary, "", 3.0},
      {"1.5E+3J", NumberKind::Imaginary, "", 1500.0},
  };
  for (const Case& c : cases) {
    NumberValue n = decode_number(c.text);
    EXPECT_EQ(n.kind, c.kind) << c.text;
    EXPECT_EQ(n.digits, c.digits) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }
}

TEST(LiteralsOracle, LongNonDecimalIntegersAreExact) {
  std::string py = testing::python313();
  if (py.empty()) GTEST_SKIP() << "python3.13 not installed";
  std::mt19937_64 rng(7);
  std::vector<std::string> literals;
  for (const char* prefix : {"0x", "0o", "0b", "0X", "0O", "0B"}) {
    const std::string digits = (prefix[1] | 0x20) == 'x'   ? "0123456789abcdefABCDEF"
                               : (prefix[1] | 0x20) == 'o' ? "01234567"
                                                           : "01";
    for (std::size_t len : {1u, 29u, 31u, 300u, 2000u}) {
      std::string lit = prefix;
      for (std::size_t i = 0; i < len; ++i) lit += digits[rng() % digits.size()];
      literals.push_back(lit);
    }
  }
  std::string args;
  for (const auto& l : literals) args += " " + l;
  std::string out = testing::run_command(
      py + " -c \"import sys\nsys.set_int_max_str_digits(0)\nfor a in sys.argv[1:]: print(int(a, 0))\"" + args);
  std::istringstream lines(out);
  for (const auto& l : literals) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    EXPECT_EQ(decode_number(l).digits, expected) << l;
  }
}

TEST(Literals, FloatReprFixedCases) {
  struct Case {
    double value;
    const char* repr;
  };
  const Case cases[] = {
      {0.1, "0.1"},        {100.0, "100.0"},      {1e16, "1e+16"},      {1e15, "1000000000000000.0"},
      {1e-5, "1e-05"},     {0.0001, "0.0001"},    {1e22, "1e+22"},      {-0.0, "-0.0"},
      {0.0, "0.0"},        {1.5e300, "1.5e+300"}, {5e-324, "5e-324"},   {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"}, {NAN, "nan"},          {123.456, "123.456"}, {1.0 / 3, "0.3333333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_repr(c.value), c.repr) << c.repr;
}

TEST(LiteralsOracle, FloatReprMatchesPythonOnRandomDoubles) {
  std::string py = testing::python313();
  if (py.empty()) GTEST_SKIP() << "python3.13 not installed";
  std::mt19937_64 rng(12345);
  std::vector<double> values;
  std::string args;
  for (int i = 0; i < 3000; ++i) {
    double v = std::bit_cast<double>(rng());
    if (i % 3 == 1) v = static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 25));
    values.push_back(v);
  }
  brevant::testing::TempTree tree;
  const auto path = tree / "floats.txt";
  {
    std::ofstream f(path);
    for (double v : values) f << fmt::format("{:016x}\n", std::bit_cast<uint64_t>(v));
  }
  std::string out = testing::run_command(py +
                                         " -c \"import struct,sys\nfor l in open(sys.argv[1]): "
                                         "print(repr(struct.unpack('<d', bytes.fromhex(l.strip())[::-1])[0]))\" " +
                                         path.string());
  std::istringstream lines(out);
  for (double v : values) {
    std::string expected;
    ASSERT_TRUE(std::getline(lines, expected));
    ASSERT_EQ(float_repr(v), expected);
  }
}

}  // namespace
}  // namespace brevant::python
