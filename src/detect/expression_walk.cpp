// The detector's expression visitor: lambdas and assignment expressions are
// handled on their own, every other expression is walked into its children.
#include "detect/function_defaults.h"

namespace brevant::detect {
namespace {

using python::dyn_cast;

void detect_comprehensions(DetectorState& state, python::List<python::Comprehension> generators) {
  for (const python::Comprehension* c : generators) {
    detect_expr(state, *c->iter);
    detect_expr(state, *c->target);
    for (const python::Expr* test : c->ifs) detect_expr(state, *test);
  }
}

void detect_all(DetectorState& state, python::List<python::Expr> exprs) {
  for (const python::Expr* e : exprs) {
    if (e != nullptr) detect_expr(state, *e);
  }
}

void detect_optional(DetectorState& state, const python::Expr* e) {
  if (e != nullptr) detect_expr(state, *e);
}

}  // namespace

void detect_expr(DetectorState& state, const python::Expr& expr) {
  using K = python::NodeKind;
  switch (expr.kind) {
    case K::Lambda:
      detect_lambda(state, python::cast<python::Lambda>(expr));
      return;
    case K::NamedExpr: {
      const auto& e = python::cast<python::NamedExpr>(expr);
      detect_expr(state, *e.value);
      detect_expr(state, *e.target);
      if (state.lambda_level == 0) bind_walrus_target(state, *e.target);
      return;
    }
    case K::BoolOp:
      detect_all(state, python::cast<python::BoolOp>(expr).values);
      return;
    case K::BinOp: {
      const auto& e = python::cast<python::BinOp>(expr);
      detect_expr(state, *e.left);
      detect_expr(state, *e.right);
      return;
    }
    case K::UnaryOp:
      detect_expr(state, *python::cast<python::UnaryOp>(expr).operand);
      return;
    case K::IfExp: {
      const auto& e = python::cast<python::IfExp>(expr);
      detect_expr(state, *e.test);
      detect_expr(state, *e.body);
      detect_expr(state, *e.orelse);
      return;
    }
    case K::Dict: {
      const auto& e = python::cast<python::Dict>(expr);
      for (size_t i = 0; i < e.values.size(); ++i) {
        if (i < e.keys.size()) detect_optional(state, e.keys[i]);
        detect_expr(state, *e.values[i]);
      }
      return;
    }
    case K::Set:
      detect_all(state, python::cast<python::Set>(expr).elts);
      return;
    case K::ListComp: {
      const auto& e = python::cast<python::ListComp>(expr);
      detect_comprehensions(state, e.generators);
      detect_expr(state, *e.elt);
      return;
    }
    case K::SetComp: {
      const auto& e = python::cast<python::SetComp>(expr);
      detect_comprehensions(state, e.generators);
      detect_expr(state, *e.elt);
      return;
    }
    case K::GeneratorExp: {
      const auto& e = python::cast<python::GeneratorExp>(expr);
      detect_comprehensions(state, e.generators);
      detect_expr(state, *e.elt);
      return;
    }
    case K::DictComp: {
      const auto& e = python::cast<python::DictComp>(expr);
      detect_comprehensions(state, e.generators);
      detect_expr(state, *e.key);
      detect_expr(state, *e.value);
      return;
    }
    case K::Await:
      detect_optional(state, python::cast<python::Await>(expr).value);
      return;
    case K::Yield:
      detect_optional(state, python::cast<python::Yield>(expr).value);
      return;
    case K::YieldFrom:
      detect_optional(state, python::cast<python::YieldFrom>(expr).value);
      return;
    case K::Compare: {
      const auto& e = python::cast<python::Compare>(expr);
      detect_expr(state, *e.left);
      detect_all(state, e.comparators);
      return;
    }
    case K::Call: {
      const auto& e = python::cast<python::Call>(expr);
      detect_expr(state, *e.func);
      detect_all(state, e.args);
      for (const python::Keyword* k : e.keywords) detect_expr(state, *k->value);
      return;
    }
    case K::FormattedValue: {
      const auto& e = python::cast<python::FormattedValue>(expr);
      detect_expr(state, *e.value);
      detect_optional(state, e.format_spec);
      return;
    }
    case K::Interpolation: {
      const auto& e = python::cast<python::Interpolation>(expr);
      detect_expr(state, *e.value);
      detect_optional(state, e.format_spec);
      return;
    }
    case K::JoinedStr:
      detect_all(state, python::cast<python::JoinedStr>(expr).values);
      return;
    case K::TemplateStr:
      detect_all(state, python::cast<python::TemplateStr>(expr).values);
      return;
    case K::Attribute:
      detect_expr(state, *python::cast<python::Attribute>(expr).value);
      return;
    case K::Subscript: {
      const auto& e = python::cast<python::Subscript>(expr);
      detect_expr(state, *e.value);
      detect_expr(state, *e.slice);
      return;
    }
    case K::Starred:
      detect_expr(state, *python::cast<python::Starred>(expr).value);
      return;
    case K::List:
      detect_all(state, python::cast<python::ListExpr>(expr).elts);
      return;
    case K::Tuple:
      detect_all(state, python::cast<python::Tuple>(expr).elts);
      return;
    case K::Slice: {
      const auto& e = python::cast<python::Slice>(expr);
      detect_optional(state, e.lower);
      detect_optional(state, e.upper);
      detect_optional(state, e.step);
      return;
    }
    default:
      return;  // names and constants have no sub-expressions
  }
}

}  // namespace brevant::detect
