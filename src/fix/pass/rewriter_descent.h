// The shared tree walker bound to the call-site rewriter: every child it
// reaches goes back to the rewriter's own handlers, so the rewriter needs to
// know only the node kinds it treats specially.
#pragma once
#include "fix/pass/call_site_rewriter.h"
#include "python/walker.h"

namespace brevant::fix {

class RewriterDescent final : public python::Visitor {
 public:
  // Expressions' children are visited as written; statements' parts in
  // evaluation order, an annotation before its target.
  RewriterDescent(CallSiteRewriter& rewriter, python::WalkOrder order)
      : python::Visitor(order, python::AnnotationPlace::BeforeTarget), rewriter_(rewriter) {}

  void visit_definition_head(const python::Stmt& definition) { python::walk_definition_head(*this, definition); }

  void visit_stmt(const python::Stmt& stmt) override { rewriter_.visit_stmt(stmt); }
  void visit_expr(const python::Expr& expr) override { rewriter_.visit_expr(expr); }
  void visit_decorator(const python::Expr& decorator) override { rewriter_.rewrite_decorator(decorator); }
  void visit_annotation(const python::Expr& annotation) override { rewriter_.visit_annotation(&annotation); }
  void visit_arguments(const python::Arguments& arguments) override { rewriter_.visit_parameters(&arguments); }
  void visit_except_handler(const python::ExceptHandler& handler) override { rewriter_.visit_except_handler(handler); }
  // A class pattern matches by isinstance and a value pattern compares:
  // neither calls what it names.
  void visit_pattern(const python::Pattern& pattern) override {
    ++rewriter_.in_place_depth;
    python::walk_pattern(*this, pattern);
    --rewriter_.in_place_depth;
  }
  // An `elif` clause is part of the statement walked plainly: its test and
  // body come next, not a statement of its own.
  void visit_body(python::List<python::Stmt> body) override {
    if (body.size() == 1) {
      if (const auto* elif = python::dyn_cast<python::If>(body.front()); elif != nullptr && elif->is_elif) {
        python::walk_stmt(*this, *elif);
        return;
      }
    }
    rewriter_.visit_body(body);
  }

 private:
  CallSiteRewriter& rewriter_;
};

}  // namespace brevant::fix
