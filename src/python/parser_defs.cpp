// Definitions: def, class, decorators, type parameters and type aliases.
#include "python/parser_impl.h"

namespace brevant::python::detail {

// The current token must be `type`, which is skipped without a check. Nodes take their end from
// the parser's position, so the name node is made right after its token and the alias after its
// value.
Stmt* Parser::type_alias() {
  size_t start = mark();
  ++pos_;
  size_t nstart = mark();
  Identifier id = expect_name();
  auto* name = node<Name>(nstart);
  name->id = id.text;
  name->ctx = ExprContext::Store;
  List<TypeParam> params;
  if (at_op(Op::LSqb)) params = type_params();
  expect_op(Op::Equal);
  Expr* value = expression();
  auto* s = node<TypeAlias>(start);
  s->name = name;
  s->type_params = params;
  s->value = value;
  return s;
}

Stmt* Parser::decorated() {
  Scratch<Expr*> scratch(*this);
  while (accept_op(Op::At)) {
    scratch.push_back(named_expression());
    if (!at_kind(TokenKind::Newline)) fail_here();
    ++pos_;
  }
  List<Expr> decorators = list(scratch);
  // Marked after the decorators, so the definition's range starts at `def`, `async` or `class` and
  // not at the first `@`.
  size_t start = mark();
  if (at_kw(Kw::Def)) return function_def(start, decorators, false);
  if (at_kw(Kw::Async) && at_kw(Kw::Def, 1)) {
    ++pos_;
    return function_def(start, decorators, true);
  }
  if (at_kw(Kw::Class)) return class_def(start, decorators);
  fail_here();
}

List<TypeParam> Parser::type_params() {
  ++pos_;  // [
  std::vector<TypeParam*> params;
  if (at_op(Op::RSqb)) fail("Type parameter list cannot be empty", tok().range);
  for (;;) {
    size_t start = mark();
    if (accept_op(Op::Star)) {
      Identifier name = expect_name();
      if (at_op(Op::Colon)) fail("cannot use bound with TypeVarTuple", tok().range);
      // The default of a `*Ts` parameter may itself be unpacked, as in `*Ts = *tuple[int, str]`;
      // the other two kinds take a plain expression.
      Expr* def = accept_op(Op::Equal) ? star_expression() : nullptr;
      auto* p = node<TypeVarTuple>(start);
      p->name = name;
      p->default_value = def;
      params.push_back(p);
    } else if (accept_op(Op::DoubleStar)) {
      Identifier name = expect_name();
      if (at_op(Op::Colon)) fail("cannot use bound with ParamSpec", tok().range);
      Expr* def = accept_op(Op::Equal) ? expression() : nullptr;
      auto* p = node<ParamSpec>(start);
      p->name = name;
      p->default_value = def;
      params.push_back(p);
    } else {
      Identifier name = expect_name();
      Expr* bound = accept_op(Op::Colon) ? expression() : nullptr;
      Expr* def = accept_op(Op::Equal) ? expression() : nullptr;
      auto* p = node<TypeVar>(start);
      p->name = name;
      p->bound = bound;
      p->default_value = def;
      params.push_back(p);
    }
    if (!accept_op(Op::Comma)) break;
    // Lets a trailing comma stand, as in `[T,]`.
    if (at_op(Op::RSqb)) break;
  }
  if (!accept_op(Op::RSqb)) fail_here();
  return list(params);
}

// Expects the current token to be `def`; for an async function `start` is the `async` before it,
// so the node covers both.
Stmt* Parser::function_def(size_t start, List<Expr> decorators, bool is_async) {
  uint32_t header = tok().range.start;
  ++pos_;  // def
  Identifier name = expect_name();
  List<TypeParam> params;
  if (at_op(Op::LSqb)) params = type_params();
  expect_op(Op::LPar);
  Arguments* args = parameters(Op::RPar, true);
  if (!accept_op(Op::RPar)) fail_here();
  Expr* returns = accept_op(Op::Arrow) ? expression() : nullptr;
  // The body is parsed between two readings of this counter. If it is 2 before and 2 after, no
  // nonlocal statement was counted inside, nested functions included; 3 after clears the flag.
  const size_t nonlocals_before = nonlocal_statements_;
  List<Stmt> body = block("function definition", header);
  // Uses last_end() so that the line breaks and dedents that close the body stay outside the
  // range.
  auto* s = node_at<FunctionDef>({toks_[start].range.start, last_end()});
  s->name = name;
  s->args = args;
  s->body = body;
  s->decorator_list = decorators;
  s->returns = returns;
  s->type_params = params;
  s->is_async = is_async;
  s->no_nonlocal_inside = nonlocal_statements_ == nonlocals_before;
  return s;
}

Stmt* Parser::class_def(size_t start, List<Expr> decorators) {
  uint32_t header = tok().range.start;
  ++pos_;  // class
  Identifier name = expect_name();
  List<TypeParam> params;
  if (at_op(Op::LSqb)) params = type_params();
  Scratch<Expr*> bases(*this);
  Scratch<Keyword*> keywords(*this);
  if (accept_op(Op::LPar)) {
    call_arguments(bases, keywords, Op::RPar);
    if (!accept_op(Op::RPar)) fail_here();
    // An unparenthesized generator is legal as the sole argument of a call, but `class C(x for x
    // in y)` isn't valid Python, so it is sorted out after the shared argument parsing.
    for (const Expr* base : bases) {
      if (auto* g = dyn_cast<GeneratorExp>(base); g && !g->parenthesized) fail("invalid syntax", g->range);
    }
  }
  const size_t nonlocals_before = nonlocal_statements_;
  List<Stmt> body = block("class definition", header);
  auto* s = node_at<ClassDef>({toks_[start].range.start, last_end()});
  s->name = name;
  s->bases = list(bases);
  s->keywords = list(keywords);
  s->body = body;
  s->decorator_list = decorators;
  s->type_params = params;
  s->no_nonlocal_inside = nonlocal_statements_ == nonlocals_before;
  return s;
}

}  // namespace brevant::python::detail
