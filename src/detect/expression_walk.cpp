// The detector's expression visitor: lambdas and assignment expressions are
// handled on their own; every other expression, and the expressions inside
// match patterns, are descended into by the shared tree walker in evaluation
// order (a walrus in a comprehension's iterable binds before its element).
#include "detect/function_defaults.h"
#include "detect/statement_walk.h"
#include "python/walker.h"

namespace brevant::detect {
namespace {

class ExpressionDetector final : public python::Visitor {
 public:
  explicit ExpressionDetector(DetectorState& state) : python::Visitor(python::WalkOrder::Evaluation), state_(state) {}

  void visit_expr(const python::Expr& expr) override {
    if (const auto* lambda = python::dyn_cast<python::Lambda>(&expr)) {
      detect_lambda(state_, *lambda);
      return;
    }
    python::walk_expr(*this, expr);
    if (const auto* walrus = python::dyn_cast<python::NamedExpr>(&expr);
        walrus != nullptr && state_.lambda_level == 0) {
      bind_walrus_target(state_, *walrus->target);
    }
  }

 private:
  DetectorState& state_;
};

}  // namespace

void detect_expr(DetectorState& state, const python::Expr& expr) {
  ExpressionDetector visitor(state);
  visitor.visit_expr(expr);
}

void detect_pattern(DetectorState& state, const python::Pattern& pattern) {
  ExpressionDetector visitor(state);
  visitor.visit_pattern(pattern);
}

void detect_children(DetectorState& state, const python::Stmt& stmt) {
  ExpressionDetector visitor(state);
  python::walk_stmt(visitor, stmt);
}

}  // namespace brevant::detect
