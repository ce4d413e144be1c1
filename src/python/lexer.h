// The tokenizer's state machine, shared by tokenizer.cpp (ordinary code) and
// tokenizer_fstring.cpp (the literal parts of f- and t-strings).
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/parser_token.h"
#include "python/token_store.h"
#include "python/tokenizer.h"

namespace brevant::python::detail {

// CPython's limits: bracket nesting, indentation levels, nested f-strings and
// nested replacement fields.
inline constexpr int kMaxLevel = 200;
inline constexpr int kMaxIndent = 100;
inline constexpr int kMaxFStringLevel = 150;
inline constexpr int kMaxExprNesting = 3;
inline constexpr int kTabSize = 8;
inline constexpr uint32_t kBufferPadding = 16;  // zero bytes after the working text (see byte_scan.h)

// Byte classes as CPython's tokenizer has them: every byte of a non-ASCII
// character may belong to a name (which is checked afterwards).
inline constexpr bool is_potential_identifier_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}
inline constexpr bool is_potential_identifier_char(unsigned char c) {
  return is_potential_identifier_start(c) || (c >= '0' && c <= '9');
}
inline constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline constexpr bool is_xdigit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct IdentTable {
  bool v[256] = {};
  constexpr IdentTable() {
    for (int c = 0; c < 256; ++c) v[c] = is_potential_identifier_char(static_cast<unsigned char>(c));
  }
};
inline constexpr IdentTable kIdentChar;

// The operator a single character spells on its own, or None.
inline constexpr Op one_char_op(char c) {
  switch (c) {
    case '(': return Op::LPar;
    case ')': return Op::RPar;
    case '[': return Op::LSqb;
    case ']': return Op::RSqb;
    case '{': return Op::LBrace;
    case '}': return Op::RBrace;
    case ':': return Op::Colon;
    case ',': return Op::Comma;
    case ';': return Op::Semi;
    case '.': return Op::Dot;
    case '!': return Op::Exclamation;
    case '@': return Op::At;
    case '+': return Op::Plus;
    case '-': return Op::Minus;
    case '*': return Op::Star;
    case '/': return Op::Slash;
    case '%': return Op::Percent;
    case '~': return Op::Tilde;
    case '|': return Op::VBar;
    case '&': return Op::Amper;
    case '^': return Op::Circumflex;
    case '<': return Op::Less;
    case '>': return Op::Greater;
    case '=': return Op::Equal;
    default: return Op::None;
  }
}

// One open f-string or t-string.
struct FStringMode {
  uint32_t start = 0;  // offset of its prefix
  char quote = '"';
  uint8_t quote_size = 1;
  bool raw = false;
  bool tstring = false;
  bool in_expression = false;  // tokenizing a replacement field rather than literal text
  bool in_format_spec = false;
  int curly_depth = 0;        // brackets open inside this string's replacement fields
  int expr_start_depth = -1;  // curly_depth at which the innermost replacement field opened
};

class Lexer {
 public:
  explicit Lexer(std::string_view text);
  // Also list the parser's tokens (see parser_token.h) during run(); the list
  // lives as long as the lexer.
  void keep_significant() { significant_ = &significant_store_; }
  std::span<const PTok> significant() const { return {significant_store_.data(), significant_store_.size()}; }
  // Keep only the comments in the token list, all the parser reads of it.
  void keep_comments_only() { comments_only_ = true; }
  TokenizeResult run();

 private:
  // tokenizer.cpp
  bool check_input();
  bool check_coding_declaration();
  void next_normal();
  void next_token();
  bool indentation();
  void identifier_or_string(uint32_t start);
  void string_literal(uint32_t start, uint32_t quote_pos);
  void fstring_start(uint32_t start, uint32_t quote_pos, bool tstring);
  void number(uint32_t start);
  bool decimal_tail();
  bool end_of_number(const char* kind);
  void operator_or_bracket(uint32_t start);
  bool continuation_line(uint32_t backslash);
  void finish();
  // tokenizer_fstring.cpp
  void next_fstring_text(FStringMode& mode);

  // Ranges past the text (the implied final line break) are clamped to its end. Inlined: it runs
  // once a token, and a call costs more than its two stores. When the parser's tokens are kept,
  // comments and non-logical line breaks go aside and run() merges the full list from both.
  [[gnu::always_inline]] void emit(TokenKind kind, uint32_t start, uint32_t end, Op op = Op::None, Kw kw = Kw::None,
                                   bool marked = false) {
    if (end > size_) end = size_;
    if (start > end) start = end;
    if (!significant_) {
      if (!comments_only_ || kind == TokenKind::Comment) tokens_.push_back(Token{kind, op, TextRange{start, end}});
    } else if (kind == TokenKind::Comment || kind == TokenKind::NonLogicalNewline) {
      if (!comments_only_ || kind == TokenKind::Comment) {
        asides_.push_back(Aside{Token{kind, op, TextRange{start, end}}, static_cast<uint32_t>(significant_->size())});
      }
    } else {
      significant_->push_back(PTok{kind, op, kw, marked, TextRange{start, end}});
    }
  }
  std::vector<Token> merged_tokens() const;
  void fail(std::string message, uint32_t start, uint32_t end);
  void fail_before(std::string message, uint32_t cur);  // at the character that ends at `cur`
  void fail_at(std::string message, uint32_t pos);      // at the character that starts at `pos`
  uint32_t line_of(uint32_t pos) const;                 // 1-based
  uint32_t char_end(uint32_t pos) const;
  char at(uint32_t pos) const { return buf_[pos]; }
  // The number of spaces from `pos` on (the padding stops every run).
  uint32_t blanks_from(uint32_t pos) const {
    uint32_t p = pos;
    for (;;) {
      uint64_t w;
      std::memcpy(&w, buf_.data() + p, 8);
      if (w != 0x2020202020202020ULL) break;
      p += 8;
    }
    while (buf_[p] == ' ') ++p;
    return p - pos;
  }

  std::string_view text_;
  std::string buf_;    // the text, lone "\r" read as "\n", a final "\n" added when missing, then "\0"
  uint32_t size_ = 0;  // of text_
  uint32_t end_ = 0;   // of buf_ without the "\0"
  uint32_t pos_ = 0;
  uint32_t line_begin_ = 0;
  bool atbol_ = true;
  bool blankline_ = false;
  bool done_ = false;
  int level_ = 0;
  struct OpenBracket {
    char c;
    uint32_t pos;
  };
  OpenBracket brackets_[kMaxLevel];
  int indent_ = 0;
  int indstack_[kMaxIndent] = {0};
  int altindstack_[kMaxIndent] = {0};
  std::vector<FStringMode> modes_;
  TokenStore<Token> tokens_;  // every token, when the parser's are not kept
  TokenStore<PTok> significant_store_;
  TokenStore<PTok>* significant_ = nullptr;
  // A comment or non-logical line break, after how many of the parser's tokens.
  struct Aside {
    Token token;
    uint32_t after;
  };
  TokenStore<Aside> asides_;
  bool comments_only_ = false;
  bool had_cr_ = false;  // the text has a "\r" (read as "\n" where it stands alone)
  std::optional<SyntaxError> error_;
};

}  // namespace brevant::python::detail
