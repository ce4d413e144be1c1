// Call arguments and parameter lists of def and lambda.
#include <fmt/format.h>

#include "python/parser_impl.h"

namespace brevant::python::detail {

// The current token must be the opening parenthesis, which is skipped unchecked. `start` comes
// from the caller and begins the Call node, while `open` marks the parenthesis.
Expr* Parser::call(Expr* func, size_t start) {
  size_t open = mark();
  ++pos_;  // (
  Scratch<Expr*> args(*this);
  Scratch<Keyword*> keywords(*this);
  call_arguments(args, keywords, Op::RPar);
  if (!accept_op(Op::RPar)) fail_here();
  // A generator expression that is the sole argument shares the call's parentheses.
  if (args.size() == 1 && keywords.empty()) {
    // call_arguments() starts the generator at its element, so in `f(x for x in y)` it begins at
    // `x`; here it is moved back to the parenthesis. This waits until the closing one is consumed,
    // so that the range can take it in.
    if (auto* g = dyn_cast<GeneratorExp>(args[0]); g && !g->parenthesized) g->range = range_from(open);
  }
  auto* c = node<Call>(start);
  c->func = func;
  c->args = list(args);
  c->keywords = list(keywords);
  return c;
}

// Reads up to `close` but leaves that token for the caller. Plain and starred arguments go to
// `args`, `name=value` and `**value` to `keywords`, so the order between the two kinds survives
// only in the node ranges.
void Parser::call_arguments(Scratch<Expr*>& args, Scratch<Keyword*>& keywords, Op close) {
  bool seen_keyword = false;
  bool seen_double_star = false;
  bool bare_generator = false;
  // CPython reports a misplaced positional argument once the whole list is read.
  std::string misplaced;
  while (!at_op(close)) {
    size_t start = mark();
    if (at_op(Op::Star)) {
      ++pos_;
      Expr* value = expression();
      // `f(**k, *a)` is refused, but `f(k=1, *a)` passes because `seen_keyword` is not consulted
      // here.
      if (seen_double_star) fail("iterable argument unpacking follows keyword argument unpacking", range_from(start));
      auto* s = node<Starred>(start);
      s->value = value;
      args.push_back(s);
    } else if (at_op(Op::DoubleStar)) {
      ++pos_;
      Expr* value = expression();
      auto* k = node<Keyword>(start);
      k->value = value;
      keywords.push_back(k);
      seen_double_star = true;
    } else if (at_name() && at_op(Op::Equal, 1)) {
      Identifier name = expect_name();
      ++pos_;  // =
      // Checked before expression() is called, so that `f(a=)` and `f(a=, b)` are reported at the
      // name.
      if (at_op(Op::Comma) || at_op(close)) fail("expected argument value expression", name.range);
      Expr* value = expression();
      auto* k = node<Keyword>(start);
      k->arg = name;
      k->value = value;
      keywords.push_back(k);
      seen_keyword = true;
    } else {
      // An argument is a plain expression or `name := value`; any other `:=` is
      // a plain syntax error here.
      Expr* e = at_name() && at_op(Op::ColonEqual, 1) ? named_expression() : expression();
      if (at_op(Op::ColonEqual)) fail_here();
      if (at_comprehension()) {
        List<Comprehension> gens = comprehension_clauses();
        // The element was parsed before the `for` showed up, so the node starts at `start` to
        // cover it. `parenthesized = false` is what call() and the check after the loop look for.
        auto* g = node<GeneratorExp>(start);
        g->elt = e;
        g->generators = gens;
        g->parenthesized = false;
        e = g;
        bare_generator = true;
      } else if (at_op(Op::Equal)) {
        // A bare name before `=` was taken by the keyword branch, so what arrives here is a target
        // such as `True` or `a.b`.
        if (e->kind == NodeKind::Constant && (cast<Constant>(e)->value.kind == ConstantKind::True ||
                                              cast<Constant>(e)->value.kind == ConstantKind::False ||
                                              cast<Constant>(e)->value.kind == ConstantKind::None)) {
          fail(fmt::format("cannot assign to {}", describe(e)), e->range);
        }
        fail("expression cannot contain assignment, perhaps you meant \"==\"?", range_from(start));
      }
      // The first message found is kept, and unpacking is tested first: `f(a=1, **k, b)` reports
      // the unpacking, `f(a=1, b, **k)` the keyword.
      if (misplaced.empty() && seen_double_star) misplaced = "positional argument follows keyword argument unpacking";
      if (misplaced.empty() && seen_keyword) misplaced = "positional argument follows keyword argument";
      args.push_back(e);
    }
    if (!accept_op(Op::Comma)) {
      if (!at_op(close)) {
        // The start offsets tell which list received this round's argument. In `f(a, k=1 2)` the
        // last entry of `args` is `a`, which begins before `k`, so the keyword's value is the one
        // passed on.
        if (!args.empty() && args.back()->range.start >= toks_[start].range.start) missing_comma(args.back());
        if (!keywords.empty() && keywords.back()->range.start >= toks_[start].range.start) {
          missing_comma(keywords.back()->value);
        }
      }
      break;
    }
  }
  if (!misplaced.empty()) fail(misplaced, tok().range);
  // The comma test catches `f(x for x in y,)`, where the count alone is 1.
  if (bare_generator && (args.size() + keywords.size() > 1 || prev().op == Op::Comma)) {
    for (Expr* a : args) {
      if (auto* g = dyn_cast<GeneratorExp>(a); g && !g->parenthesized) {
        fail("Generator expression must be parenthesized", g->range);
      }
    }
  }
}

// With `annotations` off a colon is left unread, so it can end the list instead. `star_annotation`
// admits the `*args: *Ts` form.
Arg* Parser::parameter(bool annotations, bool star_annotation) {
  size_t start = mark();
  Identifier name = expect_name();
  Expr* annotation = nullptr;
  if (annotations && accept_op(Op::Colon)) {
    if (star_annotation && at_op(Op::Star)) {
      size_t sstart = mark();
      ++pos_;
      Expr* value = expression();
      auto* s = node<Starred>(sstart);
      s->value = value;
      annotation = s;
    } else {
      annotation = expression();
    }
  }
  auto* a = node<Arg>(start);
  a->arg = name;
  a->annotation = annotation;
  return a;
}

Arguments* Parser::parameters(Op close, bool annotations) {
  size_t start = mark();
  Scratch<Arg*> posonly(*this);
  Scratch<Arg*> args(*this);
  Scratch<Expr*> defaults(*this);
  Scratch<Arg*> kwonly(*this);
  Scratch<Expr*> kw_defaults(*this);
  Arg* vararg = nullptr;
  Arg* kwarg = nullptr;
  bool seen_slash = false;
  bool seen_star = false;
  bool bare_star = false;
  const Expr* last_expr = nullptr;  // for the missing-comma hint
  while (!at_op(close)) {
    last_expr = nullptr;
    // Tested at the start of a round, so a trailing comma after `**k` is still accepted.
    if (kwarg) fail("arguments cannot follow var-keyword argument", tok().range);
    if (at_op(Op::Slash)) {
      if (seen_slash) fail("/ may appear only once", tok().range);
      if (seen_star) fail("/ must be ahead of *", tok().range);
      if (args.empty()) fail("at least one argument must precede /", tok().range);
      ++pos_;
      seen_slash = true;
      // Parameters count as ordinary until a slash appears: in `(a, b, /, c)` both `a` and `b`
      // move over, then `c` starts the emptied list. `defaults` stays put, since it serves both
      // lists and keeps the ordering rule in force across the slash.
      for (Arg* a : args) posonly.push_back(a);
      args.clear();
    } else if (at_op(Op::Star)) {
      if (seen_star) fail("* argument may appear only once", tok().range);
      ++pos_;
      seen_star = true;
      if (at_op(Op::Comma) || at_op(close)) {
        bare_star = true;
        if (at_op(close)) fail("named arguments must follow bare *", prev().range);
      } else {
        vararg = parameter(annotations, true);
        if (at_op(Op::Equal)) fail("var-positional argument cannot have default value", tok().range);
      }
    } else if (at_op(Op::DoubleStar)) {
      ++pos_;
      kwarg = parameter(annotations, false);
      if (at_op(Op::Equal)) fail("var-keyword argument cannot have default value", tok().range);
    } else {
      Arg* p = parameter(annotations, false);
      Expr* def = accept_op(Op::Equal) ? expression() : nullptr;
      // Stays null for a parameter with neither default nor annotation, and for starred ones.
      last_expr = def ? def : p->annotation;
      if (seen_star) {
        kwonly.push_back(p);
        // A null is stored where there is no default, keeping this list parallel to `kwonly`: `(*,
        // a, b=1)` gives null, then 1.
        kw_defaults.push_back(def);
      } else {
        if (def) {
          defaults.push_back(def);
        } else if (!defaults.empty()) {
          fail("parameter without a default follows parameter with a default", p->range);
        }
        args.push_back(p);
      }
    }
    if (!accept_op(Op::Comma)) {
      if (!at_op(close)) missing_comma(last_expr);
      break;
    }
  }
  // Catches what the check at the star cannot see: `(*, **k)` and `(*,)` have a comma there but no
  // named parameter.
  if (bare_star && kwonly.empty()) fail("named arguments must follow bare *", tok().range);
  auto* a = node<Arguments>(start);
  a->posonlyargs = list(posonly);
  a->args = list(args);
  a->defaults = list(defaults);
  a->vararg = vararg;
  a->kwonlyargs = list(kwonly);
  a->kw_defaults = list(kw_defaults);
  a->kwarg = kwarg;
  return a;
}

}  // namespace brevant::python::detail
