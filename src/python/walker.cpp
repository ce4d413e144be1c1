// Default traversal of every node kind, in source or evaluation order.
#include "python/walker.h"

namespace brevant::python {

void Visitor::visit_stmt(const Stmt& stmt) { walk_stmt(*this, stmt); }
void Visitor::visit_expr(const Expr& expr) { walk_expr(*this, expr); }
void Visitor::visit_pattern(const Pattern& pattern) { walk_pattern(*this, pattern); }
void Visitor::visit_decorator(const Expr& decorator) { visit_expr(decorator); }
void Visitor::visit_annotation(const Expr& annotation) { visit_expr(annotation); }
void Visitor::visit_arguments(const Arguments& arguments) { walk_arguments(*this, arguments); }
void Visitor::visit_arg(const Arg& arg) { walk_arg(*this, arg); }
void Visitor::visit_keyword(const Keyword& keyword) { walk_keyword(*this, keyword); }
void Visitor::visit_alias(const Alias&) {}
void Visitor::visit_with_item(const WithItem& item) { walk_with_item(*this, item); }
void Visitor::visit_match_case(const MatchCase& match_case) { walk_match_case(*this, match_case); }
void Visitor::visit_comprehension(const Comprehension& c) { walk_comprehension(*this, c); }
void Visitor::visit_except_handler(const ExceptHandler& h) { walk_except_handler(*this, h); }
void Visitor::visit_type_param(const TypeParam& param) { walk_type_param(*this, param); }
void Visitor::visit_body(List<Stmt> body) { walk_body(*this, body); }

namespace {
bool evaluation(const Visitor& v) { return v.order() == WalkOrder::Evaluation; }

void visit_opt(Visitor& v, const Expr* e) {
  if (e) v.visit_expr(*e);
}
void visit_all(Visitor& v, List<Expr> items) {
  for (const Expr* e : items) visit_opt(v, e);
}
void visit_type_params(Visitor& v, List<TypeParam> params) {
  for (const TypeParam* p : params) v.visit_type_param(*p);
}

// Positional arguments and keywords of a call or class statement: interleaved
// as written in source order, positional first in evaluation order.
void visit_call_arguments(Visitor& v, List<Expr> args, List<Keyword> keywords) {
  if (evaluation(v)) {
    visit_all(v, args);
    for (const Keyword* k : keywords) v.visit_keyword(*k);
    return;
  }
  size_t i = 0;
  size_t j = 0;
  while (i < args.size() || j < keywords.size()) {
    if (j == keywords.size() || (i < args.size() && args[i]->range.start < keywords[j]->range.start)) {
      v.visit_expr(*args[i++]);
    } else {
      v.visit_keyword(*keywords[j++]);
    }
  }
}

void visit_generators(Visitor& v, List<Comprehension> generators) {
  for (const Comprehension* c : generators) v.visit_comprehension(*c);
}
}  // namespace

void walk_definition_head(Visitor& v, const Stmt& stmt) {
  if (const auto* f = dyn_cast<FunctionDef>(&stmt)) {
    for (const Expr* d : f->decorator_list) v.visit_decorator(*d);
    visit_type_params(v, f->type_params);
    v.visit_arguments(*f->args);
    if (f->returns) v.visit_annotation(*f->returns);
  } else if (const auto* c = dyn_cast<ClassDef>(&stmt)) {
    for (const Expr* d : c->decorator_list) v.visit_decorator(*d);
    visit_type_params(v, c->type_params);
    visit_call_arguments(v, c->bases, c->keywords);
  }
}

void walk_stmt(Visitor& v, const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::FunctionDef:
      walk_definition_head(v, stmt);
      v.visit_body(cast<FunctionDef>(stmt).body);
      return;
    case NodeKind::ClassDef:
      walk_definition_head(v, stmt);
      v.visit_body(cast<ClassDef>(stmt).body);
      return;
    case NodeKind::Return: visit_opt(v, cast<Return>(stmt).value); return;
    case NodeKind::Delete: visit_all(v, cast<Delete>(stmt).targets); return;
    case NodeKind::Assign: {
      const auto& a = cast<Assign>(stmt);
      if (evaluation(v)) v.visit_expr(*a.value);
      visit_all(v, a.targets);
      if (!evaluation(v)) v.visit_expr(*a.value);
      return;
    }
    case NodeKind::TypeAlias: {
      const auto& t = cast<TypeAlias>(stmt);
      v.visit_expr(*t.name);
      visit_type_params(v, t.type_params);
      v.visit_expr(*t.value);
      return;
    }
    case NodeKind::AugAssign: {
      const auto& a = cast<AugAssign>(stmt);
      if (evaluation(v)) v.visit_expr(*a.value);
      v.visit_expr(*a.target);
      if (!evaluation(v)) v.visit_expr(*a.value);
      return;
    }
    case NodeKind::AnnAssign: {
      const auto& a = cast<AnnAssign>(stmt);
      if (!evaluation(v)) {
        v.visit_expr(*a.target);
        v.visit_annotation(*a.annotation);
        visit_opt(v, a.value);
      } else if (v.annotation_place() == AnnotationPlace::BeforeTarget) {
        visit_opt(v, a.value);
        v.visit_annotation(*a.annotation);
        v.visit_expr(*a.target);
      } else {
        visit_opt(v, a.value);
        v.visit_expr(*a.target);
        v.visit_annotation(*a.annotation);
      }
      return;
    }
    case NodeKind::For: {
      const auto& f = cast<For>(stmt);
      if (evaluation(v)) v.visit_expr(*f.iter);
      v.visit_expr(*f.target);
      if (!evaluation(v)) v.visit_expr(*f.iter);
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
      visit_opt(v, r.exc);
      visit_opt(v, r.cause);
      return;
    }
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
      visit_opt(v, a.msg);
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

void walk_expr(Visitor& v, const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::BoolOp: visit_all(v, cast<BoolOp>(expr).values); return;
    case NodeKind::NamedExpr: {
      const auto& n = cast<NamedExpr>(expr);
      if (evaluation(v)) v.visit_expr(*n.value);
      v.visit_expr(*n.target);
      if (!evaluation(v)) v.visit_expr(*n.value);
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
    case NodeKind::IfExp: {
      const auto& i = cast<IfExp>(expr);
      if (evaluation(v)) {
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
      for (size_t i = 0; i < d.values.size(); ++i) {
        visit_opt(v, d.keys[i]);
        v.visit_expr(*d.values[i]);
      }
      return;
    }
    case NodeKind::Set: visit_all(v, cast<Set>(expr).elts); return;
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp: {
      const Expr* elt;
      List<Comprehension> gens;
      if (auto* l = dyn_cast<ListComp>(&expr)) {
        elt = l->elt, gens = l->generators;
      } else if (auto* s = dyn_cast<SetComp>(&expr)) {
        elt = s->elt, gens = s->generators;
      } else {
        elt = cast<GeneratorExp>(expr).elt, gens = cast<GeneratorExp>(expr).generators;
      }
      if (evaluation(v)) visit_generators(v, gens);
      v.visit_expr(*elt);
      if (!evaluation(v)) visit_generators(v, gens);
      return;
    }
    case NodeKind::DictComp: {
      const auto& d = cast<DictComp>(expr);
      if (evaluation(v)) visit_generators(v, d.generators);
      v.visit_expr(*d.key);
      v.visit_expr(*d.value);
      if (!evaluation(v)) visit_generators(v, d.generators);
      return;
    }
    case NodeKind::Await: v.visit_expr(*cast<Await>(expr).value); return;
    case NodeKind::Yield: visit_opt(v, cast<Yield>(expr).value); return;
    case NodeKind::YieldFrom: v.visit_expr(*cast<YieldFrom>(expr).value); return;
    case NodeKind::Compare: {
      const auto& c = cast<Compare>(expr);
      v.visit_expr(*c.left);
      visit_all(v, c.comparators);
      return;
    }
    case NodeKind::Call: {
      const auto& c = cast<Call>(expr);
      v.visit_expr(*c.func);
      visit_call_arguments(v, c.args, c.keywords);
      return;
    }
    case NodeKind::FormattedValue: {
      const auto& f = cast<FormattedValue>(expr);
      v.visit_expr(*f.value);
      visit_opt(v, f.format_spec);
      return;
    }
    case NodeKind::Interpolation: {
      const auto& f = cast<Interpolation>(expr);
      v.visit_expr(*f.value);
      visit_opt(v, f.format_spec);
      return;
    }
    case NodeKind::JoinedStr: visit_all(v, cast<JoinedStr>(expr).values); return;
    case NodeKind::TemplateStr: visit_all(v, cast<TemplateStr>(expr).values); return;
    case NodeKind::Attribute: v.visit_expr(*cast<Attribute>(expr).value); return;
    case NodeKind::Subscript: {
      const auto& s = cast<Subscript>(expr);
      v.visit_expr(*s.value);
      v.visit_expr(*s.slice);
      return;
    }
    case NodeKind::Starred: v.visit_expr(*cast<Starred>(expr).value); return;
    case NodeKind::List: visit_all(v, cast<ListExpr>(expr).elts); return;
    case NodeKind::Tuple: visit_all(v, cast<Tuple>(expr).elts); return;
    case NodeKind::Slice: {
      const auto& s = cast<Slice>(expr);
      visit_opt(v, s.lower);
      visit_opt(v, s.upper);
      visit_opt(v, s.step);
      return;
    }
    default: return;  // Constant, Name
  }
}

void walk_pattern(Visitor& v, const Pattern& pattern) {
  switch (pattern.kind) {
    case NodeKind::MatchValue: v.visit_expr(*cast<MatchValue>(pattern).value); return;
    case NodeKind::MatchSequence:
      for (const Pattern* p : cast<MatchSequence>(pattern).patterns) v.visit_pattern(*p);
      return;
    case NodeKind::MatchMapping: {
      const auto& m = cast<MatchMapping>(pattern);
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
    case NodeKind::MatchAs:
      if (const Pattern* p = cast<MatchAs>(pattern).pattern) v.visit_pattern(*p);
      return;
    case NodeKind::MatchOr:
      for (const Pattern* p : cast<MatchOr>(pattern).patterns) v.visit_pattern(*p);
      return;
    default: return;  // MatchSingleton, MatchStar
  }
}

void walk_arguments(Visitor& v, const Arguments& a) {
  size_t positional = a.posonlyargs.size() + a.args.size();
  size_t first_default = positional - a.defaults.size();
  auto param = [&](size_t i) -> const Arg& {
    return i < a.posonlyargs.size() ? *a.posonlyargs[i] : *a.args[i - a.posonlyargs.size()];
  };
  if (evaluation(v)) {
    visit_all(v, a.defaults);
    visit_all(v, a.kw_defaults);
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
  for (size_t i = 0; i < a.kwonlyargs.size(); ++i) {
    v.visit_arg(*a.kwonlyargs[i]);
    visit_opt(v, a.kw_defaults[i]);
  }
  if (a.kwarg) v.visit_arg(*a.kwarg);
}
void walk_arg(Visitor& v, const Arg& arg) {
  if (arg.annotation) v.visit_annotation(*arg.annotation);
}
void walk_keyword(Visitor& v, const Keyword& k) { v.visit_expr(*k.value); }

void walk_with_item(Visitor& v, const WithItem& item) {
  v.visit_expr(*item.context_expr);
  visit_opt(v, item.optional_vars);
}

void walk_match_case(Visitor& v, const MatchCase& c) {
  v.visit_pattern(*c.pattern);
  visit_opt(v, c.guard);
  v.visit_body(c.body);
}

void walk_comprehension(Visitor& v, const Comprehension& c) {
  if (evaluation(v)) v.visit_expr(*c.iter);
  v.visit_expr(*c.target);
  if (!evaluation(v)) v.visit_expr(*c.iter);
  visit_all(v, c.ifs);
}

void walk_except_handler(Visitor& v, const ExceptHandler& h) {
  visit_opt(v, h.type);
  v.visit_body(h.body);
}

void walk_type_param(Visitor& v, const TypeParam& param) {
  for_each_type_param_expr(param, [&](const Expr& e) { v.visit_expr(e); });
}

void walk_body(Visitor& v, List<Stmt> body) {
  for (const Stmt* s : body) v.visit_stmt(*s);
}

}  // namespace brevant::python
