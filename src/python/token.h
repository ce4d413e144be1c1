// Tokens of Python source: kinds, operators and byte ranges.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/text_range.h"

namespace brevant::python {

enum class TokenKind : uint8_t {
  Name,           // identifiers and keywords alike; the parser tells them apart by text
  Number,         // integer, float or imaginary literal as written
  String,         // one whole string or bytes literal, prefix and quotes included
  FStringStart,   // prefix and opening quote of an f-string: f" rf''' ...
  FStringMiddle,  // literal text of an f-string (also of a format spec), escapes not decoded
  FStringEnd,     // closing quote of an f-string
  TStringStart,   // as the three above, for template strings (t"...")
  TStringMiddle,
  TStringEnd,
  Op,                 // an operator or delimiter; see Token::op
  Comment,            // from "#" to the end of the line, line break excluded
  Newline,            // end of a logical line (empty range at end of file when the text lacks one)
  NonLogicalNewline,  // a line break that ends no logical line (blank lines, inside brackets)
  Indent,
  Dedent,
  EndMarker,
};

enum class Op : uint8_t {
  None,
  LPar,
  RPar,
  LSqb,
  RSqb,
  LBrace,
  RBrace,
  Colon,
  Comma,
  Semi,
  Dot,
  Ellipsis,
  Arrow,
  ColonEqual,
  Exclamation,
  At,
  Plus,
  Minus,
  Star,
  Slash,
  DoubleSlash,
  Percent,
  DoubleStar,
  Tilde,
  VBar,
  Amper,
  Circumflex,
  LeftShift,
  RightShift,
  Less,
  Greater,
  Equal,
  EqEqual,
  NotEqual,
  LessEqual,
  GreaterEqual,
  PlusEqual,
  MinEqual,
  StarEqual,
  SlashEqual,
  DoubleSlashEqual,
  PercentEqual,
  DoubleStarEqual,
  AtEqual,
  VBarEqual,
  AmperEqual,
  CircumflexEqual,
  LeftShiftEqual,
  RightShiftEqual,
};

struct Token {
  TokenKind kind = TokenKind::EndMarker;
  Op op = Op::None;  // set for TokenKind::Op only
  TextRange range;
  bool operator==(const Token&) const = default;
};

struct SyntaxError {
  std::string message;  // CPython's wording where possible, e.g. "invalid syntax"
  TextRange range;
};

}  // namespace brevant::python
