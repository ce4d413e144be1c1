// Python tokenizer: the ordinary-code half of the state machine (indentation,
// names, numbers, strings, operators, brackets) and the public entry points.
// It follows CPython's own tokenizer (Parser/lexer) so that what it accepts,
// and the messages and places of its errors, are CPython's.
#include "python/tokenizer.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "python/lexer.h"
#include "python/unicode_props.h"
#include "python/unicode_tables.h"

namespace brevant::python {
namespace detail {

namespace {

constexpr bool is_potential_identifier_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 128;
}
constexpr bool is_potential_identifier_char(unsigned char c) {
  return is_potential_identifier_start(c) || (c >= '0' && c <= '9');
}
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_xdigit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct IdentTable {
  bool v[256] = {};
  constexpr IdentTable() {
    for (int c = 0; c < 256; ++c) v[c] = is_potential_identifier_char(static_cast<unsigned char>(c));
  }
};
constexpr IdentTable kIdentChar;

// Operators of two and three characters, as CPython's token table has them.
Op two_char_op(char c1, char c2) {
  switch (c1) {
    case '!': return c2 == '=' ? Op::NotEqual : Op::None;
    case '%': return c2 == '=' ? Op::PercentEqual : Op::None;
    case '&': return c2 == '=' ? Op::AmperEqual : Op::None;
    case '*': return c2 == '*' ? Op::DoubleStar : c2 == '=' ? Op::StarEqual : Op::None;
    case '+': return c2 == '=' ? Op::PlusEqual : Op::None;
    case '-': return c2 == '=' ? Op::MinEqual : c2 == '>' ? Op::Arrow : Op::None;
    case '/': return c2 == '/' ? Op::DoubleSlash : c2 == '=' ? Op::SlashEqual : Op::None;
    case ':': return c2 == '=' ? Op::ColonEqual : Op::None;
    // "<>" is CPython's NOTEQUAL token too; only the parser rejects it.
    case '<': return c2 == '<' ? Op::LeftShift : c2 == '=' ? Op::LessEqual : c2 == '>' ? Op::NotEqual : Op::None;
    case '=': return c2 == '=' ? Op::EqEqual : Op::None;
    case '>': return c2 == '=' ? Op::GreaterEqual : c2 == '>' ? Op::RightShift : Op::None;
    case '@': return c2 == '=' ? Op::AtEqual : Op::None;
    case '^': return c2 == '=' ? Op::CircumflexEqual : Op::None;
    case '|': return c2 == '=' ? Op::VBarEqual : Op::None;
    default: return Op::None;
  }
}

Op three_char_op(Op two, char c3) {
  if (c3 != '=') return Op::None;
  switch (two) {
    case Op::DoubleStar: return Op::DoubleStarEqual;
    case Op::DoubleSlash: return Op::DoubleSlashEqual;
    case Op::LeftShift: return Op::LeftShiftEqual;
    case Op::RightShift: return Op::RightShiftEqual;
    default: return Op::None;
  }
}

Op one_char_op(char c) {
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

bool has_ascii_only(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

// CPython's decoder message for the malformed sequence at `i`.
std::string utf8_error(std::string_view text, uint32_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = b(i);
  if (b0 < 0xC2 || b0 > 0xF4) {
    return fmt::format("(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid start byte",
                       b0, i);
  }
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  std::size_t k = i + 1;
  while (k < text.size() && k < i + len && (b(k) & 0xC0) == 0x80) ++k;
  if (k == text.size() && k < i + len) {
    if (k - i == 1) {
      return fmt::format("(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: unexpected end of data",
                         b0, i);
    }
    return fmt::format("(unicode error) 'utf-8' codec can't decode bytes in position {}-{}: unexpected end of data", i,
                       k - 1);
  }
  return fmt::format("(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid continuation byte",
                     b0, i);
}

// CPython's spelling of the names it treats itself ("utf-8", "iso-8859-1");
// any other name comes back as written.
std::string normal_codec_name(std::string_view name) {
  std::string low;
  for (std::size_t i = 0; i < name.size() && i < 12; ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    low.push_back(c == '_' ? '-' : c);
  }
  auto is = [&](std::string_view base) {
    return low == base || (low.starts_with(base) && low.size() > base.size() && low[base.size()] == '-');
  };
  if (is("utf-8")) return "utf-8";
  if (is("latin-1") || is("iso-8859-1") || is("iso-latin-1")) return "iso-8859-1";
  return std::string(name);
}

// Whether Python's codec registry knows the name (as codecs.lookup normalizes it).
bool known_codec(std::string_view name) {
  std::string norm;
  bool punct = false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '.') {
      if (punct && !norm.empty()) norm.push_back('_');
      norm.push_back(static_cast<char>(std::tolower(u)));
      punct = false;
    } else {
      punct = true;
    }
  }
  auto has = [](const std::string& n) {
    namespace ut = unicode_tables;
    return std::binary_search(ut::kCodecNames, ut::kCodecNames + ut::kCodecNames_size, n,
                              [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
  };
  return has(norm);
}

}  // namespace

Lexer::Lexer(std::string_view text) : text_(text) {}

TokenizeResult Lexer::run() {
  if (check_input()) {
    tokens_.reserve(size_ / 5 + 16);
    while (!done_) {
      if (!modes_.empty() && !modes_.back().in_expression) {
        next_fstring_text(modes_.back());
      } else {
        next_normal();
      }
    }
  }
  // Code averages one token per six bytes; give back a large unused tail,
  // since parsed modules keep their tokens.
  if (tokens_.capacity() - tokens_.size() > tokens_.capacity() / 4) tokens_.shrink_to_fit();
  return TokenizeResult{std::move(tokens_), std::move(error_)};
}

// Copies the text into the working buffer, rejecting what CPython rejects
// before tokenizing: NUL bytes and malformed UTF-8.
bool Lexer::check_input() {
  if (text_.size() > 0xFFFFFF00u) {
    fail("source code is too large", 0, 0);
    return false;
  }
  size_ = static_cast<uint32_t>(text_.size());
  if (const void* nul = std::memchr(text_.data(), 0, text_.size())) {
    uint32_t at = static_cast<uint32_t>(static_cast<const char*>(nul) - text_.data());
    fail("source code cannot contain null bytes", at, at + 1);
    return false;
  }
  // Malformed UTF-8: CPython's decoder reports the first bad byte.
  uint32_t i = 0;
  while (i < size_) {
    std::size_t chunk = std::min<std::size_t>(size_ - i, 64);
    if (has_ascii_only(text_.data() + i, chunk)) {
      i += static_cast<uint32_t>(chunk);
      continue;
    }
    uint32_t end = i + static_cast<uint32_t>(chunk);
    while (i < end || (i < size_ && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80)) {
      if (static_cast<unsigned char>(text_[i]) < 0x80) {
        ++i;
        continue;
      }
      uint32_t len = 0;
      if (!decode_utf8(text_, i, len)) {
        fail(utf8_error(text_, i), i, i);
        return false;
      }
      i += len;
    }
  }
  buf_.reserve(text_.size() + 3);
  buf_.assign(text_);
  // CPython reads a lone "\r" as a line break; "\r\n" stays two bytes here and
  // every reader of a "\r" treats it as the first half of that pair.
  for (char* p = buf_.data(); (p = static_cast<char*>(std::memchr(p, '\r', buf_.data() + buf_.size() - p)));) {
    if (p + 1 == buf_.data() + buf_.size() || p[1] != '\n') *p = '\n';
    ++p;
  }
  if (buf_.size() >= 3 && buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;
  }
  // CPython ends the last line with an implied line break.
  if (buf_.size() > pos_ && buf_.back() != '\n') buf_.push_back('\n');
  end_ = static_cast<uint32_t>(buf_.size());
  buf_.push_back('\0');
  buf_.push_back('\0');
  line_begin_ = pos_;
  return check_coding_declaration();
}

// PEP 263: "coding[:=] name" in a comment on line 1, or on line 2 when line 1
// holds nothing but a comment. The text is taken as UTF-8 whatever it names,
// but a name that no codec has, or one other than UTF-8 after a byte-order
// mark, is CPython's error.
bool Lexer::check_coding_declaration() {
  uint32_t line = pos_;
  for (int n = 0; n < 2 && line < end_; ++n) {
    uint32_t p = line;
    while (at(p) == ' ' || at(p) == '\t' || at(p) == '\f') ++p;
    const char* nl = static_cast<const char*>(std::memchr(buf_.data() + p, '\n', end_ - p));
    const uint32_t eol = nl ? static_cast<uint32_t>(nl - buf_.data()) : end_;
    if (at(p) != '#') {
      // A blank first line lets the second be read; code ends the search.
      if (n == 0 && (at(p) == '\n' || at(p) == '\r')) {
        line = (at(p) == '\r' ? p + 2 : p + 1);
        continue;
      }
      return true;
    }
    std::string_view comment(buf_.data() + p, eol - p);
    for (std::size_t k = comment.find("coding"); k != std::string_view::npos; k = comment.find("coding", k + 1)) {
      std::size_t t = k + 6;
      if (t >= comment.size() || (comment[t] != ':' && comment[t] != '=')) continue;
      do {
        ++t;
      } while (t < comment.size() && (comment[t] == ' ' || comment[t] == '\t'));
      std::size_t b = t;
      while (t < comment.size() && (std::isalnum(static_cast<unsigned char>(comment[t])) || comment[t] == '-' ||
                                    comment[t] == '_' || comment[t] == '.')) {
        ++t;
      }
      if (t == b) continue;
      const std::string_view name = comment.substr(b, t - b);
      const uint32_t at_name = p + static_cast<uint32_t>(b);
      const std::string normal = normal_codec_name(name);
      if (normal == "utf-8") return true;
      if (pos_ == 3) {  // after a byte-order mark only UTF-8 may be declared
        fail(fmt::format("encoding problem: {} with BOM", normal), at_name, at_name + static_cast<uint32_t>(t - b));
        return false;
      }
      if (!known_codec(normal)) {
        fail(fmt::format("unknown encoding: {}", name), at_name, at_name + static_cast<uint32_t>(t - b));
        return false;
      }
      return true;
    }
    line = eol + 1;
  }
  return true;
}

void Lexer::fail(std::string message, uint32_t start, uint32_t end) {
  if (end > size_) end = size_;
  if (start > end) start = end;
  error_ = SyntaxError{std::move(message), TextRange{start, end}};
  done_ = true;
}

uint32_t Lexer::char_end(uint32_t pos) const {
  if (pos >= size_) return size_;
  uint32_t e = pos + 1;
  while (e < size_ && (static_cast<unsigned char>(buf_[e]) & 0xC0) == 0x80) ++e;
  return e;
}

void Lexer::fail_at(std::string message, uint32_t pos) { fail(std::move(message), pos, char_end(pos)); }

void Lexer::fail_before(std::string message, uint32_t cur) {
  if (cur == 0) {
    fail_at(std::move(message), 0);
    return;
  }
  uint32_t start = cur - 1;
  while (start > 0 && (static_cast<unsigned char>(buf_[start]) & 0xC0) == 0x80) --start;
  fail(std::move(message), start, cur);
}

uint32_t Lexer::line_of(uint32_t pos) const {
  uint32_t line = 1;
  const char* p = buf_.data();
  const char* e = p + std::min(pos, end_);
  while ((p = static_cast<const char*>(std::memchr(p, '\n', e - p)))) {
    ++line;
    ++p;
  }
  return line;
}

void Lexer::finish() {
  emit(TokenKind::EndMarker, size_, size_);
  done_ = true;
}

// Measures the indentation of a new line and emits Indent / Dedent tokens.
bool Lexer::indentation() {
  atbol_ = false;
  line_begin_ = pos_;
  int col = 0, altcol = 0, cont_line_col = 0;
  char c;
  for (;;) {
    c = at(pos_);
    if (c == ' ') {
      ++col, ++altcol;
    } else if (c == '\t') {
      col = (col / kTabSize + 1) * kTabSize;
      ++altcol;
    } else if (c == '\f') {
      col = altcol = 0;
    } else if (c == '\\') {
      // Indentation cannot be split over lines: the first backslash fixes it.
      cont_line_col = cont_line_col ? cont_line_col : col;
      if (!continuation_line(pos_)) return false;
      line_begin_ = pos_;  // CPython's Indent and errors refer to the last physical line
      continue;
    } else {
      break;
    }
    ++pos_;
  }
  if (c == '#' || c == '\n' || c == '\r') blankline_ = true;
  if (blankline_ || level_ != 0) return true;
  if (cont_line_col) col = altcol = cont_line_col;
  static constexpr const char* kTabError = "inconsistent use of tabs and spaces in indentation";
  if (col == indstack_[indent_]) {
    if (altcol != altindstack_[indent_]) {
      fail_at(kTabError, line_begin_);
      return false;
    }
  } else if (col > indstack_[indent_]) {
    if (indent_ + 1 >= kMaxIndent) {
      fail_at("too many levels of indentation", line_begin_);
      return false;
    }
    if (altcol <= altindstack_[indent_]) {
      fail_at(kTabError, line_begin_);
      return false;
    }
    ++indent_;
    indstack_[indent_] = col;
    altindstack_[indent_] = altcol;
    emit(TokenKind::Indent, line_begin_, pos_);
  } else {
    int dedents = 0;
    while (indent_ > 0 && col < indstack_[indent_]) {
      --indent_;
      ++dedents;
    }
    if (col != indstack_[indent_]) {
      // CPython points past the end of the offending line.
      const char* nl = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', end_ - pos_));
      uint32_t eol = nl ? static_cast<uint32_t>(nl - buf_.data()) : end_;
      if (eol > pos_ && buf_[eol - 1] == '\r') --eol;
      fail_at("unindent does not match any outer indentation level", eol);
      return false;
    }
    if (altcol != altindstack_[indent_]) {
      fail_at(kTabError, line_begin_);
      return false;
    }
    for (int i = 0; i < dedents; ++i) emit(TokenKind::Dedent, pos_, pos_);
  }
  return true;
}

// A backslash at `backslash` must end its line; moves past the line break.
bool Lexer::continuation_line(uint32_t backslash) {
  uint32_t p = backslash + 1;
  if (at(p) == '\r') ++p;
  if (at(p) != '\n' || p >= end_) {
    fail_at("unexpected character after line continuation character", backslash + 1);
    return false;
  }
  ++p;
  if (p >= end_) {
    if (level_ > 0) {
      fail_at(fmt::format("'{}' was never closed", brackets_[level_ - 1].c), brackets_[level_ - 1].pos);
    } else {
      fail_at("unexpected EOF while parsing", backslash + 1);
    }
    return false;
  }
  pos_ = p;
  return true;
}

void Lexer::next_normal() {
  blankline_ = false;
  if (atbol_ && !indentation()) return;
  for (;;) {
    char c;
    while ((c = at(pos_)) == ' ' || c == '\t' || c == '\f') ++pos_;
    uint32_t start = pos_;
    if (c == '#') {
      const char* p = buf_.data() + pos_;
      while (*p != '\n' && *p != '\r' && *p != '\0') ++p;
      pos_ = static_cast<uint32_t>(p - buf_.data());
      emit(TokenKind::Comment, start, pos_);
      start = pos_;
      c = at(pos_);
    }
    if (pos_ >= end_) {
      if (level_ > 0) {
        fail_at(fmt::format("'{}' was never closed", brackets_[level_ - 1].c), brackets_[level_ - 1].pos);
      } else {
        finish();
      }
      return;
    }
    if (is_potential_identifier_start(static_cast<unsigned char>(c))) {
      identifier_or_string(start);
      return;
    }
    if (c == '\r') c = at(++pos_);
    if (c == '\n') {
      ++pos_;
      atbol_ = true;
      emit(blankline_ || level_ > 0 ? TokenKind::NonLogicalNewline : TokenKind::Newline, start, pos_);
      return;
    }
    if (c == '.') {
      char c2 = at(pos_ + 1);
      if (is_digit(static_cast<unsigned char>(c2))) {
        number(start);
      } else if (c2 == '.' && at(pos_ + 2) == '.') {
        pos_ += 3;
        emit(TokenKind::Op, start, pos_, Op::Ellipsis);
      } else {
        ++pos_;
        emit(TokenKind::Op, start, pos_, Op::Dot);
      }
      return;
    }
    if (is_digit(static_cast<unsigned char>(c))) {
      number(start);
      return;
    }
    if (c == '\'' || c == '"') {
      string_literal(start, start);
      return;
    }
    if (c == '\\') {
      if (!continuation_line(pos_)) return;
      continue;
    }
    operator_or_bracket(start);
    return;
  }
}

void Lexer::identifier_or_string(uint32_t start) {
  bool saw_b = false, saw_r = false, saw_u = false, saw_f = false, saw_t = false;
  uint32_t p = start;
  for (;;) {
    char l = static_cast<char>(at(p) | 0x20);
    if (!(saw_b || saw_u || saw_f || saw_t) && l == 'b') {
      saw_b = true;
    } else if (!(saw_b || saw_u || saw_r || saw_f || saw_t) && l == 'u') {
      saw_u = true;
    } else if (!(saw_r || saw_u) && l == 'r') {
      saw_r = true;
    } else if (!(saw_f || saw_b || saw_u || saw_t) && l == 'f') {
      saw_f = true;
    } else if (!(saw_t || saw_u || saw_b || saw_f) && l == 't') {
      saw_t = true;
    } else {
      break;
    }
    ++p;
    char c = at(p);
    if (c == '"' || c == '\'') {
      if (saw_f || saw_t) {
        fstring_start(start, p, saw_t);
      } else {
        string_literal(start, p);
      }
      return;
    }
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(buf_.data());
  bool nonascii = false;
  while (kIdentChar.v[s[p]]) {
    nonascii |= s[p] >= 128;
    ++p;
  }
  pos_ = p;
  if (nonascii) {
    // PEP 3131: XID_Start then XID_Continue; the first character that breaks it is reported.
    for (uint32_t q = start; q < p;) {
      uint32_t len = 0;
      char32_t cp = *decode_utf8(buf_, q, len);
      bool ok = q == start ? is_identifier_start(cp) : is_identifier_continue(cp);
      if (!ok) {
        std::string message;
        if (is_printable(cp)) {
          message = fmt::format("invalid character '{}' (U+{:04X})", std::string_view(buf_).substr(q, len),
                                static_cast<uint32_t>(cp));
        } else {
          message = fmt::format("invalid non-printable character U+{:04X}", static_cast<uint32_t>(cp));
        }
        fail(std::move(message), q, q + len);
        return;
      }
      q += len;
    }
  }
  emit(TokenKind::Name, start, p);
}

void Lexer::string_literal(uint32_t start, uint32_t quote_pos) {
  const char quote = at(quote_pos);
  uint32_t p = quote_pos + 1;
  int quote_size = 1, end_quote_size = 0;
  if (at(p) == quote) {
    if (at(p + 1) == quote) {
      quote_size = 3;
      p += 2;
    } else {
      end_quote_size = 1;
      ++p;
    }
  }
  bool has_escaped_quote = false;
  const char* s = buf_.data();
  while (end_quote_size != quote_size) {
    char c = s[p];
    if (p >= end_ || (quote_size == 1 && (c == '\n' || c == '\r'))) {
      uint32_t detected = p >= end_ ? line_of(end_ - 1) : line_of(p);
      if (!modes_.empty() && modes_.back().quote == quote && modes_.back().quote_size == quote_size) {
        fail_at(fmt::format("{}-string: expecting '}}'", modes_.back().tstring ? 't' : 'f'), start);
      } else if (quote_size == 3) {
        fail_at(fmt::format("unterminated triple-quoted string literal (detected at line {})", detected), start);
      } else if (has_escaped_quote) {
        fail_at(fmt::format("unterminated string literal (detected at line {}); perhaps you escaped the end quote?",
                            detected),
                start);
      } else {
        fail_at(fmt::format("unterminated string literal (detected at line {})", detected), start);
      }
      return;
    }
    ++p;
    if (c == quote) {
      ++end_quote_size;
    } else {
      end_quote_size = 0;
      if (c == '\\') {
        char e = s[p];
        if (p < end_) ++p;
        if (e == quote) has_escaped_quote = true;
        if (e == '\r' && p < end_) ++p;
      }
    }
  }
  pos_ = p;
  emit(TokenKind::String, start, p);
}

void Lexer::fstring_start(uint32_t start, uint32_t quote_pos, bool tstring) {
  const char quote = at(quote_pos);
  uint32_t p = quote_pos + 1;
  uint8_t quote_size = 1;
  if (at(p) == quote && at(p + 1) == quote) {
    quote_size = 3;
    p += 2;
  }
  if (modes_.size() + 1 >= static_cast<std::size_t>(kMaxFStringLevel)) {
    fail_before(fmt::format("too many nested {}-strings", tstring ? 't' : 'f'), p);
    return;
  }
  FStringMode mode;
  mode.start = start;
  mode.quote = quote;
  mode.quote_size = quote_size;
  mode.tstring = tstring;
  for (uint32_t q = start; q < quote_pos; ++q) mode.raw |= (at(q) | 0x20) == 'r';
  modes_.push_back(mode);
  pos_ = p;
  emit(tstring ? TokenKind::TStringStart : TokenKind::FStringStart, start, p);
}

// Digits with single underscores between them; returns the character after
// them with `pos_` past it, or 0 after an error.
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
  if (cur() == '.') {
    ++pos_;
    fraction = true;
  } else if (cur() == '0') {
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
    if (cur() == '.') {
      ++pos_;
      fraction = true;
    } else if (cur() == 'e' || cur() == 'E') {
      exponent = true;
    } else if (cur() == 'j' || cur() == 'J') {
      imaginary = true;
    } else if (nonzero) {
      fail("leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
           start, zeros_end - 1);
      return;
    } else {
      if (!end_of_number("decimal")) return;
      emit(TokenKind::Number, start, pos_);
      return;
    }
  } else {
    if (!decimal_tail()) return;
    if (cur() == '.') {
      ++pos_;
      fraction = true;
    } else if (cur() == 'e' || cur() == 'E') {
      exponent = true;
    } else if (cur() == 'j' || cur() == 'J') {
      imaginary = true;
    }
  }
  if (fraction) {
    if (is_digit(cur()) && !decimal_tail()) return;
    if (cur() == 'e' || cur() == 'E') {
      exponent = true;
    } else if (cur() == 'j' || cur() == 'J') {
      imaginary = true;
    }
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

void Lexer::operator_or_bracket(uint32_t start) {
  const char c = at(pos_);
  FStringMode* m = modes_.empty() ? nullptr : &modes_.back();
  if (m && m->expr_start_depth >= 0 && c == ':') {
    // A colon at the replacement field's own level starts the format spec.
    if (m->curly_depth - 1 == m->expr_start_depth) {
      m->in_expression = false;
      m->in_format_spec = true;
      ++pos_;
      emit(TokenKind::Op, start, pos_, Op::Colon);
      return;
    }
  }
  if (Op two = two_char_op(c, at(pos_ + 1)); two != Op::None) {
    if (Op three = three_char_op(two, at(pos_ + 2)); three != Op::None) {
      pos_ += 3;
      emit(TokenKind::Op, start, pos_, three);
    } else {
      pos_ += 2;
      emit(TokenKind::Op, start, pos_, two);
    }
    return;
  }
  const char letter = m && m->tstring ? 't' : 'f';
  switch (c) {
    case '(':
    case '[':
    case '{':
      if (level_ >= kMaxLevel) {
        fail_at("too many nested parentheses", pos_);
        return;
      }
      brackets_[level_++] = OpenBracket{c, pos_};
      if (m) ++m->curly_depth;
      break;
    case ')':
    case ']':
    case '}': {
      if (m && m->curly_depth == 0 && c == '}') {
        fail_at(fmt::format("{}-string: single '}}' is not allowed", letter), pos_);
        return;
      }
      if (level_ == 0) {
        fail_at(fmt::format("unmatched '{}'", c), pos_);
        return;
      }
      --level_;
      const char opening = brackets_[level_].c;
      if (!((opening == '(' && c == ')') || (opening == '[' && c == ']') || (opening == '{' && c == '}'))) {
        if (m && opening == '{' && m->curly_depth - 1 == m->expr_start_depth) {
          fail_at(fmt::format("{}-string: unmatched '{}'", letter, c), pos_);
          return;
        }
        uint32_t open_line = line_of(brackets_[level_].pos);
        if (open_line != line_of(pos_)) {
          fail_at(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}' on line {}", c,
                              opening, open_line),
                  pos_);
        } else {
          fail_at(fmt::format("closing parenthesis '{}' does not match opening parenthesis '{}'", c, opening), pos_);
        }
        return;
      }
      if (m) {
        --m->curly_depth;
        if (m->curly_depth < 0) {
          fail_at(fmt::format("{}-string: unmatched '{}'", letter, c), pos_);
          return;
        }
        if (c == '}' && m->curly_depth == m->expr_start_depth) {
          --m->expr_start_depth;
          m->in_expression = false;
          m->in_format_spec = false;
        }
      }
      break;
    }
    default:
      break;
  }
  const Op op = one_char_op(c);
  if (op == Op::None) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      fail_at(fmt::format("invalid non-printable character U+{:04X}", static_cast<unsigned>(u)), pos_);
    } else {
      // "$", "?", "`": CPython hands them to the parser, which stops there.
      fail_at("invalid syntax", pos_);
    }
    return;
  }
  ++pos_;
  emit(TokenKind::Op, start, pos_, op);
}

}  // namespace detail

TokenizeResult tokenize(std::string_view text) { return detail::Lexer(text).run(); }

std::string normalize_identifier(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(name);
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
                                    static_cast<utf8proc_ssize_t>(name.size()), &out,
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  if (n < 0) return std::string(name);
  std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return result;
}

std::string_view op_text(Op op) {
  switch (op) {
    case Op::None: return "";
    case Op::LPar: return "(";
    case Op::RPar: return ")";
    case Op::LSqb: return "[";
    case Op::RSqb: return "]";
    case Op::LBrace: return "{";
    case Op::RBrace: return "}";
    case Op::Colon: return ":";
    case Op::Comma: return ",";
    case Op::Semi: return ";";
    case Op::Dot: return ".";
    case Op::Ellipsis: return "...";
    case Op::Arrow: return "->";
    case Op::ColonEqual: return ":=";
    case Op::Exclamation: return "!";
    case Op::At: return "@";
    case Op::Plus: return "+";
    case Op::Minus: return "-";
    case Op::Star: return "*";
    case Op::Slash: return "/";
    case Op::DoubleSlash: return "//";
    case Op::Percent: return "%";
    case Op::DoubleStar: return "**";
    case Op::Tilde: return "~";
    case Op::VBar: return "|";
    case Op::Amper: return "&";
    case Op::Circumflex: return "^";
    case Op::LeftShift: return "<<";
    case Op::RightShift: return ">>";
    case Op::Less: return "<";
    case Op::Greater: return ">";
    case Op::Equal: return "=";
    case Op::EqEqual: return "==";
    case Op::NotEqual: return "!=";
    case Op::LessEqual: return "<=";
    case Op::GreaterEqual: return ">=";
    case Op::PlusEqual: return "+=";
    case Op::MinEqual: return "-=";
    case Op::StarEqual: return "*=";
    case Op::SlashEqual: return "/=";
    case Op::DoubleSlashEqual: return "//=";
    case Op::PercentEqual: return "%=";
    case Op::DoubleStarEqual: return "**=";
    case Op::AtEqual: return "@=";
    case Op::VBarEqual: return "|=";
    case Op::AmperEqual: return "&=";
    case Op::CircumflexEqual: return "^=";
    case Op::LeftShiftEqual: return "<<=";
    case Op::RightShiftEqual: return ">>=";
  }
  return "";
}

}  // namespace brevant::python
