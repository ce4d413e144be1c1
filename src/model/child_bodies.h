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

// Whether the statement is one that child_bodies gives bodies for.
inline bool has_child_bodies(const python::Stmt& statement) {
  using python::NodeKind;
  switch (statement.kind) {
    case NodeKind::For:
    case NodeKind::While:
    case NodeKind::If:
    case NodeKind::With:
    case NodeKind::Match:
    case NodeKind::Try: return true;
    default: return false;
  }
}

// Calls visit(body) for each of child_bodies(statement), in order, without
// building the list (for the walks that run over every body of a module).
template <class Visit>
void for_each_child_body(const python::Stmt& statement, Visit&& visit) {
  using namespace python;
  switch (statement.kind) {
    case NodeKind::For:
      visit(cast<For>(statement).body);
      visit(cast<For>(statement).orelse);
      break;
    case NodeKind::While:
      visit(cast<While>(statement).body);
      visit(cast<While>(statement).orelse);
      break;
    case NodeKind::If:
      for (const If* clause = &cast<If>(statement);;) {
        visit(clause->body);
        List<Stmt> rest = clause->orelse;
        if (rest.size() == 1 && isa<If>(rest[0]) && cast<If>(rest[0])->is_elif) {
          clause = cast<If>(rest[0]);
          continue;
        }
        if (!rest.empty()) visit(rest);
        break;
      }
      break;
    case NodeKind::With: visit(cast<With>(statement).body); break;
    case NodeKind::Match:
      for (const MatchCase* match_case : cast<Match>(statement).cases) visit(match_case->body);
      break;
    case NodeKind::Try: {
      const auto& attempt = cast<Try>(statement);
      visit(attempt.body);
      for (const ExceptHandler* handler : attempt.handlers) visit(handler->body);
      visit(attempt.orelse);
      visit(attempt.finalbody);
      break;
    }
    default: break;
  }
}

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
