// The visitor's default hooks: each descends with the matching walk_*.
#include "python/walker.h"

namespace brevant::python {

// Lets a visitor that overrides nothing still descend through the tree: a hook passes the visitor
// itself to its walk function, which calls the hooks for the children, so an override applies at
// any depth. An override that doesn't call its walk function cuts off that subtree.
void Visitor::visit_stmt(const Stmt& stmt) { walk_stmt(*this, stmt); }
void Visitor::visit_expr(const Expr& expr) { walk_expr(*this, expr); }
void Visitor::visit_pattern(const Pattern& pattern) { walk_pattern(*this, pattern); }
// Decorators and annotations go through visit_expr, so overriding that hook alone also catches
// them.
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

}  // namespace brevant::python
