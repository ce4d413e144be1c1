// Tokenizer: number literals, with CPython's checks of digits, underscores
// and what may follow a number.
#include <fmt/format.h>

#include "python/lexer.h"

namespace brevant::python::detail {

// Digits with single underscores between them, from pos_; false after an
// error ("1_" or "1__0").
bool Lexer::decimal_tail() {
  for (;;) {
    while (is_digit(static_cast<unsigned char>(at(pos_)))) ++pos_;
    if (at(pos_) != '_') return true;
    if (!is_digit(static_cast<unsigned char>(at(pos_ + 1)))) {
      fail_before("invalid decimal literal", pos_ + 1);
      return false;
    }
    ++pos_;
  }
}

// The character at pos_ follows a number: a letter there is an error, except
// for the keywords that may follow a number in valid code (CPython only warns).
bool Lexer::end_of_number(const char* kind) {
  const unsigned char c = static_cast<unsigned char>(at(pos_));
  auto lookahead = [&](const char* rest) {
    uint32_t q = pos_ + 1;
    for (; *rest; ++rest, ++q) {
      if (at(q) != *rest) return false;
    }
    return !kIdentChar.v[static_cast<unsigned char>(at(q))];
  };
  bool keyword = false;
  switch (c) {
    case 'a': keyword = lookahead("nd"); break;
    case 'e': keyword = lookahead("lse"); break;
    case 'f': keyword = lookahead("or"); break;
    case 'i': keyword = at(pos_ + 1) == 'f' || at(pos_ + 1) == 'n' || at(pos_ + 1) == 's'; break;
    case 'o': keyword = lookahead("r"); break;
    case 'n': keyword = lookahead("ot"); break;
    default: break;
  }
  if (keyword) return true;
  if (c < 128 && kIdentChar.v[c]) {
    fail_before(fmt::format("invalid {} literal", kind), pos_);
    return false;
  }
  return true;
}

void Lexer::number(uint32_t start) {
  auto cur = [&] { return static_cast<unsigned char>(at(pos_)); };
  pos_ = start;
  bool fraction = false, exponent = false, imaginary = false;
  // What may follow digits: an exponent or the imaginary suffix, and after the
  // integer part also a fraction. False when none does.
  auto exponent_or_imaginary = [&] {
    if (cur() == 'e' || cur() == 'E') {
      exponent = true;
    } else if (cur() == 'j' || cur() == 'J') {
      imaginary = true;
    } else {
      return false;
    }
    return true;
  };
  auto after_integer = [&] {
    if (cur() != '.') return exponent_or_imaginary();
    ++pos_;
    fraction = true;
    return true;
  };
  if (cur() == '0') {
    ++pos_;
    unsigned char c = cur();
    if (c == 'x' || c == 'X' || c == 'o' || c == 'O' || c == 'b' || c == 'B') {
      const char lower = static_cast<char>(c | 0x20);
      const char* kind = lower == 'x' ? "hexadecimal" : lower == 'o' ? "octal" : "binary";
      auto in_base = [&](unsigned char d) {
        return lower == 'x' ? is_xdigit(d) : lower == 'o' ? (d >= '0' && d < '8') : (d == '0' || d == '1');
      };
      ++pos_;
      do {
        if (cur() == '_') ++pos_;
        if (!in_base(cur())) {
          if (lower != 'x' && is_digit(cur())) {
            fail_before(fmt::format("invalid digit '{}' in {} literal", static_cast<char>(cur()), kind), pos_ + 1);
          } else {
            fail_before(fmt::format("invalid {} literal", kind), pos_);
          }
          return;
        }
        while (in_base(cur())) ++pos_;
      } while (cur() == '_');
      if (lower != 'x' && is_digit(cur())) {
        fail_before(fmt::format("invalid digit '{}' in {} literal", static_cast<char>(cur()), kind), pos_ + 1);
        return;
      }
      if (!end_of_number(kind)) return;
      emit(TokenKind::Number, start, pos_);
      return;
    }
    // Maybe an old-style octal; a plain 0 (also 00_0) is fine.
    bool nonzero = false;
    for (;;) {
      if (cur() == '_') {
        ++pos_;
        if (!is_digit(cur())) {
          fail_before("invalid decimal literal", pos_);
          return;
        }
      }
      if (cur() != '0') break;
      ++pos_;
    }
    const uint32_t zeros_end = pos_ + 1;
    if (is_digit(cur())) {
      nonzero = true;
      if (!decimal_tail()) return;
    }
    if (!after_integer()) {
      if (nonzero) {
        fail("leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", start,
             zeros_end - 1);
        return;
      }
      if (!end_of_number("decimal")) return;
      emit(TokenKind::Number, start, pos_);
      return;
    }
  } else {
    if (!decimal_tail()) return;  // no digits when the number starts with its "."
    after_integer();
  }
  if (fraction) {
    if (is_digit(cur()) && !decimal_tail()) return;
    exponent_or_imaginary();
  }
  if (exponent) {
    const uint32_t e = pos_;
    ++pos_;
    if (cur() == '+' || cur() == '-') {
      ++pos_;
      if (!is_digit(cur())) {
        fail_before("invalid decimal literal", pos_);
        return;
      }
    } else if (!is_digit(cur())) {
      // "1e" followed by no digits: the number ends before the "e".
      pos_ = e;
      if (!end_of_number("decimal")) return;
      emit(TokenKind::Number, start, pos_);
      return;
    }
    if (!decimal_tail()) return;
    if (cur() == 'j' || cur() == 'J') imaginary = true;
  }
  if (imaginary) {
    ++pos_;
    if (!end_of_number("imaginary")) return;
  } else if (!end_of_number("decimal")) {
    return;
  }
  emit(TokenKind::Number, start, pos_);
}

}  // namespace brevant::python::detail
