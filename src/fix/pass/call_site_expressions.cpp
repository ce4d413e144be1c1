// The expression walk of the call-site pass: every call goes to the call
// rewriting before its parts are walked, comprehensions, lambdas and
// assignment expressions keep the scope model in step, and a fixed function
// that is only named draws a warning.
#include <algorithm>

#include "fix/pass/call_rewriting.h"
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/call_targets.h"
#include "fix/pass/rewriter_descent.h"

namespace brevant::fix {

using namespace python;

namespace {

bool is_load(const Expr& expr) {
  if (const auto* name = dyn_cast<Name>(&expr)) return name->ctx == ExprContext::Load;
  if (const auto* attribute = dyn_cast<Attribute>(&expr)) return attribute->ctx == ExprContext::Load;
  return false;
}

}  // namespace

void CallSiteRewriter::visit_expr(const Expr* expr) {
  if (expr != nullptr) visit_expr(*expr);
}

void CallSiteRewriter::walk_expr_children(const Expr& expr) {
  RewriterDescent descent(*this, WalkOrder::Source);
  python::walk_expr(descent, expr);
}

void CallSiteRewriter::visit_expr(const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Call: {
      const auto& call = cast<Call>(expr);
      callee_ranges.insert(range_key(call.func->range));
      rewrite_call(*this, call);
      walk_expr_children(expr);
      return;
    }
    case NodeKind::Name:
    case NodeKind::Attribute:
      if (!callee_ranges.contains(range_key(expr.range))) check_not_called(expr);
      check_field_read(expr);
      walk_expr_children(expr);
      return;
    case NodeKind::ListComp: walk_comprehension(expr, cast<ListComp>(expr).generators); return;
    case NodeKind::SetComp: walk_comprehension(expr, cast<SetComp>(expr).generators); return;
    case NodeKind::DictComp: walk_comprehension(expr, cast<DictComp>(expr).generators); return;
    case NodeKind::GeneratorExp: walk_comprehension(expr, cast<GeneratorExp>(expr).generators); return;
    case NodeKind::Lambda: walk_lambda(cast<Lambda>(expr)); return;
    case NodeKind::NamedExpr: walk_named_expr(cast<NamedExpr>(expr)); return;
    case NodeKind::JoinedStr: {
      const auto& joined = cast<JoinedStr>(expr);
      // A format spec has no parts: its fields lie in the enclosing f-string.
      if (joined.parts.empty()) {
        walk_expr_children(expr);
        return;
      }
      fstrings.push_back(&joined);
      walk_expr_children(expr);
      fstrings.pop_back();
      return;
    }
    case NodeKind::FormattedValue: {
      const auto& field = cast<FormattedValue>(expr);
      walk_format_field(*field.value, field.format_spec, field.debug, true);
      return;
    }
    case NodeKind::Interpolation: {
      const auto& field = cast<Interpolation>(expr);
      walk_format_field(*field.value, field.format_spec, field.debug, false);
      return;
    }
    default: walk_expr_children(expr); return;
  }
}

void CallSiteRewriter::check_not_called(const Expr& expr) {
  // A name being bound or deleted is not a reference to what it held.
  if (!is_load(expr)) return;
  const CallTarget tie = resolve_call_target(*this, expr);
  if (tie.target == nullptr) return;
  const bool callable = std::holds_alternative<model::FunctionTarget>(tie.target->kind) ||
                        std::holds_alternative<model::MethodTarget>(tie.target->kind);
  if (!callable) return;
  const std::string_view name = isa<Name>(expr) ? cast<Name>(expr).id : cast<Attribute>(expr).attr.text;
  record_skipped_call(expr.range.start, name, kNamedNotCalled);
}

void CallSiteRewriter::walk_comprehension(const Expr& expr, List<Comprehension> generators) {
  if (generators.empty()) return;
  visit_expr(generators.front()->iter);
  ScopeFrame frame;
  frame.kind = ScopeKind::Comprehension;
  frame.deferred = expr.kind == NodeKind::GeneratorExp;
  for (const Comprehension* clause : generators) model::bind_target_names(frame.record, *clause->target);
  const FrameGuard open(*this, std::move(frame));
  for (size_t i = 0; i < generators.size(); ++i) {
    const Comprehension& clause = *generators[i];
    if (i > 0) visit_expr(clause.iter);
    visit_expr(clause.target);
    for (const Expr* condition : clause.ifs) visit_expr(condition);
  }
  switch (expr.kind) {
    case NodeKind::ListComp: visit_expr(cast<ListComp>(expr).elt); break;
    case NodeKind::SetComp: visit_expr(cast<SetComp>(expr).elt); break;
    case NodeKind::GeneratorExp: visit_expr(cast<GeneratorExp>(expr).elt); break;
    case NodeKind::DictComp:
      visit_expr(cast<DictComp>(expr).key);
      visit_expr(cast<DictComp>(expr).value);
      break;
    default: break;
  }
}

void CallSiteRewriter::walk_lambda(const Lambda& lambda) {
  visit_parameters(lambda.args);
  ScopeFrame frame;
  frame.kind = ScopeKind::Lambda;
  if (lambda.args != nullptr) model::bind_parameter_names(frame.record, *lambda.args);
  const ScopeFrame* code = innermost_code();
  if (code != nullptr && code->receiver && !frame.record.bound.contains(code->receiver->parameter)) {
    frame.receiver = code->receiver;
  }
  if (directly_in_class_body()) {
    frame.enclosing_class = innermost_class()->qualname;
  } else if (code != nullptr) {
    frame.enclosing_class = code->enclosing_class;
  }
  const FrameGuard open(*this, std::move(frame));
  visit_expr(lambda.body);
}

void CallSiteRewriter::walk_named_expr(const NamedExpr& named) {
  const NameSet names = names_bound_by(*named.target);
  if (directly_in_class_body()) {
    visit_expr(named.value);
    visit_expr(named.target);
    for (const std::string& name : names) {
      innermost_class()->bindings.erase(name);
      frames.back().record.bound.insert(name);
    }
    return;
  }
  visit_expr(named.value);
  if (frames.empty()) {
    mark_module_rebound(*this, names);
    return;
  }
  visit_expr(named.target);
  if (const auto* name = dyn_cast<Name>(named.target)) record_instance_binding(*this, name->id, *named.value);
  ScopeFrame* lambda = innermost_frame(ScopeKind::Lambda);
  ScopeFrame* function = innermost_frame(ScopeKind::Function);
  if (lambda != nullptr && (function == nullptr || lambda > function)) {
    for (const std::string& name : names) lambda->record.bound.insert(name);
  } else if (function != nullptr) {
    forget_bindings(&function->bindings, names);
  } else {
    mark_module_rebound(*this, names);
  }
}

void CallSiteRewriter::walk_format_field(const Expr& value, const Expr* format_spec, bool self_documenting,
                                         bool in_fstring) {
  FormatField field{{}, self_documenting};
  if (in_fstring && !fstrings.empty()) {
    for (const StringPart& part : fstrings.back()->parts) {
      if (part.kind != StringPartKind::FString || value.range.start < part.range.start ||
          value.range.start >= part.range.end) {
        continue;
      }
      std::string_view written = text.substr(part.range.start, part.range.length());
      written.remove_prefix(std::min(written.find_first_of("'\""), written.size()));
      const bool triple = written.size() >= 6 && written[1] == written[0] && written[2] == written[0];
      field.delimiter = written.substr(0, triple ? 3 : std::min<size_t>(written.size(), 1));
      break;
    }
  }
  format_fields.push_back(field);
  visit_expr(value);
  format_fields.pop_back();
  // The spec is not part of the text a self-documenting field prints; its
  // own fields are walked as fields of their own.
  visit_expr(format_spec);
}

void CallSiteRewriter::visit_parameters(const Arguments* parameters) {
  if (parameters == nullptr) return;
  for (const Expr* value : parameters->defaults) visit_expr(value);
  for (const Expr* value : parameters->kw_defaults) visit_expr(value);
  if (annotations_deferred) return;
  for (const Arg* arg : parameters->posonlyargs) visit_annotation(arg->annotation);
  for (const Arg* arg : parameters->args) visit_annotation(arg->annotation);
  if (parameters->vararg != nullptr) visit_annotation(parameters->vararg->annotation);
  for (const Arg* arg : parameters->kwonlyargs) visit_annotation(arg->annotation);
  if (parameters->kwarg != nullptr) visit_annotation(parameters->kwarg->annotation);
}

}  // namespace brevant::fix
