// Literal equality by value. Integers too large for 64 bits keep their digits
// and are compared through their decimal text; against a float, the float's
// exact integer value is expanded into decimal digits by hand, since printf
// gives no guarantee of exact digits for large doubles.
#include "fix/pass/literal_equality.h"

#include <bit>
#include <cmath>
#include <vector>

namespace brevant::fix {
namespace {

constexpr std::string_view kMaxUint64 = "18446744073709551615";

// A number held as decimal digits, least significant first.
using Digits = std::vector<uint8_t>;

// digits = digits * multiplier + addend; multiplier and addend stay well below 2^32.
void multiply_add(Digits& digits, uint64_t multiplier, uint64_t addend) {
  uint64_t carry = addend;
  for (uint8_t& digit : digits) {
    const uint64_t value = digit * multiplier + carry;
    digit = static_cast<uint8_t>(value % 10);
    carry = value / 10;
  }
  while (carry != 0) {
    digits.push_back(static_cast<uint8_t>(carry % 10));
    carry /= 10;
  }
}

std::string to_text(const Digits& digits) {
  size_t top = digits.size();
  while (top > 1 && digits[top - 1] == 0) --top;
  std::string text;
  text.reserve(top);
  for (size_t i = top; i-- > 0;) text.push_back(static_cast<char>('0' + digits[i]));
  return text;
}

int digit_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
  return 99;
}

// Decimal text without leading zeros compared by value with 2^64 - 1.
bool fits_uint64(std::string_view decimal) {
  return decimal.size() < kMaxUint64.size() || (decimal.size() == kMaxUint64.size() && decimal <= kMaxUint64);
}

bool equals_number(const LiteralValue& a, double value) { return a.real == value; }

// Both sides are numbers (bool, integer, float or complex); `a` sorts no later than `b`.
bool numbers_equal(const LiteralValue& a, const LiteralValue& b) {
  switch (a.kind) {
    case LiteralKind::Bool:
      switch (b.kind) {
        case LiteralKind::Bool: return a.truth == b.truth;
        case LiteralKind::Integer: return canonical_decimal_text(b) == (a.truth ? "1" : "0");
        case LiteralKind::Float: return equals_number(b, a.truth ? 1.0 : 0.0);
        case LiteralKind::Complex: return b.imag == 0.0 && equals_number(b, a.truth ? 1.0 : 0.0);
        default: return false;
      }
    case LiteralKind::Integer:
      switch (b.kind) {
        case LiteralKind::Integer:
          if (!a.big && !b.big) return a.integer == b.integer;
          // Compared by value even if a small value was ever held as text.
          {
            auto left = canonical_decimal_text(a);
            auto right = canonical_decimal_text(b);
            return left && right && *left == *right;
          }
        case LiteralKind::Float: return int_equals_float(a, b.real);
        case LiteralKind::Complex: return b.imag == 0.0 && int_equals_float(a, b.real);
        default: return false;
      }
    case LiteralKind::Float:
      switch (b.kind) {
        case LiteralKind::Float: return a.real == b.real;
        case LiteralKind::Complex: return b.imag == 0.0 && a.real == b.real;
        default: return false;
      }
    case LiteralKind::Complex: return b.kind == LiteralKind::Complex && a.real == b.real && a.imag == b.imag;
    default: return false;
  }
}

bool is_number(LiteralKind kind) {
  return kind == LiteralKind::Bool || kind == LiteralKind::Integer || kind == LiteralKind::Float ||
         kind == LiteralKind::Complex;
}

}  // namespace

LiteralValue LiteralValue::integer_text(std::string_view digits) {
  LiteralValue value{.kind = LiteralKind::Integer, .text = std::string(digits), .big = true};
  if (auto decimal = canonical_decimal_text(value); decimal && fits_uint64(*decimal)) {
    uint64_t number = 0;
    for (char ch : *decimal) number = number * 10 + static_cast<uint64_t>(ch - '0');
    return small_integer(number);
  }
  return value;
}

std::optional<LiteralValue> literal_value(const python::Expr& expr) {
  const auto* constant = python::dyn_cast<python::Constant>(&expr);
  if (constant == nullptr) return std::nullopt;
  const python::ConstantValue& value = constant->value;
  switch (value.kind) {
    case python::ConstantKind::None: return LiteralValue::none();
    case python::ConstantKind::True: return LiteralValue::boolean(true);
    case python::ConstantKind::False: return LiteralValue::boolean(false);
    case python::ConstantKind::Ellipsis: return LiteralValue::ellipsis();
    case python::ConstantKind::Str: return LiteralValue::string(value.text);
    case python::ConstantKind::Bytes: return LiteralValue::bytes(value.text);
    case python::ConstantKind::Int: return LiteralValue::integer_text(value.text);
    case python::ConstantKind::Float: return LiteralValue::floating(value.number);
    case python::ConstantKind::Complex: return LiteralValue::complex(0.0, value.number);
  }
  return std::nullopt;
}

bool literal_equals(const LiteralValue& a, const LiteralValue& b) {
  if (is_number(a.kind) && is_number(b.kind)) {
    return a.kind <= b.kind ? numbers_equal(a, b) : numbers_equal(b, a);
  }
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case LiteralKind::None:
    case LiteralKind::Ellipsis: return true;
    case LiteralKind::String:
    case LiteralKind::Bytes: return a.text == b.text;
    default: return false;
  }
}

bool int_equals_float(const LiteralValue& integer, double value) {
  if (!std::isfinite(value) || value < 0 || value != std::trunc(value)) return false;
  auto decimal = canonical_decimal_text(integer);
  return decimal && *decimal == integral_double_digits(value);
}

std::optional<std::string> canonical_decimal_text(const LiteralValue& integer) {
  if (!integer.big) return std::to_string(integer.integer);
  std::string text;
  for (char ch : integer.text) {
    if (ch != '_') text.push_back(ch);
  }
  unsigned radix = 10;
  std::string_view digits = text;
  if (digits.size() >= 2 && digits[0] == '0') {
    switch (digits[1]) {
      case 'x':
      case 'X': radix = 16; break;
      case 'o':
      case 'O': radix = 8; break;
      case 'b':
      case 'B': radix = 2; break;
      default: break;
    }
    if (radix != 10) digits.remove_prefix(2);
  }
  Digits held{0};
  for (char ch : digits) {
    const int digit = digit_value(ch);
    if (digit >= static_cast<int>(radix)) return std::nullopt;
    multiply_add(held, radix, static_cast<uint64_t>(digit));
  }
  return to_text(held);
}

std::string integral_double_digits(double value) {
  // value = mantissa * 2^exponent with an integer mantissa of at most 53 bits.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = 0;
  if (biased == 0) {
    exponent = -1074;  // subnormal: no hidden bit
  } else {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  if (mantissa == 0) return "0";
  if (exponent < 0) {
    // Integral, so the bits shifted out are zero; a shift of 64 or more leaves nothing.
    mantissa = exponent <= -64 ? 0 : mantissa >> -exponent;
    exponent = 0;
  }
  Digits digits{0};
  // The mantissa in chunks of 16 bits keeps every product below 2^32.
  for (int shift = 48; shift >= 0; shift -= 16) multiply_add(digits, 1U << 16, (mantissa >> shift) & 0xffff);
  while (exponent > 0) {
    const int step = exponent < 28 ? exponent : 28;
    multiply_add(digits, uint64_t{1} << step, 0);
    exponent -= step;
  }
  return to_text(digits);
}

}  // namespace brevant::fix
