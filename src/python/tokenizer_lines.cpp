// Tokenizer: lines and their layout (indentation, blank lines, backslash
// continuations, comments), names and string prefixes, string literals and
// the start of f- and t-strings.
#include <cstring>

#include <fmt/format.h>

#include "python/byte_scan.h"
#include "python/lexer.h"
#include "python/unicode_props.h"

namespace brevant::python::detail {

// Measures the indentation of a new line and emits Indent / Dedent tokens.
bool Lexer::indentation() {
  // Cleared before measuring, so a logical line is measured once; the LineBreak case in next_token
  // sets it again.
  atbol_ = false;
  line_begin_ = pos_;
  // The indentation is measured twice: col moves a tab to the next multiple of kTabSize, altcol
  // counts it as one column. Comparing both with the stacks shows whether the order of two
  // indentations depends on the tab width. With a kTabSize of 8, eight spaces give 8 and 8 but one
  // tab gives 8 and 1, so mixing them at one level is an error.
  int col = 0, altcol = 0, cont_line_col = 0;
  char c;
  for (;;) {
    c = at(pos_);
    if (c == ' ') {
      const uint32_t run = blanks_from(pos_);
      col += static_cast<int>(run);
      altcol += static_cast<int>(run);
      pos_ += run;
      continue;
    } else if (c == '\t') {
      col = (col / kTabSize + 1) * kTabSize;
      ++altcol;
    } else if (c == '\f') {
      col = altcol = 0;
    } else if (c == '\\') {
      // Indentation cannot be split over lines: the first backslash fixes it.
      cont_line_col = cont_line_col ? cont_line_col : col;
      // On success pos_ is already at the start of the next physical line, so the continue must
      // skip the ++pos_ below. col keeps adding up over the lines: four spaces, a backslash and
      // two more spaces would reach 6, which is why cont_line_col holds the 4.
      if (!continuation_line(pos_)) return false;
      line_begin_ = pos_;  // CPython's Indent and errors refer to the last physical line
      continue;
    } else {
      break;
    }
    ++pos_;
  }
  // At the end of the text c is a padding zero, not a line break, so the line counts as column 0
  // and the Dedents still owed are emitted before the EndMarker.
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
    // Keeps indent_ below kMaxIndent, the bound on the index into both stacks.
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
    // Dedents are counted first and emitted only once the column is known to match an outer level.
    // With 0, 4 and 8 on the stack, column 4 pops one level; column 2 pops two, finds 0 and fails
    // with no Dedent emitted.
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
  // The backslash ended the last line. check_input adds a missing final line break, so a text that
  // stops right after a backslash comes here too. An open bracket takes precedence in the error.
  if (p >= end_) {
    if (level_ > 0) {
      fail_at(fmt::format("'{}' was never closed", brackets_[level_ - 1].c), brackets_[level_ - 1].pos);
    } else {
      fail_at("unexpected EOF while parsing", backslash + 1);
    }
    return false;
  }
  // atbol_ stays as it was, so the next physical line continues the logical line without having
  // its indentation measured by next_token.
  pos_ = p;
  return true;
}

namespace {

// What the first byte of a token says about it.
enum class Lead : uint8_t { Other, Blank, Name, Digit, Quote, LineBreak, Hash, Dot, Backslash, Open, Close, Single };

// Later assignments override earlier ones. Bytes left at Other, the zero of the padding among
// them, go to operator_or_bracket, unless next_token finds the end of the text first.
struct LeadTable {
  Lead v[256] = {};
  constexpr LeadTable() {
    for (int c = 0; c < 256; ++c) {
      const auto u = static_cast<unsigned char>(c);
      if (is_potential_identifier_start(u)) v[c] = Lead::Name;
      if (is_digit(u)) v[c] = Lead::Digit;
    }
    v[' '] = v['\t'] = v['\f'] = Lead::Blank;
    v['\''] = v['"'] = Lead::Quote;
    v['\n'] = v['\r'] = Lead::LineBreak;
    v['#'] = Lead::Hash;
    v['.'] = Lead::Dot;
    v['\\'] = Lead::Backslash;
    v['('] = v['['] = v['{'] = Lead::Open;
    v[')'] = v[']'] = v['}'] = Lead::Close;
    v[','] = v[';'] = v['~'] = Lead::Single;  // operators no other character extends
  }
};
inline constexpr LeadTable kLead;

// Expects a closing bracket; whatever is neither ")" nor "]" is taken for "}".
constexpr char opening_of(char close) { return close == ')' ? '(' : close == ']' ? '[' : '{'; }

// A string prefix (the letters before a quote) as CPython accepts it: at
// most one of b, u, f, t, in either case, with r except beside u.
struct Prefix {
  bool valid = false;
  bool formatted = false;  // f or t
  bool tstring = false;
};
Prefix string_prefix(const char* p, uint32_t n) {
  bool saw_b = false, saw_r = false, saw_u = false, saw_f = false, saw_t = false;
  for (uint32_t i = 0; i < n; ++i) {
    // Setting bit 0x20 folds the letter to lower case. "Rb" passes, since b only excludes b, u, f
    // and t; "ur" fails at the r because u was seen.
    const char l = static_cast<char>(p[i] | 0x20);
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
      return {};
    }
  }
  return {true, saw_f || saw_t, saw_t};
}

}  // namespace

// Ordinary code produces token after token here; f-string literal text
// (which needs the other scanner) ends the run.
void Lexer::next_normal() {
  // While a mode is on the stack the body runs once per call, so run() chooses the scanner afresh
  // after each token of a replacement field.
  do {
    next_token();
  } while (!done_ && modes_.empty());
}

[[gnu::always_inline]] inline void Lexer::next_token() {
  blankline_ = false;
  if (atbol_ && !indentation()) return;
  for (;;) {
    char c;
    while (kLead.v[static_cast<unsigned char>(c = at(pos_))] == Lead::Blank) ++pos_;
    uint32_t start = pos_;
    if (c == '#') {
      pos_ = static_cast<uint32_t>(line_end(buf_.data() + pos_) - buf_.data());
      emit(TokenKind::Comment, start, pos_);
      // The line break after a comment is handled in this same call, while blankline_ still holds
      // what indentation() found. A line with only a comment thus ends in NonLogicalNewline, and
      // one with code before the comment in Newline.
      start = pos_;
      c = at(pos_);
    }
    // Must come before the switch, which would otherwise take a padding zero for a character of
    // the text.
    if (pos_ >= end_) {
      if (level_ > 0) {
        fail_at(fmt::format("'{}' was never closed", brackets_[level_ - 1].c), brackets_[level_ - 1].pos);
      } else {
        finish();
      }
      return;
    }
    switch (kLead.v[static_cast<unsigned char>(c)]) {
      case Lead::Name: identifier_or_string(start); return;
      case Lead::LineBreak:
        if (c == '\r') ++pos_;  // "\r\n": a lone "\r" was read as "\n"
        ++pos_;
        atbol_ = true;
        emit(blankline_ || level_ > 0 ? TokenKind::NonLogicalNewline : TokenKind::Newline, start, pos_);
        return;
      case Lead::Dot: {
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
      case Lead::Digit: number(start); return;
      case Lead::Quote: string_literal(start, start); return;
      case Lead::Backslash:
        // The loop goes round without returning, since a continuation yields no token of its own.
        if (!continuation_line(pos_)) return;
        continue;
      case Lead::Single:
        ++pos_;
        emit(TokenKind::Op, start, pos_, one_char_op(c));
        return;
      case Lead::Open:
        // Inside an f-string's replacement field brackets are counted there too.
        if (!modes_.empty() || level_ >= kMaxLevel) break;
        brackets_[level_++] = OpenBracket{c, pos_};
        ++pos_;
        emit(TokenKind::Op, start, pos_, one_char_op(c));
        return;
      case Lead::Close:
        // A closer that does not match the innermost open bracket leaves the stack untouched and
        // goes to operator_or_bracket, as does one inside an f-string.
        if (!modes_.empty() || level_ == 0 || brackets_[level_ - 1].c != opening_of(c)) break;
        --level_;
        ++pos_;
        emit(TokenKind::Op, start, pos_, one_char_op(c));
        return;
      default: break;
    }
    operator_or_bracket(start);
    return;
  }
}

void Lexer::identifier_or_string(uint32_t start) {
  const char* s = buf_.data();
  bool high = false;
  const uint32_t p = static_cast<uint32_t>(name_end(s + start, high) - s);
  // No valid prefix is longer than two letters. A name that is not a prefix, like the ur of ur"x",
  // becomes a Name, and the quote starts a separate String on the next call.
  if ((s[p] == '"' || s[p] == '\'') && p - start <= 2) {
    if (const Prefix prefix = string_prefix(buf_.data() + start, p - start); prefix.valid) {
      if (prefix.formatted) {
        fstring_start(start, p, prefix.tstring);
      } else {
        string_literal(start, p);
      }
      return;
    }
  }
  pos_ = p;
  if (high) {
    // PEP 3131: XID_Start then XID_Continue; the first character that breaks it is reported.
    for (uint32_t q = start; q < p;) {
      uint32_t len = 0;
      // Dereferenced without a test because check_input has already rejected malformed UTF-8.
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
  emit(TokenKind::Name, start, p, Op::None, significant_ ? keyword_at(buf_.data() + start, p - start) : Kw::None, high);
}

void Lexer::string_literal(uint32_t start, uint32_t quote_pos) {
  const char quote = at(quote_pos);
  uint32_t p = quote_pos + 1;
  int quote_size = 1, end_quote_size = 0;
  // Two quotes in a row are either a complete empty string, where end_quote_size equals quote_size
  // and the loop below never runs, or the start of a triple quote.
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
  // Set when the literal has a backslash or the source has a "\r" anywhere, even outside this
  // literal; emit receives it with the token.
  bool marked = had_cr_;
  const char* s = buf_.data();
  while (end_quote_size != quote_size) {
    if (const uint32_t stop = static_cast<uint32_t>(string_stop(s + p) - s); stop != p) {
      p = stop;
      // Skipped bytes break a run of quotes, so the closing three must be adjacent.
      end_quote_size = 0;
    }
    char c = s[p];
    if (p >= end_ || (quote_size == 1 && (c == '\n' || c == '\r'))) {
      // The last byte of the buffer is the final line break, and line_of counts only breaks before
      // its position, so this gives the last line rather than one beyond it.
      uint32_t detected = p >= end_ ? line_of(end_ - 1) : line_of(p);
      // The quote that opened this literal may really be the end of the enclosing f-string, as in
      // f"{x" where the closing brace is missing.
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
        marked = true;
        char e = s[p];
        // The escaped byte is consumed here so that it can neither close the string nor, as a line
        // break, end a single-quoted one. For "\r\n" both bytes are taken.
        if (p < end_) ++p;
        if (e == quote) has_escaped_quote = true;
        if (e == '\r' && p < end_) ++p;
      }
    }
  }
  pos_ = p;
  emit(TokenKind::String, start, p, Op::None, Kw::None, marked);
}

void Lexer::fstring_start(uint32_t start, uint32_t quote_pos, bool tstring) {
  const char quote = at(quote_pos);
  uint32_t p = quote_pos + 1;
  uint8_t quote_size = 1;
  // Two quotes alone do not make a triple quote: in f"" the second is left for next_fstring_text,
  // which emits it as the end token.
  if (at(p) == quote && at(p + 1) == quote) {
    quote_size = 3;
    p += 2;
  }
  // Lets modes_ grow to at most kMaxFStringLevel - 1 entries.
  if (modes_.size() + 1 >= static_cast<std::size_t>(kMaxFStringLevel)) {
    fail_before(fmt::format("too many nested {}-strings", tstring ? 't' : 'f'), p);
    return;
  }
  FStringMode mode;
  mode.start = start;
  mode.quote = quote;
  mode.quote_size = quote_size;
  mode.tstring = tstring;
  // In a raw string next_fstring_text does not treat "\N{" as an escape, so its brace opens a
  // replacement field.
  for (uint32_t q = start; q < quote_pos; ++q) mode.raw |= (at(q) | 0x20) == 'r';
  modes_.push_back(mode);
  pos_ = p;
  emit(tstring ? TokenKind::TStringStart : TokenKind::FStringStart, start, p);
}

}  // namespace brevant::python::detail
