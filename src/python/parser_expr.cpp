// Expressions: operators by precedence, atoms, slices, lambdas and targets.
#include <optional>

#include <fmt/format.h>

#include "python/literals.h"
#include "python/parser_impl.h"

namespace brevant::python::detail {

// Looks at a token without consuming it, which tells a trailing comma from a further item and a
// bare `yield` from one with a value. The star counts because starred items may follow there;
// keywords such as `in`, `if` or `for` don't start an expression.
bool Parser::starts_expression(size_t ahead) {
  const PTok& t = tok(ahead);
  switch (t.kind) {
    case TokenKind::Name:
      switch (t.kw) {
        case Kw::None:
        case Kw::False_:
        case Kw::None_:
        case Kw::True_:
        case Kw::Not:
        case Kw::Lambda:
        case Kw::Await:
        case Kw::Match:
        case Kw::Case:
        case Kw::Type:
        case Kw::Underscore: return true;
        default: return false;
      }
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart: return true;
    case TokenKind::Op:
      switch (t.op) {
        case Op::LPar:
        case Op::LSqb:
        case Op::LBrace:
        case Op::Minus:
        case Op::Plus:
        case Op::Tilde:
        case Op::Star:
        case Op::Ellipsis: return true;
        default: return false;
      }
    default: return false;
  }
}

Expr* Parser::star_expressions() {
  size_t start = mark();
  Expr* first = star_expression();
  if (!at_op(Op::Comma)) return first;
  Scratch<Expr*> elts(*this, first);
  while (accept_op(Op::Comma)) {
    // Stops at a trailing comma: in `a, = b` the `=` can't start an expression, so the result is a
    // tuple of one.
    if (!starts_expression()) break;
    elts.push_back(star_expression());
  }
  auto* t = node<Tuple>(start);
  t->elts = list(elts);
  return t;
}

Expr* Parser::star_expression() { return at_op(Op::Star) ? starred_bitwise_or() : expression(); }

Expr* Parser::star_named_expression() { return at_op(Op::Star) ? starred_bitwise_or() : named_expression(); }

// `*` and the bitwise_or it unpacks, at the star.
Expr* Parser::starred_bitwise_or() {
  size_t start = mark();
  ++pos_;
  Expr* value = bitwise_or();
  auto* s = node<Starred>(start);
  s->value = value;
  return s;
}

Expr* Parser::named_expression() {
  if (at_name() && at_op(Op::ColonEqual, 1)) {
    size_t start = mark();
    Identifier id = expect_name();
    auto* target = node<Name>(start);
    target->id = id.text;
    target->ctx = ExprContext::Store;
    ++pos_;
    Expr* value = expression();
    auto* n = node<NamedExpr>(start);
    n->target = target;
    n->value = value;
    return n;
  }
  Expr* e = expression();
  if (at_op(Op::ColonEqual)) fail(fmt::format("cannot use assignment expressions with {}", describe(e)), e->range);
  return e;
}

// Nested brackets come back through this method, so its guard bounds their recursion. The `else`
// branch is again an expression, which makes `a if b else c if d else e` group as `a if b else (c
// if d else e)`.
Expr* Parser::expression() {
  DepthGuard guard(*this, true);
  if (at_kw(Kw::Lambda)) return lambda();
  size_t start = mark();
  Expr* body = disjunction();
  if (!at_kw(Kw::If)) return body;
  ++pos_;
  Expr* test = disjunction();
  if (!accept_kw(Kw::Else)) fail_here("expected 'else' after 'if' expression");
  Expr* orelse = expression();
  auto* e = node<IfExp>(start);
  e->test = test;
  e->body = body;
  e->orelse = orelse;
  return e;
}

namespace {

// Tokens that can begin an expression whose first primary is parsed by
// Parser::primary() without any operator before it.
bool starts_primary(const PTok& t) {
  // Leaves out `-`, `~`, `not`, `await` and `lambda`, which levels above primary() have to see
  // first.
  switch (t.kind) {
    case TokenKind::Name:
      return t.kw == Kw::None || t.kw >= Kw::Match || t.kw == Kw::True_ || t.kw == Kw::False_ || t.kw == Kw::None_;
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart: return true;
    case TokenKind::Op: return t.op == Op::LPar || t.op == Op::LSqb || t.op == Op::LBrace || t.op == Op::Ellipsis;
    default: return false;
  }
}

// Operators that continue an operand of | (binary operators down to **), and
// those that continue one of `or` (comparisons as well).
struct OpSets {
  bool arith[64] = {};
  bool any[64] = {};
  constexpr OpSets() {
    for (Op op : {Op::DoubleStar, Op::Star, Op::Slash, Op::DoubleSlash, Op::Percent, Op::At, Op::Plus, Op::Minus,
                  Op::LeftShift, Op::RightShift, Op::Amper, Op::Circumflex, Op::VBar}) {
      arith[static_cast<int>(op)] = any[static_cast<int>(op)] = true;
    }
    for (Op op : {Op::EqEqual, Op::NotEqual, Op::Less, Op::LessEqual, Op::Greater, Op::GreaterEqual}) {
      any[static_cast<int>(op)] = true;
    }
  }
};
inline constexpr OpSets kOpSets;
// Bounds the index into the tables, given that RightShiftEqual has the highest value in Op; an
// operator added after it calls for a new check.
static_assert(static_cast<int>(Op::RightShiftEqual) < 64);

// Whether `t`, after a primary, is taken by some level between the primary and
// `or` (an operator, a comparison, `not in`, `is`, `and`, `or` or `if`).
bool continues_disjunction(const PTok& t) {
  if (t.kind == TokenKind::Op) return kOpSets.any[static_cast<int>(t.op)];
  if (t.kind == TokenKind::Name) {
    // `if` is taken by expression(), not by the levels below it; listing it costs a descent that
    // hands the operand back unchanged.
    return t.kw == Kw::In || t.kw == Kw::Not || t.kw == Kw::Is || t.kw == Kw::And || t.kw == Kw::Or || t.kw == Kw::If;
  }
  return false;
}

}  // namespace

// Most operands are a lone primary (a name, a call, a literal) followed by a
// comma, a bracket or the end of the line: parsed here without descending
// through every precedence level.
Expr* Parser::disjunction() {
  // The methods with (given, start) take either a null `given`, and then mark the start and parse
  // their operand themselves, or a primary already parsed together with the mark where it began.
  if (!starts_primary(tok())) return disjunction(nullptr, 0);
  size_t start = mark();
  // With `a + b` the primary `a` is read here, `+` is seen, and `a` goes down the levels as
  // `given` instead of being parsed again. A lone `a` before a comma returns at once.
  Expr* first = primary();
  if (!continues_disjunction(tok())) return first;
  return disjunction(first, start);
}

Expr* Parser::bitwise_or() {
  if (!starts_primary(tok())) return bitwise_or(nullptr, 0);
  size_t start = mark();
  Expr* first = primary();
  // Comparisons and boolean operators end a bitwise_or, so the arithmetic table is the one to ask:
  // for `a < b` this returns `a`.
  if (tok().kind != TokenKind::Op || !kOpSets.arith[static_cast<int>(tok().op)]) return first;
  return bitwise_or(first, start);
}

Expr* Parser::disjunction(Expr* given, size_t start) {
  if (!given) start = mark();
  Expr* first = conjunction(given, start);
  if (!at_kw(Kw::Or)) return first;
  // A chain becomes one flat node: `a or b or c` has three values, where the binary operators
  // would nest. conjunction() reads the operands, so `a or b and c` has two values, `a` and the
  // And node.
  Scratch<Expr*> values(*this, first);
  while (accept_kw(Kw::Or)) values.push_back(conjunction(nullptr, 0));
  auto* e = node<BoolOp>(start);
  e->op = BoolOperator::Or;
  e->values = list(values);
  return e;
}

Expr* Parser::conjunction(Expr* given, size_t start) {
  if (!given) start = mark();
  Expr* first = inversion(given, start);
  if (!at_kw(Kw::And)) return first;
  Scratch<Expr*> values(*this, first);
  while (accept_kw(Kw::And)) values.push_back(inversion(nullptr, 0));
  auto* e = node<BoolOp>(start);
  e->op = BoolOperator::And;
  e->values = list(values);
  return e;
}

Expr* Parser::inversion(Expr* given, size_t given_start) {
  // A given operand means a primary has been read already, so no `not` can come before it.
  // comparison() lies below this level, which makes `not a == b` negate the whole comparison.
  if (given || !at_kw(Kw::Not)) return comparison(given, given_start);
  DepthGuard guard(*this);
  size_t start = mark();
  ++pos_;
  Expr* operand = inversion(nullptr, 0);
  auto* e = node<UnaryOp>(start);
  e->op = UnaryOperator::Not;
  e->operand = operand;
  return e;
}

Expr* Parser::comparison(Expr* given, size_t start) {
  if (!given) start = mark();
  Expr* left = bitwise_or(given, start);
  // `a < b <= c` becomes one node with left `a`, operators Lt and LtE and comparators `b` and `c`.
  // The two lists grow together, one entry per round.
  Scratch<CmpOperator> ops(*this);
  Scratch<Expr*> comparators(*this);
  for (;;) {
    const PTok& t = tok();
    CmpOperator op;
    if (t.kind == TokenKind::Op) {
      switch (t.op) {
        case Op::EqEqual: op = CmpOperator::Eq; break;
        case Op::NotEqual:
          if (text_of(t) != "!=") fail_here();  // "<>" is only for the barry_as_FLUFL future
          op = CmpOperator::NotEq;
          break;
        case Op::Less: op = CmpOperator::Lt; break;
        case Op::LessEqual: op = CmpOperator::LtE; break;
        case Op::Greater: op = CmpOperator::Gt; break;
        case Op::GreaterEqual: op = CmpOperator::GtE; break;
        // A plain break would leave just the switch, with `op` unset; the goto leaves the loop
        // too.
        default: goto done;
      }
      ++pos_;
    } else if (t.kind == TokenKind::Name && t.kw == Kw::In) {
      op = CmpOperator::In;
      ++pos_;
    } else if (t.kind == TokenKind::Name && t.kw == Kw::Not && at_kw(Kw::In, 1)) {
      op = CmpOperator::NotIn;
      pos_ += 2;
    } else if (t.kind == TokenKind::Name && t.kw == Kw::Is) {
      ++pos_;
      op = accept_kw(Kw::Not) ? CmpOperator::IsNot : CmpOperator::Is;
    } else {
      break;
    }
    ops.push_back(op);
    comparators.push_back(bitwise_or());
  }
done:
  if (ops.empty()) return left;
  auto* e = node<Compare>(start);
  e->left = left;
  e->ops = arena_.copy_span<CmpOperator>(ops.span());
  e->comparators = list(comparators);
  return e;
}

// Defines one left-associative level: `next` parses the operands at the tighter level, and each
// round wraps the result so far, so `a - b - c` becomes `(a - b) - c`. An operator of another
// level returns through `default` without being consumed. The loop doesn't recurse, yet the tree
// gets one level deeper per operator, so `chain` is created at the first operator and add() is
// called for the later ones. The nodes of a chain share `start`.
#define BREVANT_BINARY(method, next, ...)           \
  Expr* Parser::method(Expr* given, size_t start) { \
    if (!given) start = mark();                     \
    Expr* left = next(given, start);                \
    std::optional<DepthGuard> chain;                \
    for (;;) {                                      \
      const PTok& t = tok();                        \
      if (t.kind != TokenKind::Op) break;           \
      Operator op;                                  \
      switch (t.op) {                               \
        __VA_ARGS__                                 \
        default: return left;                       \
      }                                             \
      ++pos_;                                       \
      if (chain) {                                  \
        chain->add();                               \
      } else {                                      \
        chain.emplace(*this);                       \
      }                                             \
      Expr* right = next(nullptr, 0);               \
      auto* e = node<BinOp>(start);                 \
      e->left = left;                               \
      e->op = op;                                   \
      e->right = right;                             \
      left = e;                                     \
    }                                               \
    return left;                                    \
  }

// Each level names the next tighter one for its operands; this naming, not the order of the lines,
// sets the precedence, so `a | b + c` groups as `a | (b + c)`.
BREVANT_BINARY(bitwise_or, bitwise_xor, case Op::VBar : op = Operator::BitOr; break;)
BREVANT_BINARY(bitwise_xor, bitwise_and, case Op::Circumflex : op = Operator::BitXor; break;)
BREVANT_BINARY(bitwise_and, shift_expr, case Op::Amper : op = Operator::BitAnd; break;)
BREVANT_BINARY(shift_expr, sum, case Op::LeftShift
               : op = Operator::LShift;
               break; case Op::RightShift
               : op = Operator::RShift;
               break;)
BREVANT_BINARY(sum, term, case Op::Plus : op = Operator::Add; break; case Op::Minus : op = Operator::Sub; break;)
BREVANT_BINARY(term, factor, case Op::Star
               : op = Operator::Mult;
               break; case Op::Slash
               : op = Operator::Div;
               break; case Op::DoubleSlash
               : op = Operator::FloorDiv;
               break; case Op::Percent
               : op = Operator::Mod;
               break; case Op::At
               : op = Operator::MatMult;
               break;)
#undef BREVANT_BINARY

Expr* Parser::factor(Expr* given, size_t given_start) {
  const PTok& t = tok();
  UnaryOperator op;
  // With `given` set, a sign can't come before the operand any more. Signs nest to the right, and
  // since power() is read below them, `-a ** 2` is `-(a ** 2)`.
  if (given || t.kind != TokenKind::Op) return power(given, given_start);
  switch (t.op) {
    case Op::Plus: op = UnaryOperator::UAdd; break;
    case Op::Minus: op = UnaryOperator::USub; break;
    case Op::Tilde: op = UnaryOperator::Invert; break;
    default: return power(nullptr, 0);
  }
  DepthGuard guard(*this);
  size_t start = mark();
  ++pos_;
  Expr* operand = factor(nullptr, 0);
  auto* e = node<UnaryOp>(start);
  e->op = op;
  e->operand = operand;
  return e;
}

Expr* Parser::power(Expr* given, size_t start) {
  if (!given) start = mark();
  Expr* base = await_primary(given, start);
  if (!accept_op(Op::DoubleStar)) return base;
  DepthGuard guard(*this);
  // The exponent is a factor, which allows `2 ** -1` and, as factor() leads back to power(),
  // groups `a ** b ** c` as `a ** (b ** c)`.
  Expr* exponent = factor(nullptr, 0);
  auto* e = node<BinOp>(start);
  e->left = base;
  e->op = Operator::Pow;
  e->right = exponent;
  return e;
}

// `await` binds tighter than `**`, because power() gets its base here: `await a ** b` is `(await
// a) ** b`. A given primary is passed through.
Expr* Parser::await_primary(Expr* given, size_t) {
  if (given) return given;
  if (!at_kw(Kw::Await)) return primary();
  size_t start = mark();
  ++pos_;
  Expr* value = primary();
  auto* e = node<Await>(start);
  e->value = value;
  return e;
}

Expr* Parser::primary() {
  size_t start = mark();
  Expr* e = atom();
  std::optional<DepthGuard> chain;
  for (;;) {
    // The token kind isn't checked, which relies on tokens other than operators not carrying one
    // of these three Op values.
    const Op op = tok().op;
    if (op != Op::Dot && op != Op::LPar && op != Op::LSqb) return e;
    // Each suffix wraps the expression before it, so `a.b.c()` nests three nodes over `a` without
    // recursion here; the guard counts them as it does for binary operators.
    if (chain) {
      chain->add();
    } else {
      chain.emplace(*this);
    }
    if (op == Op::Dot) {
      ++pos_;
      Identifier attr = expect_name();
      auto* a = node<Attribute>(start);
      a->value = e;
      a->attr = attr;
      e = a;
    } else if (op == Op::LPar) {
      e = call(e, start);
    } else {
      ++pos_;
      Expr* index = slices();
      if (!accept_op(Op::RSqb)) {
        const Expr* last = index;
        // An index list comes back as a tuple; its last item is what a comma would have to follow.
        // In `a[1, 2 3]` that is `2`.
        if (auto* t = dyn_cast<Tuple>(index); t && !t->elts.empty()) last = t->elts.back();
        missing_comma(last);
        fail_here();
      }
      auto* s = node<Subscript>(start);
      s->value = e;
      s->slice = index;
      e = s;
    }
  }
}

Expr* Parser::atom() {
  const PTok& t = tok();
  size_t start = mark();
  switch (t.kind) {
    case TokenKind::Name: {
      if (t.kw == Kw::True_ || t.kw == Kw::False_ || t.kw == Kw::None_) {
        ++pos_;
        auto* c = node<Constant>(start);
        c->value.kind = t.kw == Kw::True_    ? ConstantKind::True
                        : t.kw == Kw::False_ ? ConstantKind::False
                                             : ConstantKind::None;
        return c;
      }
      if (!at_name()) fail_here();
      Identifier id = identifier(t);
      ++pos_;
      auto* n = node<Name>(start);
      n->id = id.text;
      return n;
    }
    case TokenKind::Number: ++pos_; return number(t);
    case TokenKind::TStringStart:
      // Template strings belong to Python 3.14, so the 3.13 grammar rejects them at their first
      // token.
      if (python313_) fail_here();
      return strings();
    case TokenKind::String:
    case TokenKind::FStringStart: return strings();
    case TokenKind::Op:
      switch (t.op) {
        case Op::LPar: return paren_atom();
        case Op::LSqb: return list_atom();
        case Op::LBrace: return brace_atom();
        case Op::Ellipsis: {
          ++pos_;
          auto* c = node<Constant>(start);
          c->value.kind = ConstantKind::Ellipsis;
          return c;
        }
        default: break;
      }
      break;
    default: break;
  }
  fail_here();
}

Expr* Parser::number(const PTok& t) {
  auto* c = node_at<Constant>(t.range);
  std::string_view text = text_of(t);
  // Plain decimal integers (no underscores, no leading zero) are their own
  // digits; below 10^18 their value is exact in 64 bits and rounds once to a double.
  if (text.size() <= 18 && (text[0] != '0' || text.size() == 1)) {
    // 18 digits can't overflow, since 999,999,999,999,999,999 is below 2^64. A text such as `1.5`
    // clears `digits`, and what `v` then holds isn't used.
    uint64_t v = 0;
    bool digits = true;
    for (char ch : text) {
      digits &= ch >= '0' && ch <= '9';
      v = v * 10 + static_cast<uint64_t>(ch - '0');
    }
    if (digits) {
      c->value.kind = ConstantKind::Int;
      // A view into the source needs no copy, unlike the digits below, which belong to the local
      // `v`.
      c->value.text = text;
      c->value.number = static_cast<double>(v);
      return c;
    }
  }
  NumberValue v = decode_number(text);
  switch (v.kind) {
    case NumberKind::Int:
      c->value.kind = ConstantKind::Int;
      c->value.text = arena_.copy_text(v.digits);
      c->value.number = v.value;
      break;
    case NumberKind::Float:
      c->value.kind = ConstantKind::Float;
      c->value.number = v.value;
      break;
    case NumberKind::Imaginary:
      c->value.kind = ConstantKind::Complex;
      c->value.number = v.value;
      break;
  }
  return c;
}

Expr* Parser::slices() {
  size_t start = mark();
  Expr* first = slice_item();
  // A starred item makes a tuple even without a comma: `a[*b]` has a tuple of one as its index,
  // `a[1]` just the number.
  if (!at_op(Op::Comma) && first->kind != NodeKind::Starred) return first;
  Scratch<Expr*> elts(*this, first);
  while (accept_op(Op::Comma)) {
    if (at_op(Op::RSqb)) break;
    elts.push_back(slice_item());
  }
  auto* t = node<Tuple>(start);
  t->elts = list(elts);
  return t;
}

Expr* Parser::slice_item() {
  size_t start = mark();
  if (at_op(Op::Star)) return star_expression();
  Expr* lower = nullptr;
  if (!at_op(Op::Colon)) {
    Expr* e = named_expression();
    if (!at_op(Op::Colon)) return e;
    lower = e;
  }
  ++pos_;  // :
  Expr* upper = nullptr;
  Expr* step = nullptr;
  // A missing part shows by what follows the colon. In `a[1::2]` a second colon comes at once, so
  // lower is 1, upper stays null and step is 2; `a[:]` leaves all three null.
  if (!at_op(Op::Colon) && !at_op(Op::RSqb) && !at_op(Op::Comma)) upper = expression();
  if (accept_op(Op::Colon)) {
    if (!at_op(Op::RSqb) && !at_op(Op::Comma)) step = expression();
  }
  auto* s = node<Slice>(start);
  s->lower = lower;
  s->upper = upper;
  s->step = step;
  return s;
}

Expr* Parser::yield_expression() {
  size_t start = mark();
  ++pos_;  // yield
  if (accept_kw(Kw::From)) {
    Expr* value = expression();
    auto* y = node<YieldFrom>(start);
    y->value = value;
    return y;
  }
  Expr* value = starts_expression() ? star_expressions() : nullptr;
  auto* y = node<Yield>(start);
  y->value = value;
  return y;
}

Expr* Parser::lambda() {
  size_t start = mark();
  ++pos_;  // lambda
  Arguments* args = parameters(Op::Colon, false);
  expect_op(Op::Colon);
  // The body is a full expression, so `lambda: a if b else c` takes in the whole conditional.
  Expr* body = expression();
  auto* l = node<Lambda>(start);
  l->args = args;
  l->body = body;
  return l;
}

Expr* Parser::star_target() {
  if (!at_op(Op::Star)) return bitwise_or();
  size_t start = mark();
  ++pos_;
  // Refuses `* *a`, so the call below goes one level deep at most.
  if (at_op(Op::Star)) fail_here();
  Expr* value = star_target();
  auto* s = node<Starred>(start);
  s->value = value;
  return s;
}

Expr* Parser::star_targets() {
  size_t start = mark();
  Expr* first = star_target();
  if (at_op(Op::Comma)) {
    Scratch<Expr*> elts(*this, first);
    while (accept_op(Op::Comma)) {
      // In `for a, in b` the `in` ends the list and the target is a tuple of one.
      if (!starts_expression()) break;
      elts.push_back(star_target());
    }
    auto* t = node<Tuple>(start);
    t->elts = list(elts);
    first = t;
  }
  // Runs on the finished target, so tuple items are marked too and `for f() in x` fails with
  // "cannot assign to function call".
  set_context(first, ExprContext::Store, "assign to");
  return first;
}

}  // namespace brevant::python::detail
