// Tokenizer: the literal text of f-strings and t-strings (PEP 701). The
// replacement fields between the pieces go through the ordinary tokenizer;
// this part finds where each piece of literal text (or format spec) ends.
#include <fmt/format.h>

#include "python/lexer.h"

namespace brevant::python::detail {

// Scans literal text from pos_ up to a replacement field, the end of a format
// spec, or the closing quote. "{{" and "}}" stay inside the piece, and so
// does "\N{...}" of a non-raw string, so one piece covers each run of text
// (an empty piece yields no token).
void Lexer::next_fstring_text(FStringMode& m) {
  const uint32_t start = pos_;
  const TokenKind middle = m.tstring ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  const bool in_spec = m.in_format_spec && m.expr_start_depth >= 0;
  auto emit_middle = [&](uint32_t end) {
    if (end > start) emit(middle, start, end);
  };
  bool unicode_escape = false;
  uint32_t p = pos_;
  for (;;) {
    const char c = at(p);
    if (p >= end_ || (m.quote_size == 1 && (c == '\n' || c == '\r'))) {
      if (in_spec && p < end_) {
        // A line break ends a single-quoted string's format spec; the
        // ordinary tokenizer goes on from there.
        emit_middle(p);
        m.in_expression = true;
        m.in_format_spec = false;
        pos_ = p;
        return;
      }
      const uint32_t detected = p >= end_ ? line_of(end_ - 1) : line_of(p);
      const char letter = m.tstring ? 't' : 'f';
      if (m.quote_size == 3) {
        fail_at(fmt::format("unterminated triple-quoted {}-string literal (detected at line {})", letter, detected),
                m.start);
      } else {
        fail_at(fmt::format("unterminated {}-string literal (detected at line {})", letter, detected), m.start);
      }
      return;
    }
    if (c == m.quote) {
      if (m.quote_size == 1 || (at(p + 1) == m.quote && at(p + 2) == m.quote)) {
        emit_middle(p);
        emit(m.tstring ? TokenKind::TStringEnd : TokenKind::FStringEnd, p, p + m.quote_size);
        pos_ = p + m.quote_size;
        modes_.pop_back();
        return;
      }
      ++p;
      continue;
    }
    if (c == '{') {
      if (!in_spec && at(p + 1) == '{') {
        p += 2;
        continue;
      }
      emit_middle(p);
      if (++m.expr_start_depth >= kMaxExprNesting) {
        fail_before(fmt::format("{}-string: expressions nested too deeply", m.tstring ? 't' : 'f'), p);
        return;
      }
      m.in_expression = true;
      m.in_format_spec = false;
      pos_ = p;
      return;
    }
    if (c == '}') {
      if (unicode_escape) {
        unicode_escape = false;
        ++p;
        continue;
      }
      if (!in_spec && m.curly_depth == 0 && at(p + 1) == '}') {
        p += 2;
        continue;
      }
      // The ordinary tokenizer takes the brace (and rejects a single one).
      emit_middle(p);
      m.in_expression = true;
      m.in_format_spec = false;
      pos_ = p;
      return;
    }
    if (c == '\\') {
      uint32_t q = p + 1;
      if (at(q) == '\r') ++q;
      const char peek = at(q);
      if (peek == '{' || peek == '}') {
        // The brace keeps its meaning; only the backslash is literal.
        p = q;
        continue;
      }
      if (!m.raw && peek == 'N' && at(q + 1) == '{') {
        unicode_escape = true;
        p = q + 2;
        continue;
      }
      p = q < end_ ? q + 1 : q;
      continue;
    }
    ++p;
  }
}

}  // namespace brevant::python::detail
