// Literal equality against Python's own `==`: one table of literal pairs is
// decided by us in both operand orders and by the interpreter, and must agree.
#include "fix/pass/literal_equality.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python/parser.h"
#include "python_lines.h"

namespace brevant::fix::literal_equality_test {
namespace {

constexpr const char* kDblMaxDigits =
    "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514"
    "382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222"
    "948165808559332123348274797826204144723168738177180919299881250404026184124858368";

// Both sides are Python source text, not C++ values, so our parser and the interpreter start from
// the same characters.
struct Pair {
  std::string left;
  std::string right;
};

// No expected answer is stored, since Python supplies it. A new row needs one literal on either
// side and no raw tab or line break, because the rows are sent to Python as tab-separated lines.
// The rows on 64-bit bounds spell one value in several radixes: `0o2` with 21 zeros after it is 2
// * 8^21 = 2^64 = 18446744073709551616.
const std::vector<Pair>& pairs() {
  static const std::vector<Pair> table = {
      // bool, int, float and complex across kinds
      {"1", "1.0"},
      {"1", "True"},
      {"1.0", "True"},
      {"1", "1j"},
      {"1j", "True"},
      {"1j", "1.0j"},
      {"0j", "0"},
      {"0j", "0.0"},
      {"0j", "False"},
      {"0", "1j"},
      {"0.0", "1j"},
      {"False", "1j"},
      {"0", "False"},
      {"0.0", "False"},
      {"0e0", "0"},
      {"2", "True"},
      {"1.5", "1"},
      {"True", "True"},
      {"True", "False"},
      {"False", "False"},
      {"0.1", "1e-1"},
      {"2e-1", "0.1"},
      {"1.0", "1.00000000000000000001"},
      // integers beyond 64 bits, against each other and against floats
      {"100000000000000000000", "1e20"},
      {"100000000000000000001", "1e20"},
      {"100000000000000000000000", "1e23"},
      {"1180591620717411303424", "1180591620717411303424.0"},
      {"1180591620717411303424", "0x400000000000000000"},
      {"9007199254740992", "9007199254740993.0"},
      {"9007199254740993", "9007199254740993.0"},
      {"18446744073709551616", "18446744073709551616.0"},
      {"18446744073709551615", "18446744073709551615.0"},
      {"18446744073709551615", "0xFFFF_FFFF_FFFF_FFFF"},
      {"0x10000000000000000", "18446744073709551616"},
      {"0x_1_0000_0000_0000_0000", "18446744073709551616"},
      {"0o2_000_000_000_000_000_000_000", "18446744073709551616"},
      {"0b1" + std::string(64, '0'), "18446744073709551616"},
      {"100000000000000000000", "100000000000000000001"},
      {"18446744073709551616", "True"},
      {"100000000000000000000", "100000000000000000000j"},
      {"0x0", "0j"},
      {kDblMaxDigits, "1.7976931348623157e308"},
      {kDblMaxDigits, "1e999"},
      {"1_000", "1000"},
      {"0o777", "511"},
      {"0b101", "5.0"},
      {"0XfF", "255"},
      // infinity
      {"1e999", "1e999"},
      {"1e999", "1e999j"},
      {"1e999j", "1e999j"},
      {"1e999", "1" + std::string(400, '0')},
      // strings, bytes and the singletons
      {"'a' 'b'", "'ab'"},
      {"'ab'", "b'ab'"},
      {"b'a' b'b'", "b'ab'"},
      {"''", "b''"},
      {"'\\x41'", "'A'"},
      {"'\\u00e9'", "'\xc3\xa9'"},
      {"'0'", "0"},
      {"''", "False"},
      {"b'\\x00'", "b''"},
      {"None", "None"},
      {"None", "False"},
      {"None", "0"},
      {"...", "..."},
      {"...", "None"},
      {"...", "True"},
  };
  // The table is built on the first call and shared afterwards, so the loop that writes the
  // questions and the loop that reads the answers see the same rows in the same order.
  return table;
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failure is
// recorded and the caller goes on with a default value.
LiteralValue value_of(const std::string& source) {
  auto parsed = python::parse_expression(source);
  EXPECT_TRUE(parsed.has_value()) << source;
  // EXPECT does not stop the function, so this guard keeps the next line from dereferencing an
  // empty result.
  if (!parsed) return {};
  auto value = literal_value(*parsed->body);
  EXPECT_TRUE(value.has_value()) << source << " has no literal value";
  return value.value_or(LiteralValue{});
}

// Row n of the table becomes line n of the input and is judged by line n of the script's output.
// Nothing but this order ties an answer to its pair.
TEST(LiteralEquality, AgreesWithPython) {
  // GTEST_SKIP returns from the test, so without the interpreter the table goes unchecked while
  // the other tests still run.
  if (!std::filesystem::exists(testing::kSystemPython)) GTEST_SKIP() << "no " << testing::kSystemPython;
  std::vector<std::string> lines;
  // The escapes stay unread here: the row with `'\\x41'` sends a backslash, `x41` and the quotes,
  // and Python's `eval` decodes them.
  for (const Pair& pair : pairs()) lines.push_back(std::string(pair.left) + '\t' + pair.right);
  const auto out = testing::run_python_over_lines(
      R"py(import sys
for line in open(sys.argv[1], encoding='utf-8'):
    a, b = line.rstrip('\n').split('\t')
    print(eval(a) == eval(b))
)py",
      lines);
  // The helper has already recorded why the run failed; stopping here keeps `*out` from reading an
  // empty optional.
  ASSERT_TRUE(out.has_value());

  std::istringstream answers(*out);
  for (const Pair& pair : pairs()) {
    std::string answer;
    // Without this stop, a short output would leave `answer` empty, and the pairs left over would
    // be compared with a false "False".
    ASSERT_TRUE(std::getline(answers, answer)) << "python stopped before " << pair.left;
    const LiteralValue a = value_of(pair.left);
    const LiteralValue b = value_of(pair.right);
    // For `9007199254740993` and `9007199254740993.0` the float rounds to 9007199254740992, so
    // Python prints False and both orders must be unequal. Converting the integer to double first
    // would round it as well and wrongly give equal.
    EXPECT_EQ(literal_equals(a, b), answer == "True") << pair.left << " == " << pair.right;
    EXPECT_EQ(literal_equals(b, a), answer == "True") << pair.right << " == " << pair.left;
  }
}

// These sources all parse, but none is a plain literal: `-1` is an operator applied to `1`, `1+2j`
// is a sum, and an f-string part makes the whole concatenation an f-string.
TEST(LiteralEquality, OnlyLiteralsHaveValues) {
  for (const char* source : {"0.1 + 0.2", "-1", "1+2j", "f'a'", "'a' f'b'", "x", "a.b", "(1,)", "[]", "not 0"}) {
    auto parsed = python::parse_expression(source);
    ASSERT_TRUE(parsed.has_value()) << source;
    EXPECT_FALSE(literal_value(*parsed->body).has_value()) << source;
  }
}

// The values are built directly because no single literal spells NaN or a negative zero; `-0.0` is
// an operator applied to `0.0`.
TEST(LiteralEquality, IeeeRulesForDoubles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(literal_equals(LiteralValue::floating(nan), LiteralValue::floating(nan)));
  EXPECT_FALSE(literal_equals(LiteralValue::complex(nan, 0), LiteralValue::complex(nan, 0)));
  // The two zeros differ in their sign bit, so equality has to compare numbers and not bits.
  EXPECT_TRUE(literal_equals(LiteralValue::floating(-0.0), LiteralValue::floating(0.0)));
  EXPECT_TRUE(literal_equals(LiteralValue::floating(-0.0), LiteralValue::small_integer(0)));
  // A complex number equals a real one when its imaginary part is zero, of either sign, and the
  // real parts agree.
  EXPECT_TRUE(literal_equals(LiteralValue::complex(0.0, -0.0), LiteralValue::boolean(false)));
  EXPECT_FALSE(int_equals_float(LiteralValue::small_integer(0), nan));
  // The magnitudes agree here, so the sign has to be looked at too.
  EXPECT_FALSE(int_equals_float(LiteralValue::small_integer(1), -1.0));
  // Cutting 1.5 down to an integer would give 1 and a false match, so the fraction must be ruled
  // out.
  EXPECT_FALSE(int_equals_float(LiteralValue::small_integer(1), 1.5));
  // 400 nines exceed the largest finite double, so converting the integer to double would give
  // infinity and a false match.
  EXPECT_FALSE(int_equals_float(LiteralValue::integer_text(std::string(400, '9')), INFINITY));
}

TEST(LiteralEquality, CanonicalDecimalText) {
  // An empty `decimal` means that the text holds a digit outside its radix and must be refused,
  // not read up to that digit.
  struct Case {
    std::string text;
    std::optional<std::string> decimal;
  } cases[] = {
      {"0", "0"},
      {"000", "0"},
      {"1_000", "1000"},
      {"0x_ff", "255"},
      {"0XFF", "255"},
      {"0o_17", "15"},
      {"0B1_0", "2"},
      {"0x1_0000_0000_0000_0000", "18446744073709551616"},
      {"0b" + std::string(70, '1'), "1180591620717411303423"},
      {"0x1g", std::nullopt},
      {"0o8", std::nullopt},
      {"0b2", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) {
    // `big` is set by hand so that even short texts are held as text; `integer_text` would hold
    // `0xFF` as a number. By radix, `0o_17` is 8 + 7 = 15, and 70 binary ones are 2^70 - 1.
    LiteralValue held{.kind = LiteralKind::Integer, .text = c.text, .big = true};
    EXPECT_EQ(canonical_decimal_text(held), c.decimal) << c.text;
  }
  // This is 2^64 - 1, which would come out as -1 if it passed through a signed 64-bit type.
  EXPECT_EQ(canonical_decimal_text(LiteralValue::small_integer(18446744073709551615U)), "18446744073709551615");
  // A text that is no number of its radix never equals a float, nor another integer.
  LiteralValue broken{.kind = LiteralKind::Integer, .text = "0x1g", .big = true};
  // Reading just the valid start, `0x1`, would give 1 and match 1.0.
  EXPECT_FALSE(int_equals_float(broken, 1.0));
  // Even the same text on both sides is unequal, because without a value there is nothing to
  // compare.
  EXPECT_FALSE(literal_equals(broken, broken));
}

TEST(LiteralEquality, SmallValuesAreHeldAsNumbers) {
  // The boundary of 64 bits, whatever the radix or the underscores.
  EXPECT_FALSE(LiteralValue::integer_text("18446744073709551615").big);
  // Sixteen hex digits of four bits fill 64 bits exactly; the underscores must not count towards
  // the length.
  EXPECT_FALSE(LiteralValue::integer_text("0xffff_ffff_ffff_ffff").big);
  EXPECT_TRUE(LiteralValue::integer_text("18446744073709551616").big);
  // The seventeenth hex digit makes this 2^64, one past the largest value held as a number.
  EXPECT_TRUE(LiteralValue::integer_text("0x1_0000_0000_0000_0000").big);
}

// The digits are those of the value the double really holds, not of the literal it was written as.
TEST(LiteralEquality, ExactDigitsOfIntegralDoubles) {
  // Zero must still give one digit, not an empty text.
  EXPECT_EQ(integral_double_digits(0.0), "0");
  EXPECT_EQ(integral_double_digits(1.0), "1");
  EXPECT_EQ(integral_double_digits(1e20), "100000000000000000000");
  // 1e23 has no exact double, and the nearest one lies 8388608 below it. This is why the integer
  // `100000000000000000000000` and `1e23` in the table are unequal.
  EXPECT_EQ(integral_double_digits(1e23), "99999999999999991611392");
  EXPECT_EQ(integral_double_digits(std::ldexp(1.0, 70)), "1180591620717411303424");
  // 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53.
  EXPECT_EQ(integral_double_digits(9007199254740993.0), "9007199254740992");
  EXPECT_EQ(integral_double_digits(std::numeric_limits<double>::max()), kDblMaxDigits);
}

}  // namespace
}  // namespace brevant::fix::literal_equality_test
