// Python's `==` between two literal values (the subject of a `match` and the
// value of one of its cases), decided from the literals alone: numbers compare
// across bool, int, float and complex as Python compares them, strings and
// bytes by content, and nothing of one kind equals another kind otherwise.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "python/ast.h"

namespace brevant::fix {

enum class LiteralKind : uint8_t { None, Ellipsis, Bool, String, Bytes, Integer, Float, Complex };

// The comparable value of one literal expression. A literal is never
// negative (`-1` is an operator applied to a literal, and has no value).
struct LiteralValue {
  LiteralKind kind = LiteralKind::None;
  bool truth = false;  // Bool
  // String: the decoded text; Bytes: the bytes. Integer beyond 64 bits: the
  // written digits (decimal, or with a 0x/0o/0b prefix; underscores allowed),
  // whose value canonical_decimal_text gives.
  std::string text{};
  uint64_t integer = 0;  // Integer within 64 bits
  bool big = false;      // Integer: held as `text`
  double real = 0;       // Float: the value; Complex: the real part
  double imag = 0;       // Complex: the imaginary part

  static LiteralValue none() { return {}; }
  static LiteralValue ellipsis() { return {.kind = LiteralKind::Ellipsis}; }
  static LiteralValue boolean(bool truth) { return {.kind = LiteralKind::Bool, .truth = truth}; }
  static LiteralValue string(std::string_view text) { return {.kind = LiteralKind::String, .text = std::string(text)}; }
  static LiteralValue bytes(std::string_view data) { return {.kind = LiteralKind::Bytes, .text = std::string(data)}; }
  static LiteralValue small_integer(uint64_t value) { return {.kind = LiteralKind::Integer, .integer = value}; }
  // Digits as written; held as a number when their value fits in 64 bits.
  static LiteralValue integer_text(std::string_view digits);
  static LiteralValue floating(double value) { return {.kind = LiteralKind::Float, .real = value}; }
  static LiteralValue complex(double real, double imag) {
    return {.kind = LiteralKind::Complex, .real = real, .imag = imag};
  }
};

// The value of a string, bytes, number, True/False, None or `...` literal;
// none for every other expression (f-strings, names, `-1`, `1+2j`, ...).
std::optional<LiteralValue> literal_value(const python::Expr& expr);

// Python's `a == b`; symmetric.
bool literal_equals(const LiteralValue& a, const LiteralValue& b);

// An integer literal against a double: equal only when the double is finite,
// integral and exactly the integer's value.
bool int_equals_float(const LiteralValue& integer, double value);

// The integer's value in decimal digits without leading zeros ("0" for zero);
// none when its text holds a character that is no digit of its radix.
std::optional<std::string> canonical_decimal_text(const LiteralValue& integer);

// The exact decimal digits of a finite, non-negative, integral double: all
// of them, not the shortest text that reads back (2**70 gives 22 digits).
std::string integral_double_digits(double value);

}  // namespace brevant::fix
