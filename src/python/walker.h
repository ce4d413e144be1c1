// Default traversal of the syntax tree. A visitor overrides the visit_* hooks
// it cares about and calls the matching walk_* function to descend further.
#pragma once
#include "python/ast.h"

namespace brevant::python {

// Source order visits children as they are written. Evaluation order
// differs where Python evaluates in another order: an assigned value before
// its targets (=, augmented and annotated assignment, walrus, for, comprehension
// iterables before targets), a conditional expression's test before its body,
// all parameter defaults before any annotation, decorators before everything
// else of a definition, a comprehension's generators before its element.
enum class WalkOrder { Source, Evaluation };

// Where an annotated assignment's annotation comes in evaluation order:
// after its target, as Python evaluates them, or right after the value,
// before the target (the order the fixer's call-site pass keeps).
enum class AnnotationPlace { AfterTarget, BeforeTarget };

class Visitor {
 public:
  explicit Visitor(WalkOrder order = WalkOrder::Source, AnnotationPlace annotation = AnnotationPlace::AfterTarget)
      : order_(order), annotation_(annotation) {}
  virtual ~Visitor() = default;
  WalkOrder order() const { return order_; }
  AnnotationPlace annotation_place() const { return annotation_; }

  // Each hook's default is the matching walk_* below.
  virtual void visit_stmt(const Stmt& stmt);
  virtual void visit_expr(const Expr& expr);
  virtual void visit_pattern(const Pattern& pattern);
  virtual void visit_decorator(const Expr& decorator);  // default: visit_expr
  // A parameter's, a return's or an annotated assignment's annotation.
  virtual void visit_annotation(const Expr& annotation);  // default: visit_expr
  virtual void visit_arguments(const Arguments& arguments);
  virtual void visit_arg(const Arg& arg);
  virtual void visit_keyword(const Keyword& keyword);
  virtual void visit_alias(const Alias& alias);  // default: nothing below it
  virtual void visit_with_item(const WithItem& item);
  virtual void visit_match_case(const MatchCase& match_case);
  virtual void visit_comprehension(const Comprehension& comprehension);
  virtual void visit_except_handler(const ExceptHandler& handler);
  virtual void visit_type_param(const TypeParam& param);
  // A statement list (a body, orelse, finalbody): visit_stmt on each.
  virtual void visit_body(List<Stmt> body);

 private:
  WalkOrder order_;
  AnnotationPlace annotation_;
};

// The children of each node, in the visitor's order.
template <class V>
void walk_stmt(V& visitor, const Stmt& stmt);
// A `def`'s or `class`'s parts before its body: decorators, type parameters,
// then the parameters and return annotation, or the bases and keywords.
template <class V>
void walk_definition_head(V& visitor, const Stmt& stmt);
template <class V>
void walk_expr(V& visitor, const Expr& expr);
template <class V>
void walk_pattern(V& visitor, const Pattern& pattern);
template <class V>
void walk_arguments(V& visitor, const Arguments& arguments);
template <class V>
void walk_arg(V& visitor, const Arg& arg);
template <class V>
void walk_keyword(V& visitor, const Keyword& keyword);
template <class V>
void walk_with_item(V& visitor, const WithItem& item);
template <class V>
void walk_match_case(V& visitor, const MatchCase& match_case);
template <class V>
void walk_comprehension(V& visitor, const Comprehension& comprehension);
template <class V>
void walk_except_handler(V& visitor, const ExceptHandler& handler);
template <class V>
void walk_type_param(V& visitor, const TypeParam& param);
// Calls visit(expr) on a type parameter's bound and default, where present,
// in that order: the children walk_type_param visits.
template <class Visit>
void for_each_type_param_expr(const TypeParam& param, Visit&& visit) {
  if (const auto* var = dyn_cast<TypeVar>(&param)) {
    if (var->bound != nullptr) visit(*var->bound);
    if (var->default_value != nullptr) visit(*var->default_value);
  } else if (const auto* spec = dyn_cast<ParamSpec>(&param)) {
    if (spec->default_value != nullptr) visit(*spec->default_value);
  } else if (const auto* tuple = dyn_cast<TypeVarTuple>(&param)) {
    if (tuple->default_value != nullptr) visit(*tuple->default_value);
  }
}
template <class V>
void walk_body(V& visitor, List<Stmt> body);

}  // namespace brevant::python

#include "python/walker_descent.h"  // IWYU pragma: export
