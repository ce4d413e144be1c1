// The children of each node kind, in source or evaluation order: the one
// place that knows them. Templates over the visitor's type, so that a final
// visitor's hooks are called directly rather than through the vtable.
#pragma once
#include "python/walker.h"

namespace brevant::python {

namespace walker_detail {
// Takes the base Visitor, not the template type, and asks the visitor for its order at every call.
// Code below tests it twice around a target, so the answer must not change while a node is being
// walked, or a child would be visited twice or not at all.
inline bool evaluation(const Visitor& v) { return v.order() == WalkOrder::Evaluation; }

// A null pointer stands for an absent child and is skipped, so no hook is called for it. Children
// visited by a plain dereference instead must be present.
template <class V>
void visit_opt(V& v, const Expr* e) {
  if (e) v.visit_expr(*e);
}
// Goes through visit_opt, so null entries inside a list are passed over. The keyword-only defaults
// of walk_arguments need that.
template <class V>
void visit_all(V& v, List<Expr> items) {
  for (const Expr* e : items) visit_opt(v, e);
}
template <class V>
void visit_type_params(V& v, List<TypeParam> params) {
  for (const TypeParam* p : params) v.visit_type_param(*p);
}

// Positional arguments and keywords of a call or class statement: interleaved
// as written in source order, positional first in evaluation order.
template <class V>
void visit_call_arguments(V& v, List<Expr> args, List<Keyword> keywords) {
  // For f(a, k=b, *c) the evaluation order is a, *c, k=b, while the merge below gives a, k=b, *c.
  if (evaluation(v)) {
    visit_all(v, args);
    for (const Keyword* k : keywords) v.visit_keyword(*k);
    return;
  }
  size_t i = 0;
  size_t j = 0;
  // Merges two lists by start offset. Each must already be in source order, since only the two
  // front entries are compared.
  while (i < args.size() || j < keywords.size()) {
    // The order of the tests keeps both indexes in range. With the keywords used up, the loop
    // condition guarantees an argument is left; with the arguments used up, the second half is
    // false before args[i] is read, and the keyword branch runs.
    if (j == keywords.size() || (i < args.size() && args[i]->range.start < keywords[j]->range.start)) {
      v.visit_expr(*args[i++]);
    } else {
      v.visit_keyword(*keywords[j++]);
    }
  }
}

template <class V>
void visit_generators(V& v, List<Comprehension> generators) {
  for (const Comprehension* c : generators) v.visit_comprehension(*c);
}
}  // namespace walker_detail

// Visits what belongs to a function or class statement outside its body, so that a visitor can
// handle the head and the body separately. Any other statement kind matches neither cast and
// nothing is visited.
template <class V>
void walk_definition_head(V& v, const Stmt& stmt) {
  if (const auto* f = dyn_cast<FunctionDef>(&stmt)) {
    for (const Expr* d : f->decorator_list) v.visit_decorator(*d);
    walker_detail::visit_type_params(v, f->type_params);
    v.visit_arguments(*f->args);
    if (f->returns) v.visit_annotation(*f->returns);
  } else if (const auto* c = dyn_cast<ClassDef>(&stmt)) {
    for (const Expr* d : c->decorator_list) v.visit_decorator(*d);
    walker_detail::visit_type_params(v, c->type_params);
    walker_detail::visit_call_arguments(v, c->bases, c->keywords);
  }
}

// Visits the direct children only, and each through a hook of v, never by calling the walk
// function of the child's kind. A visitor's override therefore sees every child visited here, and
// decides itself whether to go deeper.
template <class V>
void walk_stmt(V& v, const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::FunctionDef:
      walk_definition_head(v, stmt);
      v.visit_body(cast<FunctionDef>(stmt).body);
      return;
    case NodeKind::ClassDef:
      walk_definition_head(v, stmt);
      v.visit_body(cast<ClassDef>(stmt).body);
      return;
    case NodeKind::Return: walker_detail::visit_opt(v, cast<Return>(stmt).value); return;
    case NodeKind::Delete: walker_detail::visit_all(v, cast<Delete>(stmt).targets); return;
    // For a = b = f() the evaluation order is f(), a, b and the source order a, b, f(). Exactly
    // one of the two tests around the targets holds, so the value is visited once.
    case NodeKind::Assign: {
      const auto& a = cast<Assign>(stmt);
      if (walker_detail::evaluation(v)) v.visit_expr(*a.value);
      walker_detail::visit_all(v, a.targets);
      if (!walker_detail::evaluation(v)) v.visit_expr(*a.value);
      return;
    }
    case NodeKind::TypeAlias: {
      const auto& t = cast<TypeAlias>(stmt);
      v.visit_expr(*t.name);
      walker_detail::visit_type_params(v, t.type_params);
      v.visit_expr(*t.value);
      return;
    }
    // The target is visited once although the statement both reads and stores it; in evaluation
    // order it takes the place of the store, after the value.
    case NodeKind::AugAssign: {
      const auto& a = cast<AugAssign>(stmt);
      if (walker_detail::evaluation(v)) v.visit_expr(*a.value);
      v.visit_expr(*a.target);
      if (!walker_detail::evaluation(v)) v.visit_expr(*a.value);
      return;
    }
    // For x: int = f() the source order is x, int, f(). Evaluation order puts f() first, then int
    // and x, or x and int, as the visitor's annotation_place says. The value is null for a bare x:
    // int, which leaves just the other two.
    case NodeKind::AnnAssign: {
      const auto& a = cast<AnnAssign>(stmt);
      if (!walker_detail::evaluation(v)) {
        v.visit_expr(*a.target);
        v.visit_annotation(*a.annotation);
        walker_detail::visit_opt(v, a.value);
      } else if (v.annotation_place() == AnnotationPlace::BeforeTarget) {
        walker_detail::visit_opt(v, a.value);
        v.visit_annotation(*a.annotation);
        v.visit_expr(*a.target);
      } else {
        walker_detail::visit_opt(v, a.value);
        v.visit_expr(*a.target);
        v.visit_annotation(*a.annotation);
      }
      return;
    }
    // In evaluation order the iterable comes before the target, so a name in the iterable is met
    // before the loop rebinds it, as in for x in x.
    case NodeKind::For: {
      const auto& f = cast<For>(stmt);
      if (walker_detail::evaluation(v)) v.visit_expr(*f.iter);
      v.visit_expr(*f.target);
      if (!walker_detail::evaluation(v)) v.visit_expr(*f.iter);
      v.visit_body(f.body);
      v.visit_body(f.orelse);
      return;
    }
    case NodeKind::While: {
      const auto& w = cast<While>(stmt);
      v.visit_expr(*w.test);
      v.visit_body(w.body);
      v.visit_body(w.orelse);
      return;
    }
    case NodeKind::If: {
      const auto& i = cast<If>(stmt);
      v.visit_expr(*i.test);
      v.visit_body(i.body);
      v.visit_body(i.orelse);
      return;
    }
    case NodeKind::With: {
      const auto& w = cast<With>(stmt);
      for (const WithItem* item : w.items) v.visit_with_item(*item);
      v.visit_body(w.body);
      return;
    }
    case NodeKind::Match: {
      const auto& m = cast<Match>(stmt);
      v.visit_expr(*m.subject);
      for (const MatchCase* c : m.cases) v.visit_match_case(*c);
      return;
    }
    case NodeKind::Raise: {
      const auto& r = cast<Raise>(stmt);
      walker_detail::visit_opt(v, r.exc);
      walker_detail::visit_opt(v, r.cause);
      return;
    }
    // The blocks come in textual order whichever order the visitor asks for. Handlers and the else
    // block are alternatives at run time, so a visitor that tracks control flow can't read the
    // sequence as one path.
    case NodeKind::Try: {
      const auto& t = cast<Try>(stmt);
      v.visit_body(t.body);
      for (const ExceptHandler* h : t.handlers) v.visit_except_handler(*h);
      v.visit_body(t.orelse);
      v.visit_body(t.finalbody);
      return;
    }
    case NodeKind::Assert: {
      const auto& a = cast<Assert>(stmt);
      v.visit_expr(*a.test);
      walker_detail::visit_opt(v, a.msg);
      return;
    }
    case NodeKind::Import:
      for (const Alias* a : cast<Import>(stmt).names) v.visit_alias(*a);
      return;
    case NodeKind::ImportFrom:
      for (const Alias* a : cast<ImportFrom>(stmt).names) v.visit_alias(*a);
      return;
    case NodeKind::ExprStmt: v.visit_expr(*cast<ExprStmt>(stmt).value); return;
    default: return;  // Global, Nonlocal, Pass, Break, Continue
  }
}

template <class V>
void walk_expr(V& v, const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::BoolOp: walker_detail::visit_all(v, cast<BoolOp>(expr).values); return;
    case NodeKind::NamedExpr: {
      const auto& n = cast<NamedExpr>(expr);
      if (walker_detail::evaluation(v)) v.visit_expr(*n.value);
      v.visit_expr(*n.target);
      if (!walker_detail::evaluation(v)) v.visit_expr(*n.value);
      return;
    }
    case NodeKind::BinOp: {
      const auto& b = cast<BinOp>(expr);
      v.visit_expr(*b.left);
      v.visit_expr(*b.right);
      return;
    }
    case NodeKind::UnaryOp: v.visit_expr(*cast<UnaryOp>(expr).operand); return;
    case NodeKind::Lambda: {
      const auto& l = cast<Lambda>(expr);
      v.visit_arguments(*l.args);
      v.visit_expr(*l.body);
      return;
    }
    // For a if c else b the source order is a, c, b and the evaluation order c, a, b. The else
    // operand is last in both.
    case NodeKind::IfExp: {
      const auto& i = cast<IfExp>(expr);
      if (walker_detail::evaluation(v)) {
        v.visit_expr(*i.test);
        v.visit_expr(*i.body);
      } else {
        v.visit_expr(*i.body);
        v.visit_expr(*i.test);
      }
      v.visit_expr(*i.orelse);
      return;
    }
    case NodeKind::Dict: {
      const auto& d = cast<Dict>(expr);
      // keys and values run in parallel, and a **m entry has a null key with m as its value. {**m,
      // "k": 1} thus visits m, "k", 1. The loop indexes keys by the size of values, so the two
      // lists must be equally long.
      for (size_t i = 0; i < d.values.size(); ++i) {
        walker_detail::visit_opt(v, d.keys[i]);
        v.visit_expr(*d.values[i]);
      }
      return;
    }
    case NodeKind::Set: walker_detail::visit_all(v, cast<Set>(expr).elts); return;
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp: {
      // The three kinds have the same two fields but no common type to read them through, so they
      // are copied out first. The last branch can cast unchecked because the case labels admit no
      // fourth kind.
      const Expr* elt;
      List<Comprehension> gens;
      if (auto* l = dyn_cast<ListComp>(&expr)) {
        elt = l->elt, gens = l->generators;
      } else if (auto* s = dyn_cast<SetComp>(&expr)) {
        elt = s->elt, gens = s->generators;
      } else {
        elt = cast<GeneratorExp>(expr).elt, gens = cast<GeneratorExp>(expr).generators;
      }
      // The generators bind the names the element uses. [x * y for x in xs for y in ys] gives the
      // generators first in evaluation order, the element first in source order.
      if (walker_detail::evaluation(v)) walker_detail::visit_generators(v, gens);
      v.visit_expr(*elt);
      if (!walker_detail::evaluation(v)) walker_detail::visit_generators(v, gens);
      return;
    }
    // As for the other comprehensions, with the key ahead of the value in both orders.
    case NodeKind::DictComp: {
      const auto& d = cast<DictComp>(expr);
      if (walker_detail::evaluation(v)) walker_detail::visit_generators(v, d.generators);
      v.visit_expr(*d.key);
      v.visit_expr(*d.value);
      if (!walker_detail::evaluation(v)) walker_detail::visit_generators(v, d.generators);
      return;
    }
    case NodeKind::Await: v.visit_expr(*cast<Await>(expr).value); return;
    case NodeKind::Yield: walker_detail::visit_opt(v, cast<Yield>(expr).value); return;
    case NodeKind::YieldFrom: v.visit_expr(*cast<YieldFrom>(expr).value); return;
    case NodeKind::Compare: {
      const auto& c = cast<Compare>(expr);
      v.visit_expr(*c.left);
      walker_detail::visit_all(v, c.comparators);
      return;
    }
    case NodeKind::Call: {
      const auto& c = cast<Call>(expr);
      v.visit_expr(*c.func);
      walker_detail::visit_call_arguments(v, c.args, c.keywords);
      return;
    }
    case NodeKind::FormattedValue: {
      const auto& f = cast<FormattedValue>(expr);
      v.visit_expr(*f.value);
      walker_detail::visit_opt(v, f.format_spec);
      return;
    }
    case NodeKind::Interpolation: {
      const auto& f = cast<Interpolation>(expr);
      v.visit_expr(*f.value);
      walker_detail::visit_opt(v, f.format_spec);
      return;
    }
    case NodeKind::JoinedStr: walker_detail::visit_all(v, cast<JoinedStr>(expr).values); return;
    case NodeKind::TemplateStr: walker_detail::visit_all(v, cast<TemplateStr>(expr).values); return;
    case NodeKind::Attribute: v.visit_expr(*cast<Attribute>(expr).value); return;
    case NodeKind::Subscript: {
      const auto& s = cast<Subscript>(expr);
      v.visit_expr(*s.value);
      v.visit_expr(*s.slice);
      return;
    }
    case NodeKind::Starred: v.visit_expr(*cast<Starred>(expr).value); return;
    // The node type is ListExpr because List names the template for child lists.
    case NodeKind::List: walker_detail::visit_all(v, cast<ListExpr>(expr).elts); return;
    case NodeKind::Tuple: walker_detail::visit_all(v, cast<Tuple>(expr).elts); return;
    case NodeKind::Slice: {
      const auto& s = cast<Slice>(expr);
      walker_detail::visit_opt(v, s.lower);
      walker_detail::visit_opt(v, s.upper);
      walker_detail::visit_opt(v, s.step);
      return;
    }
    default: return;  // Constant, Name
  }
}

// Only nested patterns and expressions are visited. Names that a pattern binds get no hook call
// here, so a visitor that collects bindings has to take them from the pattern node itself.
template <class V>
void walk_pattern(V& v, const Pattern& pattern) {
  switch (pattern.kind) {
    case NodeKind::MatchValue: v.visit_expr(*cast<MatchValue>(pattern).value); return;
    case NodeKind::MatchSequence:
      for (const Pattern* p : cast<MatchSequence>(pattern).patterns) v.visit_pattern(*p);
      return;
    case NodeKind::MatchMapping: {
      const auto& m = cast<MatchMapping>(pattern);
      // Each key is followed by its own pattern: {"a": x, "b": y} gives "a", x, "b", y. The lists
      // are parallel, and patterns must be at least as long as keys.
      for (size_t i = 0; i < m.keys.size(); ++i) {
        v.visit_expr(*m.keys[i]);
        v.visit_pattern(*m.patterns[i]);
      }
      return;
    }
    case NodeKind::MatchClass: {
      const auto& c = cast<MatchClass>(pattern);
      v.visit_expr(*c.cls);
      for (const Pattern* p : c.patterns) v.visit_pattern(*p);
      for (const Pattern* p : c.kwd_patterns) v.visit_pattern(*p);
      return;
    }
    // The nested pattern is null for a plain capture or the wildcard, which have nothing below
    // them.
    case NodeKind::MatchAs:
      if (const Pattern* p = cast<MatchAs>(pattern).pattern) v.visit_pattern(*p);
      return;
    case NodeKind::MatchOr:
      for (const Pattern* p : cast<MatchOr>(pattern).patterns) v.visit_pattern(*p);
      return;
    default: return;  // MatchSingleton, MatchStar
  }
}

template <class V>
void walk_arguments(V& v, const Arguments& a) {
  size_t positional = a.posonlyargs.size() + a.args.size();
  // Defaults belong to the last positional parameters, counted across the positional-only and
  // ordinary ones together. For def f(a, b=1, /, c=2) there are 3 parameters and 2 defaults, so
  // the first default is at index 1: b takes defaults[0] and c takes defaults[1]. The subtraction
  // is unsigned, so there must never be more defaults than positional parameters.
  size_t first_default = positional - a.defaults.size();
  // Presents the two positional lists as one. In the example above, index 2 is past the two
  // positional-only entries and gives args[0], which is c.
  auto param = [&](size_t i) -> const Arg& {
    return i < a.posonlyargs.size() ? *a.posonlyargs[i] : *a.args[i - a.posonlyargs.size()];
  };
  // All defaults come before any parameter here, and parameters lead to their annotations through
  // walk_arg. def f(a: A = x, *, k: K = y) gives x, y, A, K in evaluation order and A, x, K, y in
  // source order.
  if (walker_detail::evaluation(v)) {
    walker_detail::visit_all(v, a.defaults);
    walker_detail::visit_all(v, a.kw_defaults);
    for (size_t i = 0; i < positional; ++i) v.visit_arg(param(i));
    if (a.vararg) v.visit_arg(*a.vararg);
    for (const Arg* k : a.kwonlyargs) v.visit_arg(*k);
    if (a.kwarg) v.visit_arg(*a.kwarg);
    return;
  }
  for (size_t i = 0; i < positional; ++i) {
    v.visit_arg(param(i));
    if (i >= first_default) v.visit_expr(*a.defaults[i - first_default]);
  }
  if (a.vararg) v.visit_arg(*a.vararg);
  // kw_defaults has one entry per keyword-only parameter, null where the parameter is required, so
  // it is indexed directly and not aligned to the end like the positional defaults.
  for (size_t i = 0; i < a.kwonlyargs.size(); ++i) {
    v.visit_arg(*a.kwonlyargs[i]);
    walker_detail::visit_opt(v, a.kw_defaults[i]);
  }
  if (a.kwarg) v.visit_arg(*a.kwarg);
}
// The annotation goes to visit_annotation, not visit_expr, so a visitor can tell it from an
// ordinary expression. An unannotated parameter has no children.
template <class V>
void walk_arg(V& v, const Arg& arg) {
  if (arg.annotation) v.visit_annotation(*arg.annotation);
}
template <class V>
void walk_keyword(V& v, const Keyword& k) {
  v.visit_expr(*k.value);
}

// The context expression comes before its target in source and at run time alike, so the order is
// not tested.
template <class V>
void walk_with_item(V& v, const WithItem& item) {
  v.visit_expr(*item.context_expr);
  walker_detail::visit_opt(v, item.optional_vars);
}

// The guard follows the pattern because it can use the names the pattern binds, and the body
// follows both.
template <class V>
void walk_match_case(V& v, const MatchCase& c) {
  v.visit_pattern(*c.pattern);
  walker_detail::visit_opt(v, c.guard);
  v.visit_body(c.body);
}

// For x in xs if x, evaluation order gives xs, x, then the condition. Conditions come last in both
// orders, since they can use the target.
template <class V>
void walk_comprehension(V& v, const Comprehension& c) {
  if (walker_detail::evaluation(v)) v.visit_expr(*c.iter);
  v.visit_expr(*c.target);
  if (!walker_detail::evaluation(v)) v.visit_expr(*c.iter);
  walker_detail::visit_all(v, c.ifs);
}

// The type is null for a bare except. The name bound by "as" gets no hook call here.
template <class V>
void walk_except_handler(V& v, const ExceptHandler& h) {
  walker_detail::visit_opt(v, h.type);
  v.visit_body(h.body);
}

// for_each_type_param_expr picks the expressions the parameter holds; each goes to visit_expr, not
// visit_annotation.
template <class V>
void walk_type_param(V& v, const TypeParam& param) {
  for_each_type_param_expr(param, [&](const Expr& e) { v.visit_expr(e); });
}

// An empty list, such as the orelse of a loop without an else, makes no visit_stmt call.
template <class V>
void walk_body(V& v, List<Stmt> body) {
  for (const Stmt* s : body) v.visit_stmt(*s);
}

}  // namespace brevant::python
