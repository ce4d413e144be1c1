// Suppression comments: recognising `noqa` directives in comment tokens, their
// removal ranges, and reporting defaults through them.
#include "detect/noqa.h"

#include <utf8proc.h>

#include <algorithm>

#include "detect/detector_state.h"
#include "detect/function_defaults.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

// A decoded character and the bytes it takes up. The length is at least 1, so loops that advance
// by it come to an end.
struct Char {
  char32_t code = 0;
  size_t length = 1;
};

// Decodes one character; a malformed byte counts as a one-byte character of
// its own, which is neither whitespace nor a word character.
Char decode_at(std::string_view s, size_t i) {
  // `i` must lie inside `s`.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  // The lead byte gives the sequence length; a stray continuation byte (0x80 to 0xBF) gives 0 and
  // is malformed, as is a sequence cut off by the end of `s`.
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  // Keeps the payload bits of the lead byte: for n = 2 the mask is 0x1F. The bytes C3 A9 give
  // 0x03, then 0x03 << 6 | 0x29 = 0xE9.
  char32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (t & 0x3F);
  }
  return {c, n};
}

// Start of the character that ends just before byte i (i > 0).
size_t previous_char_start(std::string_view s, size_t i) {
  size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  // The character found must end exactly at `i`; otherwise the last byte stands alone. For the
  // bytes 41 80 and i = 2 the search reaches 0, where the character is one byte long, so the
  // answer is 1.
  if (decode_at(s, j).length != i - j) return i - 1;
  return j;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_word_char(char32_t c) {
  if (c == '_') return true;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // Beyond ASCII, letters and numbers count; combining marks and punctuation do not.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return true;
    default: return false;
  }
}

// Only these two end a line here, although is_white_space accepts further separators such as
// U+2028.
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// True for an empty string, which lets a "noqa" at the very end of a comment count as having
// nothing after it.
bool all_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Char c = decode_at(s, i);
    if (!is_white_space(c.code)) return false;
    i += c.length;
  }
  return true;
}

// A length in bytes, not characters, so it can be used directly as an offset.
size_t leading_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    Char c = decode_at(s, i);
    if (!is_white_space(c.code)) break;
    i += c.length;
  }
  return i;
}

// Length of s without its trailing whitespace.
size_t trimmed_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t p = previous_char_start(s, end);
    if (!is_white_space(decode_at(s, p).code)) break;
    end = p;
  }
  return end;
}

// Returns a view into the same storage, empty when `s` is all whitespace.
std::string_view trim(std::string_view s) {
  s.remove_prefix(leading_white_space(s));
  return s.substr(0, trimmed_end(s));
}

// Changes ASCII letters in place and leaves other bytes alone, so the result has the length of `s`
// and offsets in one hold in the other. parse_noqa_comment depends on this.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether "noqa" occurs in s in any mix of cases (ASCII letters only, as ascii_lower has them).
bool contains_noqa(std::string_view s) {
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form: 'N' is 0x4E and
    // becomes 0x6E.
    if ((s[i] | 0x20) == 'n' && (s[i + 1] | 0x20) == 'o' && (s[i + 2] | 0x20) == 'q' && (s[i + 3] | 0x20) == 'a') {
      return true;
    }
  }
  return false;
}

size_t skip_spaces_and_tabs(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// Offsets too large for 32 bits saturate instead of wrapping round to a small, wrong position.
uint32_t clamp32(size_t v) { return static_cast<uint32_t>(std::min<size_t>(v, UINT32_MAX)); }

// A code of a directive's list, as byte offsets into the text.
struct Code {
  size_t start = 0;
  size_t end = 0;
};

// Splits `list` (starting at text offset `base`) at every ","; the first
// whitespace-separated word of each piece, when it has one, is a code.
std::vector<Code> split_codes(std::string_view list, size_t base) {
  std::vector<Code> codes;
  size_t piece_start = 0;
  // For "BRV001, F401 why" at base 10 the codes are 10 to 16 and 18 to 22; "why" is not the first
  // word of its piece and is dropped. The `<=` admits the empty piece after a trailing comma,
  // which yields no code.
  while (piece_start <= list.size()) {
    size_t comma = list.find(',', piece_start);
    size_t piece_end = comma == std::string_view::npos ? list.size() : comma;
    std::string_view piece = list.substr(piece_start, piece_end - piece_start);
    size_t word_start = leading_white_space(piece);
    size_t word_end = word_start;
    while (word_end < piece.size()) {
      Char c = decode_at(piece, word_end);
      if (is_white_space(c.code)) break;
      word_end += c.length;
    }
    if (word_end > word_start) codes.push_back({base + piece_start + word_start, base + piece_start + word_end});
    if (comma == std::string_view::npos) break;
    piece_start = comma + 1;
  }
  return codes;
}

// Takes the original text, so the code is lowered before comparing and matches in any mix of
// cases.
bool is_our_code(std::string_view text, const Code& code) {
  return ascii_lower(text.substr(code.start, code.end - code.start)) == "brv001";
}

// Whether the code list after a ":" names BRV001 (used when choosing among
// "noqa" occurrences; `list` is body text, already lowered).
bool list_names_our_code(std::string_view list) {
  for (const Code& code : split_codes(list, 0)) {
    if (list.substr(code.start, code.end - code.start) == "brv001") return true;
  }
  return false;
}

// Byte offsets of a line, with `end` just before its line break.
struct Line {
  size_t start = 0;
  size_t end = 0;
};

// What to delete when the directive names no other code; `code_end` is where its code ends. Text
// between the code and the end of the range goes with it.
TextRange directive_removal_range(std::string_view text, const Line& line, size_t start, size_t code_end) {
  std::string_view after = text.substr(code_end, line.end - code_end);
  // Another comment follows, so the cut stops at its "#": "# noqa: BRV001 # keep" becomes "#
  // keep".
  if (auto n = find_comment_start(after)) return {clamp32(start), clamp32(code_end + *n)};
  std::string_view before = text.substr(line.start, start - line.start);
  // The directive is alone on its line, so the line goes with its break, counting "\r\n" as one.
  // At the end of the text there may be no break to take.
  if (all_white_space(before)) {
    size_t end = line.end;
    if (end < text.size()) {
      end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    }
    return {clamp32(line.start), clamp32(end)};
  }
  // Something stands before the directive, so the blanks between them go too and no trailing
  // whitespace is left: "x = 1  # noqa: BRV001" becomes "x = 1".
  return {clamp32(line.start + trimmed_end(before)), clamp32(line.end)};
}

// Needs at least two codes, since a lone one would make `index - 1` wrap. One separator goes with
// the code: "BRV001, F401" becomes "F401", and in "F401, BRV001" the cut runs from the end of
// F401.
TextRange code_removal_range(const std::vector<Code>& codes, size_t index) {
  if (index + 1 < codes.size()) return {clamp32(codes[index].start), clamp32(codes[index + 1].start)};
  return {clamp32(codes[index - 1].end), clamp32(codes[index].end)};
}

// Step 5: the directive after an accepted "noqa" whose end lies at text
// offset `noqa_end`.
std::optional<NoqaDirective> build_directive(std::string_view text, const Line& line, size_t hash, size_t noqa_end,
                                             bool file_level) {
  NoqaDirective d;
  d.line_start = clamp32(line.start);
  d.line_end = clamp32(line.end);
  d.file_level = file_level;
  // Takes the nearest "#" before the word, since one comment token can hold several: in "# type:
  // ignore # noqa: BRV001" the directive starts at the second. The search must not leave the
  // comment, hence the fallback to `hash`.
  size_t start = text.rfind('#', noqa_end - 1);
  if (start == std::string_view::npos || start < hash) start = hash;
  d.start = clamp32(start);
  std::string_view rest = text.substr(noqa_end, line.end - noqa_end);
  auto comment = find_comment_start(rest);
  // A blanket directive: nothing follows, or another comment does. Its removal range is empty, as
  // there is no code to take out.
  if (all_white_space(rest) || (comment && all_white_space(rest.substr(0, *comment)))) {
    d.removal_start = d.removal_end = d.start;
    return d;
  }
  size_t lead = leading_white_space(rest);
  // Other text straight after the word makes it no directive at all.
  if (lead >= rest.size() || rest[lead] != ':') return std::nullopt;
  size_t list_start = noqa_end + lead + 1;
  std::string_view list = text.substr(list_start, line.end - list_start);
  // Codes in a following comment do not belong to this list.
  if (auto further = find_comment_start(list)) list = list.substr(0, *further);
  std::vector<Code> codes = split_codes(list, list_start);
  auto ours = std::find_if(codes.begin(), codes.end(), [&](const Code& c) { return is_our_code(text, c); });
  if (ours == codes.end()) return std::nullopt;
  size_t index = static_cast<size_t>(ours - codes.begin());
  // As the only code, ours takes the whole directive with it; among several, the others must stay
  // in force.
  TextRange removal =
      codes.size() == 1 ? directive_removal_range(text, line, start, ours->end) : code_removal_range(codes, index);
  d.removal_start = removal.start;
  d.removal_end = removal.end;
  d.names_code = true;
  return d;
}

// Rejects "noqa" inside longer words such as "noqa2"; either end of `body` counts as a boundary.
bool is_whole_word(std::string_view body, size_t at, size_t length) {
  if (at > 0 && is_word_char(decode_at(body, previous_char_start(body, at)).code)) return false;
  if (at + length < body.size() && is_word_char(decode_at(body, at + length).code)) return false;
  return true;
}

}  // namespace

// Offset of the first "#" that opens a comment: one that is last, is followed by whitespace or
// another "#", or is followed by a word and a colon, as in "#noqa:". In "see #12" the "#" does not
// qualify.
std::optional<size_t> find_comment_start(std::string_view s) {
  for (size_t a = s.find('#'); a != std::string_view::npos; a = s.find('#', a + 1)) {
    if (a + 1 >= s.size()) return a;
    Char next = decode_at(s, a + 1);
    if (is_white_space(next.code) || next.code == '#') return a;
    size_t colon = s.find(':', a + 1);
    // Only this "#" is ruled out; a later one may still qualify.
    if (colon == std::string_view::npos || colon == a + 1) continue;
    bool word = true;
    for (size_t i = a + 1; i < colon;) {
      Char c = decode_at(s, i);
      if (!is_word_char(c.code)) {
        word = false;
        break;
      }
      i += c.length;
    }
    if (word) return a;
  }
  return std::nullopt;
}

// `comment.start` must be the offset of the "#". File-level forms are tried first, then each
// "noqa" in the comment, and at most one directive comes back.
std::optional<NoqaDirective> parse_noqa_comment(std::string_view text, TextRange comment) {
  size_t hash = comment.start;
  if (hash >= text.size()) return std::nullopt;
  // Every directive has the word noqa in some case: most comments have not. A
  // comment runs to the end of its line, so its own text is where to look.
  if (!contains_noqa(text.substr(hash, std::min<size_t>(comment.end, text.size()) - hash))) return std::nullopt;
  Line line;
  line.end = hash;
  while (line.end < text.size() && !is_line_break(text[line.end])) ++line.end;
  for (size_t i = hash; i > 0; --i) {
    if (is_line_break(text[i - 1])) {
      line.start = i;
      break;
    }
  }

  std::string_view raw = text.substr(hash + 1, line.end - hash - 1);
  raw.remove_prefix(leading_white_space(raw));
  const std::string body = ascii_lower(raw);
  // `body` is the tail of the line, shortened only at its front and lowered without a change of
  // length, so this base turns its offsets into text offsets.
  const size_t body_base = line.end - body.size();  // text offset of body[0]
  std::string_view b = body;

  // File-level forms count only when the comment has the line to itself.
  if (all_white_space(text.substr(line.start, hash - line.start))) {
    if (b.starts_with("flake8") && b.size() > 6 && b[6] == ':') {
      size_t i = skip_spaces_and_tabs(b, 7);
      if (b.substr(i).starts_with("noqa")) {
        // This form is accepted only as a blanket one. "flake8: noqa: BRV001" gives no directive,
        // and the return also keeps it from being read as a line directive below.
        if (!all_white_space(b.substr(i + 4))) return std::nullopt;
        NoqaDirective d;
        d.line_start = clamp32(line.start);
        d.line_end = clamp32(line.end);
        d.start = d.removal_start = d.removal_end = clamp32(hash);
        d.file_level = true;
        return d;
      }
    } else if (b.starts_with("ruff:")) {
      size_t i = skip_spaces_and_tabs(b, 5);
      // The result is final even when it is none, so "ruff: noqa: F401" is not retried as a line
      // directive.
      if (b.substr(i).starts_with("noqa")) return build_directive(text, line, hash, body_base + i + 4, true);
    }
  }

  for (size_t at = b.find("noqa"); at != std::string_view::npos; at = b.find("noqa", at + 1)) {
    if (!is_whole_word(b, at, 4)) continue;
    std::string_view rest = b.substr(at + 4);
    std::string_view cut = rest;
    if (auto c = find_comment_start(rest)) cut = rest.substr(0, *c);
    std::string_view t = trim(cut);
    bool accepted = false;
    if (t.empty()) {
      // A blanket "noqa" must come first after the nearest "#" or at the start of the body, so
      // that prose such as "remove the noqa" does not suppress anything. "type: ignore # noqa"
      // passes.
      size_t last_hash = b.rfind('#', at == 0 ? 0 : at - 1);
      size_t from = (last_hash == std::string_view::npos || last_hash >= at) ? 0 : last_hash + 1;
      accepted = all_white_space(b.substr(from, at - from));
    } else if (t.front() == ':') {
      // With a code list, naming our code is enough; the text before the word is not examined.
      accepted = list_names_our_code(t.substr(1));
    }
    if (accepted) return build_directive(text, line, hash, body_base + at + 4, false);
  }
  return std::nullopt;
}

// Keeps token order. The binary searches in report_default need the directives sorted by
// `line_start`.
std::vector<NoqaDirective> collect_noqa_directives(std::span<const python::Token> tokens, std::string_view text) {
  std::vector<NoqaDirective> out;
  for (const python::Token& token : tokens) {
    if (token.kind != python::TokenKind::Comment) continue;
    if (auto d = parse_noqa_comment(text, token.range)) out.push_back(*d);
  }
  return out;
}

// Returns true only when a diagnostic was recorded with a fix; false means that the report was
// suppressed or carries no fix. Directives are looked up at file level, on the line of `offset`
// and on the line of the current definition.
bool report_default(DetectorState& state, uint32_t offset, std::string message, std::optional<TextRange> fix) {
  // Each rule picks the first qualifying directive that names the code, else
  // the first qualifying blanket one.
  auto pick = [&](auto qualifies) -> NoqaDirective* {
    NoqaDirective* blanket = nullptr;
    for (NoqaDirective& d : state.directives) {
      if (!qualifies(d)) continue;
      if (d.names_code) return &d;
      if (blanket == nullptr) blanket = &d;
    }
    return blanket;
  };
  // Directives are in text order, so those of one line are adjacent: find
  // them by binary search instead of scanning the file's directives.
  auto on_line = [&](uint32_t line_start) -> NoqaDirective* {
    auto& ds = state.directives;
    auto first = std::lower_bound(ds.begin(), ds.end(), line_start,
                                  [](const NoqaDirective& d, uint32_t s) { return d.line_start < s; });
    NoqaDirective* blanket = nullptr;
    for (auto it = first; it != ds.end() && it->line_start == line_start; ++it) {
      // File-level directives were already considered by `pick`.
      if (it->file_level) continue;
      if (it->names_code) return &*it;
      if (blanket == nullptr) blanket = &*it;
    }
    return blanket;
  };
  NoqaDirective* file = pick([](const NoqaDirective& d) { return d.file_level; });
  NoqaDirective* line = nullptr;
  {
    // The line holding the offset starts after the last line break before it.
    auto& ds = state.directives;
    auto after = std::upper_bound(ds.begin(), ds.end(), offset,
                                  [](uint32_t o, const NoqaDirective& d) { return o < d.line_start; });
    if (after != ds.begin()) {
      const NoqaDirective& candidate = *std::prev(after);
      if (offset < candidate.line_end) line = on_line(candidate.line_start);
    }
  }
  NoqaDirective* definition = state.current_def_line ? on_line(*state.current_def_line) : nullptr;
  bool suppressed = false;
  // No early exit: each directive that applies is marked used, even when another one already
  // suppresses the report.
  for (NoqaDirective* d : {file, line, definition}) {
    if (d != nullptr) {
      d->used = true;
      suppressed = true;
    }
  }
  if (suppressed) return false;
  // The comments inside a removed default stay; where they cannot, neither
  // can the default go.
  std::vector<TextRange> kept;
  if (fix) {
    auto spans = kept_comment_spans(state.tokens, *fix);
    if (spans) {
      kept = std::move(*spans);
    } else {
      // The default is still reported, just without a fix.
      fix.reset();
    }
  }
  auto [line_number, column] = state.position(offset);
  state.diagnostics.push_back(report::Diagnostic{.path = state.path,
                                                 .message = std::move(message),
                                                 .code = "BRV001",
                                                 .line = line_number,
                                                 .column = column,
                                                 .fix = fix,
                                                 .fix_kept = std::move(kept)});
  return fix.has_value();
}

}  // namespace brevant::detect
