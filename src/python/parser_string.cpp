// String literals: implicit concatenation, f-strings and t-strings.
#include <algorithm>

#include <fmt/format.h>

#include "python/literals.h"
#include "python/parser_impl.h"

namespace brevant::python::detail {

namespace {
// A middle that ends in a lone backslash before a replacement field keeps
// that backslash ("\{" is an invalid escape CPython only warns about).
Result<std::string> decode_middle(std::string_view text, bool raw) {
  // An even count means the backslashes escape one another; an odd one leaves the last without a
  // partner. `a\\` has two and is decoded whole, while `a\` has one, so `a` is decoded and the
  // backslash is put back afterwards.
  size_t backslashes = 0;
  while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
  if (raw || backslashes % 2 == 0) return decode_fstring_middle(text, raw);
  Result<std::string> head = decode_fstring_middle(text.substr(0, text.size() - 1), raw);
  if (head) *head += '\\';
  return head;
}
}  // namespace

// Extends the pending run of literal text, or begins one. Since a run ends only in flush(), text
// merges across neighbouring literals: `"a" f"b{x}"` gives one constant `ab` before the field.
// Empty text is dropped, so it never produces a constant.
void Parser::add_literal(Pieces& pieces, std::string_view text, TextRange range) {
  if (text.empty()) return;
  if (!pieces.active) {
    pieces.active = true;
    pieces.text.clear();
    pieces.range = range;
  }
  pieces.text += text;
  pieces.range.end = range.end;
}

// Turns the pending run into a Constant at the end of `values`. It has to run before a field is
// pushed and after the last part, or text would be out of order or lost. With nothing pending it
// does nothing.
void Parser::flush(Pieces& pieces) {
  if (!pieces.active) return;
  pieces.active = false;
  auto* c = node_at<Constant>(pieces.range);
  c->value.kind = ConstantKind::Str;
  c->value.text = arena_.copy_text(pieces.text);
  pieces.values.push_back(c);
}

// The value of one String token: most literals have nothing to decode, and
// their value is a view of the source between the quotes.
std::string_view Parser::string_value(const PTok& t, const StringDelimiters& delims) {
  std::string_view source = text_of(t);
  const size_t open = delims.prefix_size + delims.quote_size;
  // Guards the unsigned subtraction below. For `rb'ab'`, `open` is 2 + 1 = 3 and the size 6, so
  // the body is 6 - 3 - 1 = 2 characters from offset 3.
  if (source.size() >= open + delims.quote_size) {
    std::string_view body = source.substr(open, source.size() - open - delims.quote_size);
    // Unmarked, the lexer saw no backslash and no carriage return in it.
    bool plain = !t.marked || (body.find('\\') == std::string_view::npos && body.find('\r') == std::string_view::npos);
    // A bytes literal with a character beyond ASCII isn't taken as it stands but is left to
    // decode_string.
    if (plain && delims.prefix.bytes) {
      for (char c : body) plain &= static_cast<unsigned char>(c) < 0x80;
    }
    // This view points into the source text, which must therefore outlive the nodes that hold it.
    // The decoded value further down is a local and is copied into the arena.
    if (plain) return body;
  }
  Result<std::string> value = decode_string(source);
  if (!value) fail(std::move(value.error()), t.range);
  return arena_.copy_text(*value);
}

// Parses a run of adjacent literals into one node: a Constant, a JoinedStr or a TemplateStr.
// `parts` records each literal with its own range, while the node's value is the merged text.
Expr* Parser::strings() {
  size_t start = mark();
  // Most literals stand alone: no merging needed.
  if (tok().kind == TokenKind::String && !at_kind(TokenKind::String, 1) && !at_kind(TokenKind::FStringStart, 1) &&
      !at_kind(TokenKind::TStringStart, 1)) {
    const PTok& t = tok();
    StringDelimiters delims = string_delimiters(text_of(t));
    std::string_view value = string_value(t, delims);
    ++pos_;
    auto* c = node_at<Constant>(t.range);
    c->value.kind = delims.prefix.bytes ? ConstantKind::Bytes : ConstantKind::Str;
    c->value.text = value;
    StringPart part{t.range, delims.prefix.bytes ? StringPartKind::Bytes : StringPartKind::String, c->value.text};
    c->parts = arena_.copy_span<StringPart>(std::span<const StringPart>(&part, 1));
    c->u_prefix = delims.prefix.unicode;
    return c;
  }
  // What the run will become isn't known until its last part, so the text is gathered twice: in
  // `plain` for a Constant, and in `pieces` for the values of an f- or t-string.
  Pieces pieces;
  std::vector<StringPart> parts;
  std::string plain;  // the value when no part is an f- or t-string
  bool any_bytes = false;
  bool any_text = false;
  bool any_f = false;
  bool any_t = false;
  bool u_prefix = false;
  for (;;) {
    const PTok& t = tok();
    if (t.kind == TokenKind::String) {
      StringDelimiters delims = string_delimiters(text_of(t));
      std::string_view stored = string_value(t, delims);
      // Only the first literal counts: `u"a" "b"` sets the flag and `"a" u"b"` does not.
      if (parts.empty()) u_prefix = delims.prefix.unicode;
      (delims.prefix.bytes ? any_bytes : any_text) = true;
      parts.push_back(
          StringPart{t.range, delims.prefix.bytes ? StringPartKind::Bytes : StringPartKind::String, stored});
      plain += stored;
      add_literal(pieces, stored, t.range);
      ++pos_;
    } else if (t.kind == TokenKind::FStringStart || t.kind == TokenKind::TStringStart) {
      if (t.kind == TokenKind::TStringStart && python313_) fail_here();
      bool tstring = t.kind == TokenKind::TStringStart;
      (tstring ? any_t : any_f) = true;
      // f- and t-strings count as text, so mixing one with a bytes literal fails below.
      any_text = true;
      size_t fstart = mark();
      fstring(pieces, tstring);
      parts.push_back(StringPart{range_from(fstart), tstring ? StringPartKind::TString : StringPartKind::FString, {}});
    } else {
      break;
    }
  }
  TextRange whole = range_from(start);
  // Checked after the loop so that the error's range spans the whole run.
  if (any_bytes && any_text) fail("cannot mix bytes and nonbytes literals", whole);
  // A t-string may be joined only with other t-strings. In `t"a" "b"` there are two parts but one
  // TString, so the counts differ and the run is rejected.
  if (any_t &&
      (any_f || parts.size() != static_cast<size_t>(std::count_if(parts.begin(), parts.end(), [](const StringPart& p) {
                  return p.kind == StringPartKind::TString;
                })))) {
    fail("cannot mix t-string literals with string or bytes literals", whole);
  }
  auto stored_parts = arena_.copy_span<StringPart>(std::span<const StringPart>(parts));
  if (!any_f && !any_t) {
    auto* c = node_at<Constant>(whole);
    c->value.kind = any_bytes ? ConstantKind::Bytes : ConstantKind::Str;
    c->value.text = parts.size() == 1 ? parts[0].value : arena_.copy_text(plain);
    c->parts = stored_parts;
    c->u_prefix = u_prefix;
    return c;
  }
  // Text after the last field is still pending here and would otherwise be missing from `values`.
  flush(pieces);
  if (any_t) {
    auto* j = node_at<TemplateStr>(whole);
    j->values = list(pieces.values);
    j->parts = stored_parts;
    return j;
  }
  auto* j = node_at<JoinedStr>(whole);
  j->values = list(pieces.values);
  j->parts = stored_parts;
  return j;
}

// Consumes one literal from its start token through its end token, adding to the caller's
// `pieces`. It doesn't flush at the end, so that trailing text can merge with the next literal.
void Parser::fstring(Pieces& pieces, bool tstring) {
  StringDelimiters delims = string_delimiters(text_of(tok()));
  bool raw = delims.prefix.raw;
  TokenKind middle = tstring ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  TokenKind end = tstring ? TokenKind::TStringEnd : TokenKind::FStringEnd;
  ++pos_;
  for (;;) {
    const PTok& t = tok();
    if (t.kind == middle) {
      Result<std::string> value = decode_middle(text_of(t), raw);
      if (!value) fail(std::move(value.error()), t.range);
      add_literal(pieces, *value, t.range);
      ++pos_;
    } else if (t.kind == TokenKind::Op && t.op == Op::LBrace) {
      replacement_field(pieces, tstring, raw);
    } else if (t.kind == end) {
      ++pos_;
      return;
    } else {
      fail_here();
    }
  }
}

// Starts on `{` and consumes through `}`. The order inside is fixed: expression, `=`, conversion,
// format spec. The field is pushed to `pieces` after the text that precedes it.
void Parser::replacement_field(Pieces& pieces, bool tstring, bool raw) {
  std::string_view kind = tstring ? "t-string" : "f-string";
  size_t open = mark();
  // Offsets rather than tokens, because the text wanted later includes the spaces around the
  // expression.
  uint32_t expr_start = tok().range.end;
  ++pos_;  // {
  if (at_op(Op::RBrace) || at_op(Op::Exclamation) || at_op(Op::Colon) || at_op(Op::Equal)) {
    fail(fmt::format("{}: valid expression required before '{}'", kind, text_of(tok())), tok().range);
  }
  Expr* value = at_kw(Kw::Yield) ? yield_expression() : star_expressions();
  uint32_t expr_end = tok().range.start;
  bool debug = false;
  if (accept_op(Op::Equal)) {
    debug = true;
    // For `f"a{x = }"` the text from behind the brace to the next token, `x = `, joins the pending
    // `a`, so the constant `ax = ` comes before the field.
    add_literal(pieces, text_without_comments(expr_start, tok().range.start), {expr_start, tok().range.start});
  }
  // -1 stands for no conversion; otherwise this holds the character code of s, r or a.
  int conversion = -1;
  if (accept_op(Op::Exclamation)) {
    if (tok().range.start != prev().range.end && at_kind(TokenKind::Name)) {
      fail(fmt::format("{}: conversion type must come right after the exclamanation mark", kind), tok().range);
    }
    std::string_view c = at_kind(TokenKind::Name) ? text_of(tok()) : std::string_view{};
    if (c != "s" && c != "r" && c != "a") {
      fail(fmt::format("{}: invalid conversion character {}", kind,
                       c.empty() ? "" : fmt::format("'{}': expected 's', 'r', or 'a'", c)),
           tok().range);
    }
    conversion = c[0];
    ++pos_;
  }
  Expr* spec = at_op(Op::Colon) ? format_spec(tstring, raw) : nullptr;
  if (!at_op(Op::RBrace)) fail(fmt::format("{}: expecting '}}'", kind), tok().range);
  ++pos_;
  // `{x=}` shows the repr by default, but an explicit conversion or a format spec, even an empty
  // one, turns that off.
  if (debug && conversion == -1 && spec == nullptr) conversion = 'r';
  if (!tstring) flush(pieces);
  if (tstring) {
    flush(pieces);
    auto* i = node<Interpolation>(open);
    i->value = value;
    i->str = text_without_comments(expr_start, expr_end);
    i->conversion = conversion;
    i->format_spec = spec;
    i->debug = debug;
    pieces.values.push_back(i);
    return;
  }
  auto* f = node<FormattedValue>(open);
  f->value = value;
  f->conversion = conversion;
  f->format_spec = spec;
  f->debug = debug;
  pieces.values.push_back(f);
}

// Parses from the colon up to the closing brace, which is left for replacement_field to check. The
// spec has its own Pieces, as its text must not mix with that of the enclosing string. Fields may
// nest: `{x:{w}.{p}}` gives a field, the constant `.` and another field. An empty spec, as in
// `{x:}`, yields a JoinedStr without values, not null.
Expr* Parser::format_spec(bool tstring, bool raw) {
  uint32_t start = tok().range.start;
  ++pos_;  // :
  Pieces spec;
  TokenKind middle = tstring ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  for (;;) {
    const PTok& t = tok();
    if (t.kind == middle) {
      Result<std::string> value = decode_middle(text_of(t), raw);
      if (!value) fail(std::move(value.error()), t.range);
      add_literal(spec, *value, t.range);
      ++pos_;
    } else if (t.kind == TokenKind::Op && t.op == Op::LBrace) {
      replacement_field(spec, tstring, raw);
    } else {
      break;
    }
  }
  flush(spec);
  auto* j = node_at<JoinedStr>({start, tok().range.start});
  j->values = list(spec.values);
  return j;
}

}  // namespace brevant::python::detail
