// Displays: parenthesized forms, lists, sets, dicts and their comprehensions.
#include "python/parser_impl.h"

namespace brevant::python::detail {

// The brackets of `(a)` leave no node: the inner expression is returned as it is. `()` and `(a,)`
// become tuples with `parenthesized` set, which tells them from the bare `a, b` of
// star_expressions.
Expr* Parser::paren_atom() {
  size_t start = mark();
  ++pos_;  // (
  if (accept_op(Op::RPar)) {
    auto* t = node<Tuple>(start);
    t->parenthesized = true;
    return t;
  }
  if (at_kw(Kw::Yield)) {
    Expr* e = yield_expression();
    if (!accept_op(Op::RPar)) fail_here();
    return e;
  }
  // A star is accepted first and judged by what follows: `(*a, b)` is a tuple, while `(*a)` and
  // `(*a for a in b)` fail further down.
  Expr* first = star_named_expression();
  if (at_comprehension()) {
    if (first->kind == NodeKind::Starred) fail("iterable unpacking cannot be used in comprehension", first->range);
    List<Comprehension> gens = comprehension_clauses();
    if (!accept_op(Op::RPar)) fail_here();
    auto* g = node<GeneratorExp>(start);
    g->elt = first;
    g->generators = gens;
    return g;
  }
  if (at_op(Op::Comma)) {
    Scratch<Expr*> elts(*this, first);
    while (accept_op(Op::Comma)) {
      if (at_op(Op::RPar)) break;
      elts.push_back(star_named_expression());
    }
    if (!accept_op(Op::RPar)) {
      missing_comma(elts.back());
      fail_here();
    }
    auto* t = node<Tuple>(start);
    t->elts = list(elts);
    t->parenthesized = true;
    return t;
  }
  if (!accept_op(Op::RPar)) {
    missing_comma(first);
    fail_here();
  }
  if (first->kind == NodeKind::Starred) fail("cannot use starred expression here", first->range);
  return first;
}

// Takes the same steps as paren_atom, except that one item without a comma is already a list and
// `[*a]` is allowed.
Expr* Parser::list_atom() {
  size_t start = mark();
  ++pos_;  // [
  if (accept_op(Op::RSqb)) return node<ListExpr>(start);
  Expr* first = star_named_expression();
  if (at_comprehension()) {
    if (first->kind == NodeKind::Starred) fail("iterable unpacking cannot be used in comprehension", first->range);
    List<Comprehension> gens = comprehension_clauses();
    if (!accept_op(Op::RSqb)) fail_here();
    auto* c = node<ListComp>(start);
    c->elt = first;
    c->generators = gens;
    return c;
  }
  Scratch<Expr*> elts(*this, first);
  while (accept_op(Op::Comma)) {
    if (at_op(Op::RSqb)) break;
    elts.push_back(star_named_expression());
  }
  if (!accept_op(Op::RSqb)) {
    missing_comma(elts.back());
    fail_here();
  }
  auto* l = node<ListExpr>(start);
  l->elts = list(elts);
  return l;
}

// Set or dict is decided by the token after the first item: a colon makes a dict, anything else is
// read as a set. `{}` and a leading `**` are dicts without that test.
Expr* Parser::brace_atom() {
  size_t start = mark();
  ++pos_;  // {
  if (accept_op(Op::RBrace)) return node<Dict>(start);
  Scratch<Expr*> keys(*this);
  Scratch<Expr*> values(*this);
  if (accept_op(Op::DoubleStar)) {
    // A null key stands for `**`, which keeps both lists the same length: `{**a, 'b': 1}` has the
    // keys null and 'b' and the values a and 1.
    keys.push_back(nullptr);
    values.push_back(bitwise_or());
  } else {
    // Has to be recorded before the item is parsed, as its tokens are consumed then. `{a := 1}` is
    // a set, `{(a := 1): 2}` a dict, and `{a := 1: 2}` an error.
    bool bare_walrus = at_name() && at_op(Op::ColonEqual, 1);
    Expr* first = star_named_expression();
    if (bare_walrus && at_op(Op::Colon)) fail_here();  // a key must be parenthesized to assign
    if (!at_op(Op::Colon)) {
      // a set
      if (at_comprehension()) {
        if (first->kind == NodeKind::Starred) fail("iterable unpacking cannot be used in comprehension", first->range);
        List<Comprehension> gens = comprehension_clauses();
        if (!accept_op(Op::RBrace)) fail_here();
        auto* c = node<SetComp>(start);
        c->elt = first;
        c->generators = gens;
        return c;
      }
      Scratch<Expr*> elts(*this, first);
      while (accept_op(Op::Comma)) {
        if (at_op(Op::RBrace)) break;
        elts.push_back(star_named_expression());
      }
      if (!accept_op(Op::RBrace)) {
        missing_comma(elts.back());
        fail_here();
      }
      auto* s = node<Set>(start);
      s->elts = list(elts);
      return s;
    }
    if (first->kind == NodeKind::Starred) fail("cannot use a starred expression in a dictionary key", first->range);
    ++pos_;  // :
    Expr* value = expression();
    if (at_comprehension()) {
      List<Comprehension> gens = comprehension_clauses();
      if (!accept_op(Op::RBrace)) fail_here();
      auto* c = node<DictComp>(start);
      c->key = first;
      c->value = value;
      c->generators = gens;
      return c;
    }
    keys.push_back(first);
    values.push_back(value);
  }
  while (accept_op(Op::Comma)) {
    if (at_op(Op::RBrace)) break;
    if (accept_op(Op::DoubleStar)) {
      keys.push_back(nullptr);
      values.push_back(bitwise_or());
      continue;
    }
    // By now it is known to be a dict, so a key is a plain expression and `{1: 2, 3}` fails at the
    // brace for want of a colon.
    keys.push_back(expression());
    if (!accept_op(Op::Colon)) fail_expected("':'");
    values.push_back(expression());
  }
  if (!accept_op(Op::RBrace)) {
    missing_comma(values.back());
    fail_here();
  }
  auto* d = node<Dict>(start);
  d->keys = list(keys);
  d->values = list(values);
  return d;
}

List<Comprehension> Parser::comprehension_clauses() {
  Scratch<Comprehension*> gens(*this);
  while (at_comprehension()) {
    size_t start = mark();
    bool is_async = accept_kw(Kw::Async);
    ++pos_;  // for
    // star_targets stops below the comparison level, so the `in` is left for this method and isn't
    // read as an operator.
    Expr* target = star_targets();
    expect_kw(Kw::In);
    // Not expression(): in `[x for x in a if b]` that would take `a if b` as the start of a
    // conditional expression and demand an `else`. The filters use disjunction() for the same
    // reason, so `if a if b` gives two.
    Expr* iter = disjunction();
    Scratch<Expr*> ifs(*this);
    while (accept_kw(Kw::If)) ifs.push_back(disjunction());
    auto* c = node<Comprehension>(start);
    c->target = target;
    c->iter = iter;
    c->ifs = list(ifs);
    c->is_async = is_async;
    gens.push_back(c);
  }
  return list(gens);
}

}  // namespace brevant::python::detail
