// Which parts of a statement can run, as far as the syntax alone shows it:
// loops over empty displays, loops that always leave through their first
// `break`, branches whose tests are constant, `try` bodies that cannot raise
// and `match` cases whose literal subject settles them. Pure functions over
// the syntax tree; the call-site pass decides what to walk from them.
#pragma once
#include <cstdint>
#include <optional>

#include "fix/pass/literal_equality.h"
#include "model/truthiness.h"
#include "python/ast.h"

namespace brevant::fix {

// A dict, set, list or tuple display with no element at all.
bool is_empty_display(const python::Expr& expr);

// A dict, set, list or tuple display with an element that is not unpacked
// (`*x`, or `**x` in a dict); false for every other expression.
bool has_plain_element(const python::Expr& expr);

// The body's last statement is `break` and nothing before it holds a
// `continue` of this loop: the loop leaves in its first pass.
bool breaks_on_first_iteration(python::List<python::Stmt> body);

// Looks for a `continue` that belongs to the loop whose body it is shown.
// Expressions are never examined; nested functions, classes and loop bodies
// belong to other loops (an inner loop's `else` body does not).
class ContinueFinder {
 public:
  bool found = false;
  void visit_stmt(const python::Stmt& stmt);
  void visit_body(python::List<python::Stmt> body);
};

// The `else` body of a loop over `stmt`'s iterable can never run: the
// iterable holds an element and the body leaves through a first `break`.
bool for_else_cannot_run(const python::For& stmt);

// The `else` body of a `while` whose test has truthiness `test` can never run
// in the cases the walk recognises: a true test and a body ending in `break`.
bool while_else_cannot_run(const python::While& stmt, model::Truthiness test);

// Every statement of the `try` body is `pass`, so no handler can run.
bool try_body_cannot_raise(const python::Try& stmt);

// The statement's own code never runs: an `if` whose tests are all falsy and
// that has no `else`, or a `while` without `else` whose test is falsy.
bool statement_cannot_run(const python::Stmt& stmt);

// How a `match` case relates to the subject.
enum class CaseMatch : uint8_t {
  Impossible,  // the literal subject cannot match the pattern
  Certain,     // the pattern matches this subject (or every subject)
  Uncertain,
};

// `subject` is the subject's literal value, none when it is no literal.
// Singleton patterns match only the same literal; value patterns compare by
// Python's `==`; bare captures and the wildcard match everything.
CaseMatch classify_case(const std::optional<LiteralValue>& subject, const python::Pattern& pattern);

}  // namespace brevant::fix
