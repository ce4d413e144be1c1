// Patterns of match statements.
#include <fmt/format.h>

#include "python/parser_impl.h"

namespace brevant::python::detail {

namespace {
// Turns the tokens of a case clause into Pattern nodes by recursive descent, moving the shared
// pos_ forward as it goes. Control passes from patterns (an open sequence) through pattern (a star
// or an "as" binding) and or_pattern to closed_pattern, which picks a form from its first token;
// brackets, mappings and classes call pattern again for their contents. A star pattern may come
// back from pattern anywhere, so callers that hold a lone, comma-less one reject it with the
// helper below. A node's range ends at the last token consumed, so nodes are made only after their
// closing token has been read.
bool is_star_pattern(const Pattern* p) { return p->kind == NodeKind::MatchStar; }
}  // namespace

// Serves "as" targets and the "**" rest of a mapping, where a name must really bind; "_" is the
// wildcard and binds nothing.
Identifier Parser::capture_name() {
  if (at_kw(Kw::Underscore)) fail("cannot use '_' as a target", tok().range);
  return expect_name();
}

Pattern* Parser::patterns() {
  size_t start = mark();
  Pattern* first = pattern();
  // The comma makes the sequence, not the number of items: "case x:" yields x itself, while "case
  // x,:" yields a MatchSequence of one.
  if (!at_op(Op::Comma)) {
    if (is_star_pattern(first)) fail("invalid syntax", first->range);
    return first;
  }
  std::vector<Pattern*> items{first};
  while (accept_op(Op::Comma)) {
    // A trailing comma is legal, so the clause's ":" or its "if" guard ends the list here instead
    // of starting another item.
    if (at_op(Op::Colon) || at_kw(Kw::If)) break;
    items.push_back(pattern());
  }
  auto* s = node<MatchSequence>(start);
  s->patterns = list(items);
  return s;
}

// pattern, or a star pattern where a sequence allows one.
Pattern* Parser::pattern() {
  size_t start = mark();
  if (accept_op(Op::Star)) {
    std::optional<Identifier> name;
    // "*_" leaves the name unset, which is how a star that binds nothing is told from "*rest".
    if (!accept_kw(Kw::Underscore)) name = expect_name();
    auto* s = node<MatchStar>(start);
    s->name = name;
    return s;
  }
  Pattern* p = or_pattern();
  if (!accept_kw(Kw::As)) return p;
  Identifier name = capture_name();
  auto* a = node<MatchAs>(start);
  a->pattern = p;
  a->name = name;
  return a;
}

// Alternatives are gathered flat, so "1 | 2 | 3" is one MatchOr of three. Since "as" is read by
// the caller, "1 | 2 as x" binds x to the whole MatchOr.
Pattern* Parser::or_pattern() {
  size_t start = mark();
  Pattern* first = closed_pattern();
  if (!at_op(Op::VBar)) return first;
  std::vector<Pattern*> items{first};
  while (accept_op(Op::VBar)) items.push_back(closed_pattern());
  auto* o = node<MatchOr>(start);
  o->patterns = list(items);
  return o;
}

Expr* Parser::signed_number() {
  size_t start = mark();
  bool negative = accept_op(Op::Minus);
  if (!at_kind(TokenKind::Number)) fail_here();
  const PTok& t = tok();
  ++pos_;
  Expr* value = number(t);
  if (negative) {
    auto* u = node<UnaryOp>(start);
    u->op = UnaryOperator::USub;
    u->operand = value;
    value = u;
  }
  // The operator is taken only when a number follows it; otherwise it stays unread for the caller
  // to deal with.
  if ((at_op(Op::Plus) || at_op(Op::Minus)) && at_kind(TokenKind::Number, 1)) {
    // The left part must be real and the right part imaginary: "-1+2j" becomes BinOp(UnaryOp(1),
    // Add, 2j), while "1j+2j" fails here and "1+2" fails below. A negated left part is a UnaryOp,
    // so the constant is looked up one level down.
    if (cast<Constant>(negative ? cast<UnaryOp>(value)->operand : value)->value.kind == ConstantKind::Complex) {
      fail("real number required in complex literal", value->range);
    }
    Operator op = at_op(Op::Plus) ? Operator::Add : Operator::Sub;
    ++pos_;
    const PTok& imag = tok();
    ++pos_;
    Expr* right = number(imag);
    if (cast<Constant>(right)->value.kind != ConstantKind::Complex) {
      fail("imaginary number required in complex literal", right->range);
    }
    auto* b = node<BinOp>(start);
    b->left = value;
    b->op = op;
    b->right = right;
    value = b;
  }
  return value;
}

// A literal or a dotted name, as a mapping key or a value pattern.
Expr* Parser::value_pattern_expr() {
  const PTok& t = tok();
  size_t start = mark();
  if (t.kind == TokenKind::Number || (t.kind == TokenKind::Op && t.op == Op::Minus)) return signed_number();
  if (t.kind == TokenKind::String || t.kind == TokenKind::FStringStart || t.kind == TokenKind::TStringStart) {
    return strings();  // an f-string is left for the compiler to refuse, as CPython does
  }
  // Reached for mapping keys only, because closed_pattern turns these three words into
  // MatchSingleton before it would call this method.
  if (t.kind == TokenKind::Name && (t.kw == Kw::None_ || t.kw == Kw::True_ || t.kw == Kw::False_)) return atom();
  if (!at_name()) fail_here();
  Identifier first = expect_name();
  return name_or_attr(first, start);
}

// The name `first`, read from token `start`, and the `.attr` parts after it:
// a Name, or the Attribute chain on it.
Expr* Parser::name_or_attr(Identifier first, size_t start) {
  // The first name must already be consumed, or this range would be empty. The chain nests to the
  // left, with each node starting at the same token: "a.b.c" is Attribute(Attribute(a, b), c).
  auto* n = node<Name>(start);
  n->id = first.text;
  Expr* e = n;
  while (accept_op(Op::Dot)) {
    Identifier attr = expect_name();
    auto* a = node<Attribute>(start);
    a->value = e;
    a->attr = attr;
    e = a;
  }
  return e;
}

Pattern* Parser::closed_pattern() {
  // Every nested pattern comes back through this method, so a single guard here counts the levels
  // for all the bracketed forms.
  DepthGuard guard(*this);
  const PTok& t = tok();
  size_t start = mark();
  if (t.kind == TokenKind::Number || (t.kind == TokenKind::Op && t.op == Op::Minus) || t.kind == TokenKind::String ||
      t.kind == TokenKind::FStringStart || t.kind == TokenKind::TStringStart) {
    Expr* value = value_pattern_expr();
    auto* v = node_at<MatchValue>(value->range);
    v->value = value;
    return v;
  }
  if (t.kind == TokenKind::Name && (t.kw == Kw::None_ || t.kw == Kw::True_ || t.kw == Kw::False_)) {
    ++pos_;
    auto* s = node<MatchSingleton>(start);
    s->value = t.kw == Kw::None_ ? ConstantKind::None : t.kw == Kw::True_ ? ConstantKind::True : ConstantKind::False;
    return s;
  }
  if (t.kind == TokenKind::Op) {
    switch (t.op) {
      case Op::LPar: {
        ++pos_;
        if (accept_op(Op::RPar)) return node<MatchSequence>(start);
        Pattern* first = pattern();
        // Without a comma the parentheses only group: "(x)" returns x with a range that leaves
        // them out, whereas "(x,)" is a MatchSequence of one and "(*x)" is an error.
        if (!at_op(Op::Comma)) {
          if (!accept_op(Op::RPar)) fail_here();
          if (is_star_pattern(first)) fail("invalid syntax", first->range);
          return first;
        }
        std::vector<Pattern*> items{first};
        while (accept_op(Op::Comma)) {
          if (at_op(Op::RPar)) break;
          items.push_back(pattern());
        }
        if (!accept_op(Op::RPar)) fail_here();
        auto* s = node<MatchSequence>(start);
        s->patterns = list(items);
        return s;
      }
      case Op::LSqb: return sequence_pattern(Op::RSqb);
      case Op::LBrace: return mapping_pattern();
      default: fail_here();
    }
  }
  if (!at_name()) fail_here();
  bool wildcard = t.kw == Kw::Underscore;
  Identifier first = identifier(t);
  ++pos_;
  // A bare name captures and a dotted one is compared by value, so the token after the name
  // decides. "_" becomes a MatchAs with neither pattern nor name.
  if (!at_op(Op::Dot) && !at_op(Op::LPar)) {
    // class_pattern consumes "name =" before it calls pattern, so an "=" after a name at this
    // point is misplaced.
    if (at_op(Op::Equal)) fail_here();
    auto* a = node<MatchAs>(start);
    if (!wildcard) a->name = first;
    return a;
  }
  Expr* e = name_or_attr(first, start);
  if (at_op(Op::LPar)) return class_pattern(e, start);
  auto* v = node_at<MatchValue>(e->range);
  v->value = e;
  return v;
}

// Unlike parentheses, these brackets make a sequence even around one item without a comma. The
// loop tests for the closing token first, which admits both "[]" and a trailing comma.
Pattern* Parser::sequence_pattern(Op close) {
  size_t start = mark();
  ++pos_;  // [
  std::vector<Pattern*> items;
  while (!at_op(close)) {
    items.push_back(pattern());
    if (!accept_op(Op::Comma)) break;
  }
  if (!accept_op(close)) fail_here();
  auto* s = node<MatchSequence>(start);
  s->patterns = list(items);
  return s;
}

Pattern* Parser::mapping_pattern() {
  size_t start = mark();
  ++pos_;  // {
  std::vector<Expr*> keys;
  std::vector<Pattern*> values;
  std::optional<Identifier> rest;
  while (!at_op(Op::RBrace)) {
    if (accept_op(Op::DoubleStar)) {
      rest = capture_name();
      accept_op(Op::Comma);
      // Leaving the loop makes "**rest" the last entry: after an optional comma only "}" is
      // accepted, so "{**rest, 'a': x}" fails.
      break;
    }
    Expr* key = value_pattern_expr();
    // A key has to be a literal or a dotted name such as "a.b"; a lone name is refused.
    if (key->kind == NodeKind::Name) fail_here();
    if (!accept_op(Op::Colon)) fail_expected("':'");
    // keys and values grow together, so equal indexes in the finished node belong to one entry.
    keys.push_back(key);
    values.push_back(pattern());
    if (!accept_op(Op::Comma)) break;
  }
  if (!accept_op(Op::RBrace)) fail_here();
  auto* m = node<MatchMapping>(start);
  m->keys = list(keys);
  m->patterns = list(values);
  m->rest = rest;
  return m;
}

// Expects the class name to be consumed already and start to be its first token, so that the range
// covers the name as well as the parentheses.
Pattern* Parser::class_pattern(Expr* cls, size_t start) {
  ++pos_;  // (
  std::vector<Pattern*> positional;
  std::vector<Identifier> names;
  std::vector<Pattern*> keyword_patterns;
  while (!at_op(Op::RPar)) {
    // Two tokens are needed to tell "y=2" from a positional capture "y". "Point(1, y=2)" gives one
    // positional pattern, plus y and 2 at the same index of the two keyword lists.
    if (at_name() && at_op(Op::Equal, 1)) {
      names.push_back(expect_name());
      ++pos_;
      keyword_patterns.push_back(pattern());
    } else {
      // Parsed before the order check so that the error can span the whole misplaced pattern.
      Pattern* p = pattern();
      if (!names.empty()) fail("positional patterns follow keyword patterns", p->range);
      positional.push_back(p);
    }
    if (!accept_op(Op::Comma)) break;
  }
  if (!accept_op(Op::RPar)) fail_here();
  auto* c = node<MatchClass>(start);
  c->cls = cls;
  c->patterns = list(positional);
  c->kwd_attrs = arena_.copy_span<Identifier>(std::span<const Identifier>(names));
  c->kwd_patterns = list(keyword_patterns);
  return c;
}

}  // namespace brevant::python::detail
