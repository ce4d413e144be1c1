// The statement lists nested directly in a compound statement (all of them,
// or without the statically dead branches of an `if` chain), the clauses of
// an `if` chain, and the names an import statement binds.
#pragma once
#include <string_view>
#include <vector>

#include "python/ast.h"

namespace brevant::model {

using StatementList = python::List<python::Stmt>;

// for/while: body, else (empty when absent); if: the if body, then each elif
// and else body; with: body; match: each case body; try: body, each handler
// body, else, finally (empty when absent). Other statements: none.
std::vector<StatementList> child_bodies(const python::Stmt& statement);

// As child_bodies, except for an `if` chain: always-false clauses are dropped
// and the list ends at the else clause or at the first always-true test.
std::vector<StatementList> reachable_child_bodies(const python::Stmt& statement);

// One clause of an `if` chain in source order; `test` is null for `else`.
struct IfClause {
  const python::Expr* test = nullptr;
  StatementList body;
};
// The `if` clause, each `elif` clause, then the `else` clause when present.
std::vector<IfClause> if_clauses(const python::If& statement);

// `import a.b.c, x.y as m` -> a, m: the as-name, else the name up to its first ".".
std::vector<std::string_view> import_bound_names(python::List<python::Alias> aliases);
// `from m import a, b as c, *` -> a, c: the as-name, else the name; "*" skipped.
std::vector<std::string_view> import_from_bound_names(python::List<python::Alias> aliases);

}  // namespace brevant::model
