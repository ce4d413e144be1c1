// Statements: simple statements, blocks and compound statements.
#include <fmt/format.h>

#include "python/parser_impl.h"

namespace brevant::python::detail {

namespace {
// Writes `out` only when it returns true. For another operator it returns false and leaves `out`
// as it was, so a caller may read it only after a true result.
bool aug_operator(Op op, Operator& out) {
  switch (op) {
    case Op::PlusEqual: out = Operator::Add; return true;
    case Op::MinEqual: out = Operator::Sub; return true;
    case Op::StarEqual: out = Operator::Mult; return true;
    case Op::AtEqual: out = Operator::MatMult; return true;
    case Op::SlashEqual: out = Operator::Div; return true;
    case Op::PercentEqual: out = Operator::Mod; return true;
    case Op::DoubleStarEqual: out = Operator::Pow; return true;
    case Op::LeftShiftEqual: out = Operator::LShift; return true;
    case Op::RightShiftEqual: out = Operator::RShift; return true;
    case Op::VBarEqual: out = Operator::BitOr; return true;
    case Op::CircumflexEqual: out = Operator::BitXor; return true;
    case Op::AmperEqual: out = Operator::BitAnd; return true;
    case Op::DoubleSlashEqual: out = Operator::FloorDiv; return true;
    default: return false;
  }
}
}  // namespace

// Appends what it parses to `out` instead of returning it, because one logical line can hold
// several simple statements, while a compound statement adds exactly one node. The first token
// picks the parser; whatever matches no case goes on to simple_statements.
void Parser::statement(Scratch<Stmt*>& out) {
  const PTok& t = tok();
  size_t start = mark();
  if (t.kind == TokenKind::Op && t.op == Op::At) {
    out.push_back(decorated());
    return;
  }
  if (t.kind == TokenKind::Name) {
    switch (t.kw) {
      case Kw::Def: out.push_back(function_def(start, {}, false)); return;
      case Kw::If: out.push_back(if_statement(false)); return;
      case Kw::Class: out.push_back(class_def(start, {})); return;
      case Kw::With: out.push_back(with_statement(start, false)); return;
      case Kw::For: out.push_back(for_statement(start, false)); return;
      case Kw::Try: out.push_back(try_statement()); return;
      case Kw::While: out.push_back(while_statement()); return;
      case Kw::Async:
        // pos_ moves on to `def`, `with` or `for`, where the callee expects it, while `start`
        // stays on `async`, so that the node's range covers both words.
        if (at_kw(Kw::Def, 1)) {
          ++pos_;
          out.push_back(function_def(start, {}, true));
          return;
        }
        if (at_kw(Kw::With, 1)) {
          ++pos_;
          out.push_back(with_statement(start, true));
          return;
        }
        if (at_kw(Kw::For, 1)) {
          ++pos_;
          out.push_back(for_statement(start, true));
          return;
        }
        fail_here();
      case Kw::Match:
        // `match` is also an ordinary name, so a trial parse decides. For `match = 1` it says no,
        // and the break sends the line to simple_statements as an assignment.
        if (looks_like_match()) {
          out.push_back(match_statement());
          return;
        }
        break;
      // if_statement and try_statement consume the clauses that belong to them, so one of these
      // words at the start of a statement has nothing to attach to.
      case Kw::Elif:
      case Kw::Else:
      case Kw::Except:
      case Kw::Finally: fail_here();
      default: break;
    }
  }
  simple_statements(out);
}

// Parses one logical line and consumes its Newline. In `a; b;` the first semicolon continues the
// loop and the second, standing before the Newline, ends it, giving two statements. Both ways out
// of the loop leave pos_ on the Newline, which the final increment relies on.
void Parser::simple_statements(Scratch<Stmt*>& out) {
  for (;;) {
    out.push_back(simple_statement());
    if (accept_op(Op::Semi)) {
      if (at_kind(TokenKind::Newline)) break;
      continue;
    }
    if (!at_kind(TokenKind::Newline)) {
      // Python 2's print and exec statements get CPython's hint.
      if (auto* e = dyn_cast<ExprStmt>(out.back()); e && starts_expression()) {
        // In `print "hi"` the name alone has been parsed as an expression statement and the string
        // after it could begin another expression. That pair is what selects the hint; other
        // leftovers get the plain error.
        if (auto* n = dyn_cast<Name>(e->value); n && (n->id == "print" || n->id == "exec")) {
          fail(fmt::format("Missing parentheses in call to '{0}'. Did you mean {0}(...)?", n->id), n->range);
        }
      }
      fail_here();
    }
    break;
  }
  ++pos_;  // the Newline
}

// Parses a single statement up to, but not including, its semicolon or Newline, which
// simple_statements checks. Operands are parsed before the node is made, since the node is given
// only its first token and pos_ must already stand behind the last one.
Stmt* Parser::simple_statement() {
  size_t start = mark();
  const PTok& t = tok();
  if (t.kind == TokenKind::Name) {
    switch (t.kw) {
      case Kw::Pass: ++pos_; return node<Pass>(start);
      case Kw::Break: ++pos_; return node<Break>(start);
      case Kw::Continue: ++pos_; return node<Continue>(start);
      case Kw::Return: {
        ++pos_;
        // A bare `return` keeps a null value, which tells it apart from `return None`.
        Expr* value = starts_expression() ? star_expressions() : nullptr;
        auto* s = node<Return>(start);
        s->value = value;
        return s;
      }
      case Kw::Raise: {
        ++pos_;
        Expr* exc = nullptr;
        Expr* cause = nullptr;
        if (starts_expression()) {
          exc = expression();
          // `from` is looked for only after an exception expression, so `raise from x` leaves
          // `from` unread and fails in simple_statements.
          if (accept_kw(Kw::From)) cause = expression();
        }
        auto* s = node<Raise>(start);
        s->exc = exc;
        s->cause = cause;
        return s;
      }
      case Kw::Global:
      case Kw::Nonlocal: {
        ++pos_;
        std::vector<Identifier> names;
        do {
          names.push_back(expect_name());
        } while (accept_op(Op::Comma));
        // `names` dies with this block, so the node gets a copy held by the arena.
        auto copied = arena_.copy_span<Identifier>(std::span<const Identifier>(names));
        // `t` still refers to the keyword token, although pos_ has moved past the names.
        if (t.kw == Kw::Global) {
          auto* s = node<Global>(start);
          s->names = copied;
          return s;
        }
        auto* s = node<Nonlocal>(start);
        s->names = copied;
        ++nonlocal_statements_;
        return s;
      }
      case Kw::Del: {
        ++pos_;
        Scratch<Expr*> targets(*this);
        do {
          // Tested before each target, so a trailing comma as in `del a, b,` simply ends the list.
          // A bare `del` ends it too, and is then caught by the check for no targets.
          if (!starts_expression()) break;
          Expr* e = bitwise_or();
          set_context(e, ExprContext::Del, "delete");
          targets.push_back(e);
        } while (accept_op(Op::Comma));
        if (targets.empty()) fail_here();
        // Catches leftovers such as `del a b`, where the target list stops after `a`.
        if (!at_kind(TokenKind::Newline) && !at_op(Op::Semi)) fail_here();
        auto* s = node<Delete>(start);
        s->targets = list(targets);
        return s;
      }
      case Kw::Assert: {
        ++pos_;
        Expr* test = expression();
        Expr* msg = accept_op(Op::Comma) ? expression() : nullptr;
        auto* s = node<Assert>(start);
        s->test = test;
        s->msg = msg;
        return s;
      }
      case Kw::Import: return import_statement();
      case Kw::From: return from_import_statement();
      case Kw::Type:
        // `type` is a keyword only in the forms `type X = ...` and `type X[...`. Looking two
        // tokens ahead keeps `type = 3` and `type(x)` as ordinary expressions or assignments.
        if (at_name(1) && (at_op(Op::Equal, 2) || at_op(Op::LSqb, 2))) return type_alias();
        break;
      default: break;
    }
  }
  return expression_statement();
}

// Parses the left side once as an expression and lets the next token decide: a colon makes an
// annotation, an augmented operator or `=` an assignment, and anything else leaves an expression
// statement. Since the left side is read before its role is known, it is checked and switched to
// Store context afterwards.
Stmt* Parser::expression_statement() {
  size_t start = mark();
  // Must be noted before parsing, because the node for `(x)` is judged by its kind alone, which is
  // Name just as for `x`.
  bool leading_paren = at_op(Op::LPar);
  Expr* first = at_kw(Kw::Yield) ? yield_expression() : star_expressions();
  if (at_op(Op::Colon)) {
    ++pos_;
    Expr* annotation = expression();  // first: without one the error is the plain one
    if (first->kind == NodeKind::Tuple) fail("only single target (not tuple) can be annotated", first->range);
    if (first->kind == NodeKind::List) fail("only single target (not list) can be annotated", first->range);
    if (first->kind != NodeKind::Name && first->kind != NodeKind::Attribute && first->kind != NodeKind::Subscript) {
      fail("illegal target for annotation", first->range);
    }
    set_context(first, ExprContext::Store, "assign to");
    Expr* value = nullptr;
    if (accept_op(Op::Equal)) value = at_kw(Kw::Yield) ? yield_expression() : star_expressions();
    auto* s = node<AnnAssign>(start);
    s->target = first;
    s->annotation = annotation;
    s->value = value;
    // `x: int` is simple; `(x): int`, `a.b: int` and `a[0]: int` are not.
    s->simple = first->kind == NodeKind::Name && !leading_paren;
    return s;
  }
  Operator op;
  if (tok().kind == TokenKind::Op && aug_operator(tok().op, op)) {
    // Tuples and lists are refused here although a plain `=` accepts them, because an augmented
    // assignment has a single target.
    if (first->kind != NodeKind::Name && first->kind != NodeKind::Attribute && first->kind != NodeKind::Subscript) {
      fail(fmt::format("'{}' is an illegal expression for augmented assignment", describe(first)), first->range);
    }
    set_context(first, ExprContext::Store, "assign to");
    ++pos_;
    Expr* value = at_kw(Kw::Yield) ? yield_expression() : star_expressions();
    auto* s = node<AugAssign>(start);
    s->target = first;
    s->op = op;
    s->value = value;
    return s;
  }
  if (at_op(Op::Equal)) {
    // Collects every side of the chain and then takes the last as the value. For `a = b = 3` the
    // parts are a, b and 3; popping 3 leaves a and b as targets, in source order.
    Scratch<Expr*> parts(*this, first);
    while (accept_op(Op::Equal)) parts.push_back(at_kw(Kw::Yield) ? yield_expression() : star_expressions());
    Expr* value = parts.back();
    parts.pop_back();
    for (Expr* target : parts) {
      // A yield may stand between two equals signs as far as the loop above is concerned, so only
      // now, with the value removed, can it be rejected as a target.
      if (target->kind == NodeKind::Yield || target->kind == NodeKind::YieldFrom) {
        fail("assignment to yield expression not possible", target->range);
      }
      set_context(target, ExprContext::Store, "assign to");
    }
    auto* s = node<Assign>(start);
    s->targets = list(parts);
    s->value = value;
    return s;
  }
  auto* s = node<ExprStmt>(start);
  s->value = first;
  return s;
}

// Handles `import a.b as c, d`, making one Alias for each comma-separated entry. There is no
// trailing comma: after each comma a name is required.
Stmt* Parser::import_statement() {
  size_t start = mark();
  ++pos_;
  Scratch<Alias*> names(*this);
  do {
    size_t astart = mark();
    Identifier first = expect_name();
    std::string joined;
    bool dotted = false;
    // The dotted name is put together from its tokens rather than cut from the source, so `a . b`
    // also becomes `a.b`. A name without dots skips this and keeps its own Identifier with no
    // copy.
    while (accept_op(Op::Dot)) {
      if (!dotted) joined = std::string(first.text);
      dotted = true;
      joined += '.';
      joined += expect_name().text;
    }
    Identifier name = first;
    // `joined` is local to this pass of the loop, so its text has to be copied into the arena
    // before the Alias can hold it.
    if (dotted) name = Identifier{arena_.copy_text(joined), range_from(astart)};
    std::optional<Identifier> asname;
    if (accept_kw(Kw::As)) asname = expect_name();
    auto* a = node<Alias>(astart);
    a->name = name;
    a->asname = asname;
    names.push_back(a);
  } while (accept_op(Op::Comma));
  auto* s = node<Import>(start);
  s->names = list(names);
  return s;
}

// Reads the leading dots, an optional module and then either `*` or a list of names. The level is
// the number of dots, and stays 0 for an absolute import.
Stmt* Parser::from_import_statement() {
  size_t start = mark();
  ++pos_;
  uint32_t level = 0;
  for (;;) {
    if (accept_op(Op::Dot)) {
      level += 1;
    } else if (accept_op(Op::Ellipsis)) {
      level += 3;
    } else {
      break;
    }
  }
  std::optional<Identifier> module;
  // The module may be left out only after dots: `from . import x` has level 1 and skips this,
  // leaving `module` unset, while `from import x` has level 0 and still demands a name.
  if (!at_kw(Kw::Import) || level == 0) {
    size_t mstart = mark();
    Identifier first = expect_name();
    std::string joined(first.text);
    bool dotted = false;
    while (accept_op(Op::Dot)) {
      dotted = true;
      joined += '.';
      joined += expect_name().text;
    }
    module = dotted ? Identifier{arena_.copy_text(joined), range_from(mstart)} : first;
  }
  if (!at_kw(Kw::Import)) fail_expected("'import'");
  ++pos_;
  Scratch<Alias*> names(*this);
  if (at_op(Op::Star)) {
    size_t astart = mark();
    ++pos_;
    auto* a = node<Alias>(astart);
    // The star becomes an Alias whose name is the text of the token just passed, so consumers find
    // it in `names` like any other entry.
    a->name = Identifier{text_of(prev()), prev().range};
    names.push_back(a);
  } else {
    bool parens = accept_op(Op::LPar);
    for (;;) {
      size_t astart = mark();
      Identifier name = expect_name();
      std::optional<Identifier> asname;
      if (accept_kw(Kw::As)) asname = expect_name();
      auto* a = node<Alias>(astart);
      a->name = name;
      a->asname = asname;
      names.push_back(a);
      if (!accept_op(Op::Comma)) break;
      // Inside parentheses a trailing comma is fine, as in `(a, b,)`. Without them the next check
      // needs a name after each comma.
      if (parens && at_op(Op::RPar)) break;
      if (!parens && !at_name()) {
        fail("trailing comma not allowed without surrounding parentheses", prev().range);
      }
    }
    if (parens && !accept_op(Op::RPar)) fail_here();
  }
  auto* s = node<ImportFrom>(start);
  s->module = module;
  s->names = list(names);
  s->level = level;
  return s;
}

// Expects the block's Indent to be consumed already and consumes the matching Dedent itself. An
// EndMarker also ends the loop but is left in place for the caller.
List<Stmt> Parser::statements_until_dedent() {
  Scratch<Stmt*> body(*this);
  while (!at_kind(TokenKind::Dedent) && !at_kind(TokenKind::EndMarker)) {
    // block() consumes the Indent that a header allows, so one met between statements belongs to
    // no header.
    if (at_kind(TokenKind::Indent)) fail("unexpected indent", tok().range);
    statement(body);
  }
  if (at_kind(TokenKind::Dedent)) ++pos_;
  return list(body);
}

// Parses a colon and the body after it, in either form: an indented block, or simple statements on
// the header's own line as in `if x: a; b`. Afterwards pos_ is past the body's Newline and Dedent,
// so a caller can test directly for a following `else` or `except`. `what` and `header_start`
// serve only the error for a missing indent.
List<Stmt> Parser::block(std::string_view what, uint32_t header_start) {
  expect_op(Op::Colon);
  if (at_kind(TokenKind::Newline)) {
    ++pos_;
    if (!at_kind(TokenKind::Indent)) fail_indent(what, header_start);
    ++pos_;
    return statements_until_dedent();
  }
  Scratch<Stmt*> body(*this);
  simple_statements(body);
  return list(body);
}

// Starts on `if` or `elif`. An `elif` is parsed by recursion and becomes the only statement in the
// outer node's orelse: `if a: ... elif b: ... else: ...` gives an If for a whose orelse holds an
// If for b, and that inner one owns the else body. `is_elif` keeps it distinguishable from an `if`
// nested in an `else`.
Stmt* Parser::if_statement(bool is_elif) {
  DepthGuard guard(*this);  // each elif nests one level deeper
  size_t start = mark();
  uint32_t header = tok().range.start;
  ++pos_;
  Expr* test = named_expression();
  List<Stmt> body = block(is_elif ? "'elif' statement" : "'if' statement", header);
  List<Stmt> orelse;
  if (at_kw(Kw::Elif)) {
    Stmt* clause = if_statement(true);
    // The span covers a single local pointer, so it must be copied to the arena before this scope
    // ends.
    orelse = arena_.copy_span<Stmt*>(std::span<Stmt* const>(&clause, 1));
  } else if (at_kw(Kw::Else)) {
    orelse = else_block();
  }
  // pos_ is now past the body's Newline and perhaps its Dedent, so the end of the range is taken
  // from last_end(). The other compound statements do the same.
  auto* s = node_at<If>({toks_[start].range.start, last_end()});
  s->test = test;
  s->body = body;
  s->orelse = orelse;
  s->is_elif = is_elif;
  return s;
}

// The `else:` clause of if, while, for and try, at its keyword.
List<Stmt> Parser::else_block() {
  uint32_t else_start = tok().range.start;
  ++pos_;
  return block("'else' statement", else_start);
}

// A while or for loop's body and `else:` clause, after its header: the loop's
// node, from token `start` on, with those two set.
template <class Loop>
Loop* Parser::loop_body(size_t start, uint32_t header, std::string_view what) {
  List<Stmt> body = block(what, header);
  List<Stmt> orelse;
  if (at_kw(Kw::Else)) {
    orelse = else_block();
  }
  auto* s = node_at<Loop>({toks_[start].range.start, last_end()});
  s->body = body;
  s->orelse = orelse;
  return s;
}

Stmt* Parser::while_statement() {
  size_t start = mark();
  uint32_t header = tok().range.start;
  ++pos_;
  Expr* test = named_expression();
  auto* s = loop_body<While>(start, header, "'while' statement");
  s->test = test;
  return s;
}

// Called with pos_ on `for`, while `start` may be one token earlier, on `async`. Range and indent
// error both begin at `start`. The node is created by loop_body after the body, so target and
// iterable wait in locals until then.
Stmt* Parser::for_statement(size_t start, bool is_async) {
  uint32_t header = toks_[start].range.start;
  ++pos_;  // for
  Expr* target = star_targets();
  expect_kw(Kw::In);
  Expr* iter = star_expressions();
  auto* s = loop_body<For>(start, header, "'for' statement");
  s->target = target;
  s->iter = iter;
  s->is_async = is_async;
  return s;
}

// Reads items up to the closing parenthesis or the colon and leaves that token to the caller. It
// fails by throwing, which with_statement uses to try the other reading of a leading parenthesis.
void Parser::with_items(bool parenthesized, Scratch<WithItem*>& items) {
  for (;;) {
    size_t start = mark();
    Expr* context = expression();
    Expr* vars = nullptr;
    if (accept_kw(Kw::As)) {
      vars = star_target();
      set_context(vars, ExprContext::Store, "assign to");
      // After `as target` only a separator or the end of the list may follow. Checking it here
      // makes a wrong guess about the parentheses fail early.
      if (!at_op(Op::Comma) && !at_op(Op::Colon) && !(parenthesized && at_op(Op::RPar))) fail_here();
    }
    auto* item = node<WithItem>(start);
    item->context_expr = context;
    item->optional_vars = vars;
    items.push_back(item);
    if (!accept_op(Op::Comma)) break;
    if (parenthesized && at_op(Op::RPar)) break;
  }
}

// A leading parenthesis is ambiguous: it may enclose the item list or begin an expression. The
// list is tried first and kept only if a colon follows the closing parenthesis. `with (a, b):`
// thus has two items, whereas `with (a, b) as c:` fails the trial at `as` and is read again as one
// tuple bound to c.
Stmt* Parser::with_statement(size_t start, bool is_async) {
  uint32_t header = toks_[start].range.start;
  ++pos_;  // with
  Scratch<WithItem*> items(*this);
  bool done = false;
  if (at_op(Op::LPar)) {
    size_t saved = mark();
    try {
      ++pos_;
      with_items(true, items);
      // The colon is only looked at, not consumed, because block() expects it.
      if (!accept_op(Op::RPar) || !at_op(Op::Colon)) throw ParseFailure{};
      done = true;
    } catch (ParseFailure&) {
      // Both the position and the items gathered so far must be reset, or the second parse would
      // start midway and list items twice.
      pos_ = saved;
      items.clear();
    }
  }
  if (!done) with_items(false, items);
  // Stays outside the try above, so that an error in the body is reported and not mistaken for a
  // wrong guess about the parentheses.
  List<Stmt> body = block("'with' statement", header);
  auto* s = node_at<With>({toks_[start].range.start, last_end()});
  s->items = list(items);
  s->body = body;
  s->is_async = is_async;
  return s;
}

// Parses the body, any except clauses, then `else` and `finally`. Both kinds of except clause go
// through one loop, and the two flags make sure that a single statement doesn't mix them.
Stmt* Parser::try_statement() {
  size_t start = mark();
  uint32_t header = tok().range.start;
  ++pos_;
  List<Stmt> body = block("'try' statement", header);
  Scratch<ExceptHandler*> handlers(*this);
  bool any_star = false;
  bool any_plain = false;
  while (at_kw(Kw::Except)) {
    size_t hstart = mark();
    uint32_t hheader = tok().range.start;
    ++pos_;
    bool star = accept_op(Op::Star);
    (star ? any_star : any_plain) = true;
    if (any_star && any_plain) fail("cannot have both 'except' and 'except*' on the same 'try'", toks_[hstart].range);
    Expr* type = nullptr;
    std::optional<Identifier> name;
    if (!at_op(Op::Colon)) {
      size_t tstart = mark();
      type = expression();
      // With python313_ set, `except A, B:` is an error. Otherwise the list becomes a Tuple, just
      // as if it had been parenthesized, but then it can't take an `as` name.
      if (at_op(Op::Comma) && python313_) fail("multiple exception types must be parenthesized", type->range);
      if (at_op(Op::Comma)) {
        Scratch<Expr*> elts(*this, type);
        while (accept_op(Op::Comma)) {
          // Lets a trailing comma end the list: `except A,:` gives a tuple of one.
          if (at_op(Op::Colon)) break;
          elts.push_back(expression());
        }
        auto* t = node<Tuple>(tstart);
        t->elts = list(elts);
        type = t;
        if (at_kw(Kw::As)) fail("multiple exception types must be parenthesized when using 'as'", type->range);
      }
      if (accept_kw(Kw::As)) name = expect_name();
    } else if (star) {
      fail("expected one or more exception types", tok().range);
    }
    List<Stmt> hbody = block(star ? "'except*' block" : "'except' statement", hheader);
    auto* h = node_at<ExceptHandler>({toks_[hstart].range.start, last_end()});
    h->type = type;
    h->name = name;
    h->body = hbody;
    handlers.push_back(h);
  }
  List<Stmt> orelse;
  List<Stmt> finalbody;
  // `else` needs a handler before it. In `try: ... else: ...` it stays unread, so neither handlers
  // nor a finally body exist and the check below fails.
  if (!handlers.empty() && at_kw(Kw::Else)) {
    orelse = else_block();
  }
  if (at_kw(Kw::Finally)) {
    uint32_t fstart = tok().range.start;
    ++pos_;
    finalbody = block("'finally' statement", fstart);
  }
  if (handlers.empty() && finalbody.empty()) fail("expected 'except' or 'finally' block", last_token_range());
  auto* s = node_at<Try>({toks_[start].range.start, last_end()});
  s->body = body;
  s->handlers = list(handlers);
  s->orelse = orelse;
  s->finalbody = finalbody;
  s->is_star = any_star;
  return s;
}

// Tells a match statement from a use of the name `match` by parsing a subject on trial and asking
// for a colon followed by a Newline. In `match[x]: int = 3` the subject `[x]` and the colon fit,
// but `int` follows, so the answer is false and the line is parsed as an annotation. pos_ is
// restored whatever the result.
bool Parser::looks_like_match() {
  // Settles common cases such as `match = 1` or `match.x` without a trial parse.
  if (!starts_expression(1) && !at_op(Op::Star, 1)) return false;
  size_t saved = mark();
  bool ok = false;
  try {
    ++pos_;
    star_named_expression();
    while (accept_op(Op::Comma)) {
      if (at_op(Op::Colon)) break;
      star_named_expression();
    }
    ok = at_op(Op::Colon) && at_kind(TokenKind::Newline, 1);
  } catch (ParseFailure&) {
    ok = false;
  }
  pos_ = saved;
  return ok;
}

// Call only after looks_like_match() has returned true, as statement() does. That check has seen
// the colon and the Newline, which is why the Newline is skipped here without a test.
Stmt* Parser::match_statement() {
  size_t start = mark();
  uint32_t header = tok().range.start;
  ++pos_;  // match
  size_t sstart = mark();
  Expr* subject = star_named_expression();
  // `match a, b:` has a tuple as its subject, and even `match a,:` does: the comma makes the
  // tuple, not the number of elements.
  if (at_op(Op::Comma)) {
    Scratch<Expr*> elts(*this, subject);
    while (accept_op(Op::Comma)) {
      if (at_op(Op::Colon)) break;
      elts.push_back(star_named_expression());
    }
    auto* t = node<Tuple>(sstart);
    t->elts = list(elts);
    subject = t;
  }
  expect_op(Op::Colon);
  ++pos_;  // Newline
  if (!at_kind(TokenKind::Indent)) fail_indent("'match' statement", header);
  ++pos_;
  std::vector<MatchCase*> cases;
  while (!at_kind(TokenKind::Dedent)) {
    // Only case clauses may stand directly in the body. Each one's block() consumes its own
    // Dedent, so the Dedent that ends this loop is that of the match statement.
    if (!at_kw(Kw::Case)) fail_here();
    size_t cstart = mark();
    uint32_t cheader = tok().range.start;
    ++pos_;
    Pattern* pat = patterns();
    Expr* guard = accept_kw(Kw::If) ? named_expression() : nullptr;
    List<Stmt> body = block("'case' statement", cheader);
    auto* c = node_at<MatchCase>({toks_[cstart].range.start, last_end()});
    c->pattern = pat;
    c->guard = guard;
    c->body = body;
    cases.push_back(c);
  }
  ++pos_;  // Dedent
  auto* s = node_at<Match>({toks_[start].range.start, last_end()});
  s->subject = subject;
  s->cases = list(cases);
  return s;
}

}  // namespace brevant::python::detail
