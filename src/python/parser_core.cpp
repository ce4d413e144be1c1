// Token access, errors and assignment-target checks of the parser, and its entry points.
#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "python/lexer.h"
#include "python/parser.h"
#include "python/parser_impl.h"
#include "python/tokenizer.h"

namespace brevant::python {
namespace detail {

void DepthGuard::too_deep(bool brackets) {
  parser.fail(brackets ? "too many nested parentheses" : "too complex", parser.tok().range);
}

Parser::Parser(std::string_view text, const std::vector<Token>& tokens, std::span<const PTok> significant,
               std::optional<SyntaxError> token_error, Arena& arena, bool python313)
    : text_(text),
      all_tokens_(tokens),
      toks_(significant),
      token_error_(std::move(token_error)),
      arena_(arena),
      python313_(python313) {
  // toks_ is a span, so the marker is static to outlive this constructor. With a token error the
  // span stays empty, because past_end throws that error before it would touch toks_.back().
  static constexpr PTok kEnd{TokenKind::EndMarker, Op::None, Kw::None, false, {}};
  if (toks_.empty() && !token_error_) toks_ = std::span<const PTok>(&kEnd, 1);
}

// Finds the first token at or after `start` by binary search, which needs all_tokens_ sorted by
// position, then joins the stretches between comments. For the range 10 to 30 with a comment at 12
// to 20, the result is the text 10 to 12 followed by 20 to 30. Joined text is copied into the
// arena, because `out` dies on return.
std::string_view Parser::text_without_comments(uint32_t start, uint32_t end) {
  auto it = std::lower_bound(all_tokens_.begin(), all_tokens_.end(), start,
                             [](const Token& t, uint32_t o) { return t.range.start < o; });
  std::string out;
  uint32_t at = start;
  bool any = false;
  for (; it != all_tokens_.end() && it->range.start < end; ++it) {
    if (it->kind != TokenKind::Comment) continue;
    any = true;
    out.append(text_.substr(at, it->range.start - at));
    at = it->range.end;
  }
  if (!any) return text_.substr(start, end - start);
  out.append(text_.substr(at, end - at));
  return arena_.copy_text(out);
}

// A stored tokenizer error surfaces when the parser asks for a token beyond those it was given.
// Without one the last token is repeated, however far ahead the parser looks.
const PTok& Parser::past_end() {
  if (token_error_) throw ParseFailure{*token_error_};
  return toks_.back();
}

void Parser::expect_op(Op op) {
  if (accept_op(op)) return;
  switch (op) {
    case Op::Colon: fail_expected("':'");
    case Op::LPar: fail_expected("'('");
    case Op::Equal: fail_expected("'='");
    default: fail_here();
  }
}

void Parser::expect_kw(Kw kw) {
  if (accept_kw(kw)) return;
  if (kw == Kw::In) fail_expected("'in'");
  fail_here();
}

Identifier Parser::identifier(const PTok& t) {
  std::string_view s = text_of(t);
  // `normal` is local, so a changed spelling has to move to the arena before the view leaves this
  // block. The range still covers the source spelling.
  if (t.marked) [[unlikely]] {
    std::string normal = normalize_identifier(s);
    if (normal != s) s = arena_.copy_text(normal);
  }
  return Identifier{s, t.range};
}

Identifier Parser::expect_name() {
  if (!at_name()) fail_here();
  return identifier(toks_[pos_++]);
}

// After a block the tokens just consumed are line breaks and dedents, which would stretch a
// definition past its last statement. This steps back over them, and gives 0 if nothing else was
// read.
uint32_t Parser::last_end() const {
  for (size_t i = pos_; i > 0; --i) {
    TokenKind k = toks_[i - 1].kind;
    if (k != TokenKind::Newline && k != TokenKind::Indent && k != TokenKind::Dedent) return toks_[i - 1].range.end;
  }
  return 0;
}

uint32_t Parser::line_of(uint32_t offset) const { return line_at(text_, offset); }

void Parser::fail(std::string message, TextRange range) {
  // At the end of the text CPython reports the last line that has content,
  // not the empty line after the final line break.
  if (range.start >= text_.size() && !text_.empty()) {
    uint32_t end = static_cast<uint32_t>(text_.size());
    uint32_t at = end - 1;
    // For "x =\r\n", five bytes long, `at` goes from 4 to 3, so the error lands at the start of
    // the line break and not in the middle of the pair.
    if (text_[at] == '\n' && at > 0 && text_[at - 1] == '\r') --at;
    // Never inside a character: step back over UTF-8 continuation bytes.
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    range = {at, at};
  }
  throw ParseFailure{SyntaxError{std::move(message), range}};
}

void Parser::fail_here(std::string message) {
  const PTok& t = tok();
  if (t.kind == TokenKind::Indent) fail("unexpected indent", t.range);
  if (t.kind == TokenKind::Dedent) fail("unindent does not match any outer indentation level", t.range);
  fail(std::move(message), t.range);
}

void Parser::fail_expected(std::string_view what) {
  // CPython names the missing token only where the previous one ends a line's
  // content; elsewhere the message is the generic one.
  const PTok& t = tok();
  if (t.kind == TokenKind::Newline || t.kind == TokenKind::EndMarker) {
    // The range is empty and sits right behind the previous token. When type_alias finds a line
    // break after `type X` at the start of the text, "expected '='" is placed at offset 6.
    fail(fmt::format("expected {}", what), pos_ > 0 ? TextRange{prev().range.end, prev().range.end} : t.range);
  }
  fail_here(fmt::format("expected {}", what));
}

void Parser::fail_indent(std::string_view what, uint32_t header_start) {
  fail(fmt::format("expected an indented block after {} on line {}", what, line_of(header_start)), tok().range);
}

// Supplies the noun for the messages of set_context and named_expression. Names, attributes and
// subscripts are legal for set_context, so their words serve the other: `a.b := 1` gives "cannot
// use assignment expressions with attribute".
std::string_view Parser::describe(const Expr* e) {
  switch (e->kind) {
    case NodeKind::Lambda: return "lambda";
    case NodeKind::Call: return "function call";
    case NodeKind::BoolOp:
    case NodeKind::BinOp:
    case NodeKind::UnaryOp: return "expression";
    case NodeKind::GeneratorExp: return "generator expression";
    case NodeKind::Yield:
    case NodeKind::YieldFrom: return "yield expression";
    case NodeKind::Await: return "await expression";
    case NodeKind::ListComp: return "list comprehension";
    case NodeKind::SetComp: return "set comprehension";
    case NodeKind::DictComp: return "dict comprehension";
    case NodeKind::Dict: return "dict literal";
    case NodeKind::Set: return "set display";
    case NodeKind::JoinedStr:
    case NodeKind::FormattedValue: return "f-string expression";
    case NodeKind::TemplateStr:
    case NodeKind::Interpolation: return "t-string expression";
    case NodeKind::Compare: return "comparison";
    case NodeKind::IfExp: return "conditional expression";
    case NodeKind::NamedExpr: return "named expression";
    case NodeKind::Slice: return "slice";
    case NodeKind::Tuple: return "tuple";
    case NodeKind::List: return "list";
    case NodeKind::Starred: return "starred";
    case NodeKind::Attribute: return "attribute";
    case NodeKind::Subscript: return "subscript";
    case NodeKind::Name: return "name";
    case NodeKind::Constant: {
      switch (cast<Constant>(e)->value.kind) {
        case ConstantKind::None: return "None";
        case ConstantKind::True: return "True";
        case ConstantKind::False: return "False";
        case ConstantKind::Ellipsis: return "ellipsis";
        default: return "literal";
      }
    }
    default: return "expression";
  }
}

// Brackets open at toks_[index] (an opening one counts itself). Only error
// messages ask, so it is counted from the start rather than kept per token.
int32_t Parser::level_at(size_t index) const {
  int32_t level = 0;
  for (size_t i = 0; i <= index && i < toks_.size(); ++i) {
    const PTok& t = toks_[i];
    if (t.kind != TokenKind::Op) continue;
    if (t.op == Op::LPar || t.op == Op::LSqb || t.op == Op::LBrace) {
      ++level;
    } else if ((t.op == Op::RPar || t.op == Op::RSqb || t.op == Op::RBrace) && level > 0) {
      // A stray closer leaves the level at 0 rather than -1, so the open bracket in `) (a` still
      // counts as 1.
      --level;
    }
  }
  return level;
}

// Callers run this when a bracketed list doesn't end where it should, and follow it with
// fail_here(): it either throws the comma message or returns with pos_ unchanged. The cheap token
// tests come before the trial parse.
void Parser::missing_comma(const Expr* last) {
  if (last == nullptr) return;
  const PTok& t = tok();
  if (level_at(std::min(pos_, toks_.size() - 1)) == 0) return;
  bool next_starts = false;
  switch (t.kind) {
    case TokenKind::Name:
      next_starts = t.kw == Kw::None || t.kw == Kw::True_ || t.kw == Kw::False_ || t.kw == Kw::None_ ||
                    t.kw == Kw::Not || t.kw == Kw::Lambda || t.kw == Kw::Await || t.kw >= Kw::Match;
      break;
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart: next_starts = true; break;
    // `(`, `[`, `-` and similar are left out, since after an operand they continue it as a call, a
    // subscript or a subtraction.
    case TokenKind::Op: next_starts = t.op == Op::LBrace || t.op == Op::Ellipsis; break;
    default: break;
  }
  if (!next_starts) return;
  // Walks down to the rightmost operand, so that for `(a if b else c d)` the reported range starts
  // at `c` and not at `a`.
  for (;;) {
    if (auto* i = dyn_cast<IfExp>(last)) {
      last = i->orelse;
    } else if (auto* l = dyn_cast<Lambda>(last)) {
      last = l->body;
    } else if (auto* n = dyn_cast<NamedExpr>(last)) {
      last = n->value;
    } else {
      break;
    }
  }
  if (last->kind == NodeKind::Starred) return;
  // Not after a soft keyword or a name followed by a string (print "x").
  auto first = std::lower_bound(toks_.begin(), toks_.end(), last->range.start,
                                [](const PTok& p, uint32_t o) { return p.range.start < o; });
  if (first == toks_.end()) return;
  if (first->kind == TokenKind::Name && first->kw >= Kw::Match) return;
  if (first->kind == TokenKind::Name && first + 1 != toks_.end() && (first + 1)->kind == TokenKind::String) return;
  if (auto* n = dyn_cast<Name>(last); n && (n->id == "print" || n->id == "exec")) return;
  // Only when what follows is itself an expression.
  size_t saved = pos_;
  bool follows = true;
  // The tree is thrown away; what counts is whether parsing succeeds. Hitting a stored tokenizer
  // error also throws ParseFailure and so counts as no expression. pos_ goes back afterwards, so
  // the caller's own error points at the token that didn't fit.
  try {
    expression();
  } catch (ParseFailure&) {
    follows = false;
  }
  pos_ = saved;
  if (follows) fail("invalid syntax. Perhaps you forgot a comma?", {last->range.start, t.range.end});
}

// Gives a target and its parts the context, or fails as CPython does for
// what cannot be assigned to or deleted.
void Parser::set_context(Expr* e, ExprContext ctx, std::string_view verb) {
  // Targets are first parsed as ordinary expressions and then marked here in place. Tuples, lists
  // and starred items pass the context down, so `a, (b, c)` marks three names and both tuples.
  switch (e->kind) {
    case NodeKind::Name: static_cast<Name*>(e)->ctx = ctx; return;
    case NodeKind::Attribute: static_cast<Attribute*>(e)->ctx = ctx; return;
    case NodeKind::Subscript: static_cast<Subscript*>(e)->ctx = ctx; return;
    case NodeKind::Starred: {
      auto* s = static_cast<Starred*>(e);
      if (ctx == ExprContext::Del) fail("cannot delete starred", e->range);
      s->ctx = ctx;
      set_context(s->value, ctx, verb);
      return;
    }
    case NodeKind::Tuple: {
      auto* t = static_cast<Tuple*>(e);
      t->ctx = ctx;
      for (Expr* x : t->elts) set_context(x, ctx, verb);
      return;
    }
    case NodeKind::List: {
      auto* t = static_cast<ListExpr*>(e);
      t->ctx = ctx;
      for (Expr* x : t->elts) set_context(x, ctx, verb);
      return;
    }
    default: fail(fmt::format("cannot {} {}", verb, describe(e)), e->range);
  }
}

List<Stmt> Parser::parse_file() {
  Scratch<Stmt*> body(*this);
  while (!at_kind(TokenKind::EndMarker)) {
    if (at_kind(TokenKind::Indent)) fail("unexpected indent", tok().range);
    statement(body);
  }
  return list(body);
}

// Leading line breaks and an indent are skipped, so the expression may start with spaces; the
// matching dedent comes up after it. What remains must be the end marker, which makes `a b` fail
// at `b`.
Expr* Parser::parse_eval() {
  while (at_kind(TokenKind::Newline) || at_kind(TokenKind::Indent)) ++pos_;
  Expr* e = star_expressions();
  while (at_kind(TokenKind::Newline) || at_kind(TokenKind::Dedent)) ++pos_;
  if (!at_kind(TokenKind::EndMarker)) fail_here();
  return e;
}

uint32_t line_at(std::string_view text, uint32_t offset) {
  uint32_t line = 1;
  for (uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
    }
  }
  return line;
}

// CPython tokenizes the rest of the file after a parser error, and a
// tokenizer error found there wins; a bracket left open at the end wins only
// over an error on a later line than the bracket's.
SyntaxError prefer_token_error(std::string_view text, SyntaxError parser_error,
                               const std::optional<SyntaxError>& token_error) {
  // When the parser ran out of tokens, past_end threw the tokenizer error itself, so both errors
  // are equal and there is nothing to choose.
  if (!token_error || (parser_error.message == token_error->message && parser_error.range == token_error->range)) {
    return parser_error;
  }
  // An unexpected indent is reported without looking further, and these
  // tokenizer errors are only noticed when the parser asks for their token.
  if (parser_error.message == "unexpected indent") return parser_error;
  // The comparison is by exact message text, so a message reworded in the tokenizer has to be
  // changed here too.
  for (std::string_view late :
       {"unindent does not match any outer indentation level", "unexpected character after line continuation character",
        "inconsistent use of tabs and spaces in indentation", "too many levels of indentation"}) {
    if (token_error->message == late) return parser_error;
  }
  if (token_error->message.ends_with("was never closed")) {
    if (line_at(text, parser_error.range.start) > line_at(text, token_error->range.start)) return *token_error;
    return parser_error;
  }
  return *token_error;
}

}  // namespace detail

std::expected<ParsedModule, SyntaxError> parse_module(std::string_view text) {
  return parse_module(text, Grammar::Python314);
}

namespace {

// Tokenizes and parses `text` with `parse` (Parser::parse_file or parse_eval):
// a Parsed that owns the arena and the tokens, or the error to report.
template <class Parsed, auto parse>
std::expected<Parsed, SyntaxError> parse_text(std::string_view text, bool python313, bool comments_only = false) {
  Parsed parsed;
  // Names and plain integers in the tree are views into this text, so the caller's buffer has to
  // outlive the result.
  parsed.text = text;
  // Nodes live in the arena on the heap, so their addresses hold when `parsed` is moved out.
  parsed.arena = std::make_unique<Arena>();
  detail::Lexer lexer(text);
  lexer.keep_significant();
  if (comments_only) lexer.keep_comments_only();
  TokenizeResult tokens = lexer.run();
  try {
    // The parser borrows the token vector rather than copying it, which is why the vector is moved
    // into the result after the parser is gone.
    detail::Parser parser(text, tokens.tokens, lexer.significant(), tokens.error, *parsed.arena, python313);
    parsed.body = (parser.*parse)();
  } catch (detail::ParseFailure& failure) {
    return std::unexpected(detail::prefer_token_error(text, std::move(failure.error), tokens.error));
  }
  parsed.tokens = std::move(tokens.tokens);
  return parsed;
}

}  // namespace

std::expected<ParsedModule, SyntaxError> parse_module(std::string_view text, Grammar grammar) {
  return parse_text<ParsedModule, &detail::Parser::parse_file>(text, grammar == Grammar::Python313);
}

// The last flag cuts the kept token list down to comments. text_without_comments still works, as
// it looks for nothing but comments in that list; the grammar itself reads the separate
// significant tokens.
std::expected<ParsedModule, SyntaxError> parse_module_tree(std::string_view text) {
  return parse_text<ParsedModule, &detail::Parser::parse_file>(text, false, true);
}

std::expected<ParsedExpression, SyntaxError> parse_expression(std::string_view text) {
  return parse_text<ParsedExpression, &detail::Parser::parse_eval>(text, false);
}

}  // namespace brevant::python
