// Static reachability tests for the statement walk of the call-site pass.
#include "fix/pass/reachability.h"

#include "model/child_bodies.h"

namespace brevant::fix {
namespace {

using namespace python;

// The elements of a set, list or tuple display; null for anything else.
const List<Expr>* sequence_elements(const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Set: return &cast<Set>(expr).elts;
    case NodeKind::List: return &cast<ListExpr>(expr).elts;
    case NodeKind::Tuple: return &cast<Tuple>(expr).elts;
    default: return nullptr;
  }
}

// The kind is checked before the truth value, so a subject such as `1` does not match `case True`
// even though Python's `==` calls the two equal.
bool same_singleton(const LiteralValue& subject, ConstantKind pattern) {
  switch (pattern) {
    case ConstantKind::None: return subject.kind == LiteralKind::None;
    case ConstantKind::True: return subject.kind == LiteralKind::Bool && subject.truth;
    case ConstantKind::False: return subject.kind == LiteralKind::Bool && !subject.truth;
    default: return false;
  }
}

}  // namespace

bool is_empty_display(const Expr& expr) {
  // An unpacked `**x` entry is stored with a null key and still counts, so `{**x}` is not reported
  // as empty.
  if (const auto* dict = dyn_cast<Dict>(&expr)) return dict->keys.empty();
  const List<Expr>* elements = sequence_elements(expr);
  return elements != nullptr && elements->empty();
}

bool has_plain_element(const Expr& expr) {
  if (const auto* dict = dyn_cast<Dict>(&expr)) {
    for (const Expr* key : dict->keys) {
      if (key != nullptr) return true;
    }
    return false;
  }
  const List<Expr>* elements = sequence_elements(expr);
  if (elements == nullptr) return false;
  for (const Expr* element : *elements) {
    // One unstarred element settles it: `[*a, 1]` holds an item whatever `a` is, while `[*a]` may
    // turn out empty.
    if (!isa<Starred>(element)) return true;
  }
  return false;
}

bool breaks_on_first_iteration(List<Stmt> body) {
  // The emptiness test has to come first, since `back()` needs an element.
  if (body.empty() || !isa<Break>(body.back())) return false;
  ContinueFinder finder;
  // Only a `continue` can jump past the final `break`, as in `if x: continue` followed by `break`.
  // An earlier `return` or `break` leaves the loop anyway.
  finder.visit_body(body.first(body.size() - 1));
  return !finder.found;
}

void ContinueFinder::visit_body(List<Stmt> body) {
  for (const Stmt* stmt : body) {
    // The flag is never reset, so a finder serves one search.
    if (found) return;
    visit_stmt(*stmt);
  }
}

void ContinueFinder::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::Continue: found = true; return;
    case NodeKind::FunctionDef:
    case NodeKind::ClassDef: return;
    case NodeKind::For: visit_body(cast<For>(stmt).orelse); return;
    case NodeKind::While: visit_body(cast<While>(stmt).orelse); return;
    default:  // if, with, match, try: every body
      model::for_each_child_body(stmt, [&](List<Stmt> body) { visit_body(body); });
      return;
  }
}

bool for_else_cannot_run(const For& stmt) {
  return has_plain_element(*stmt.iter) && breaks_on_first_iteration(stmt.body);
}

bool while_else_cannot_run(const While& stmt, model::Truthiness test) {
  // Unlike the `for` test, this needs no search for `continue`: jumping back only meets the true
  // test again, and `else` runs only once the test is false.
  return model::is_always_true(test) && !stmt.body.empty() && isa<Break>(stmt.body.back());
}

bool try_body_cannot_raise(const Try& stmt) {
  for (const Stmt* inner : stmt.body) {
    // Any other statement counts as able to raise, even `x = 1`.
    if (!isa<Pass>(inner)) return false;
  }
  return true;
}

bool statement_cannot_run(const Stmt& stmt) {
  if (const auto* loop = dyn_cast<While>(&stmt)) {
    // With an `else`, a false test would still run that body, so such a loop is not counted.
    return loop->orelse.empty() && model::is_always_false(model::static_truthiness(*loop->test));
  }
  if (const auto* branch = dyn_cast<If>(&stmt)) {
    for (const model::IfClause& clause : model::if_clauses(*branch)) {
      // A null test stands for the final `else`, which would run when the other tests fail. `if 0:
      // ... elif None: ...` passes this loop completely.
      if (clause.test == nullptr || !model::is_always_false(model::static_truthiness(*clause.test))) return false;
    }
    return true;
  }
  return false;
}

CaseMatch classify_case(const std::optional<LiteralValue>& subject, const Pattern& pattern) {
  if (const auto* capture = dyn_cast<MatchAs>(&pattern)) {
    // This is decided before the subject is looked at, so `case _` is certain even for a subject
    // that is no literal. `case [a] as b` has an inner pattern and stays uncertain.
    return capture->pattern == nullptr ? CaseMatch::Certain : CaseMatch::Uncertain;
  }
  if (!subject) return CaseMatch::Uncertain;
  if (const auto* singleton = dyn_cast<MatchSingleton>(&pattern)) {
    return same_singleton(*subject, singleton->value) ? CaseMatch::Certain : CaseMatch::Impossible;
  }
  if (const auto* value = dyn_cast<MatchValue>(&pattern)) {
    const std::optional<LiteralValue> literal = literal_value(*value->value);
    // A dotted name such as `Color.RED` has no literal value to compare.
    if (!literal) return CaseMatch::Uncertain;
    return literal_equals(*subject, *literal) ? CaseMatch::Certain : CaseMatch::Impossible;
  }
  // Other pattern kinds end here even with a literal subject.
  return CaseMatch::Uncertain;
}

}  // namespace brevant::fix
