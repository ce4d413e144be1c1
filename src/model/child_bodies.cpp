// Child bodies of compound statements and the names of import statements.
#include "model/child_bodies.h"

#include "model/truthiness.h"

namespace brevant::model {

using namespace brevant::python;

// Turns compound statements into the statement lists directly under them, and import statements
// into the names they bind. The elif walk here is the base for both body functions: child_bodies
// keeps every clause, while reachable_child_bodies also asks static_truthiness about each test and
// drops dead ones. The import functions return views of the tree's text, so their results must not
// outlive it.
std::vector<IfClause> if_clauses(const If& statement) {
  std::vector<IfClause> clauses;
  const If* clause = &statement;
  while (true) {
    clauses.push_back({clause->test, clause->body});
    List<Stmt> rest = clause->orelse;
    // The is_elif flag matters: an `else:` holding just a nested `if` has the same shape but must
    // stay an else clause, with that `if` as a statement in its body.
    if (rest.size() == 1 && isa<If>(rest[0]) && cast<If>(rest[0])->is_elif) {
      clause = cast<If>(rest[0]);
      continue;
    }
    if (!rest.empty()) clauses.push_back({nullptr, rest});
    return clauses;
  }
}

std::vector<StatementList> child_bodies(const Stmt& statement) {
  switch (statement.kind) {
    case NodeKind::For: {
      const auto& loop = cast<For>(statement);
      return {loop.body, loop.orelse};
    }
    case NodeKind::While: {
      const auto& loop = cast<While>(statement);
      return {loop.body, loop.orelse};
    }
    case NodeKind::If: {
      std::vector<StatementList> out;
      for (const IfClause& clause : if_clauses(cast<If>(statement))) out.push_back(clause.body);
      return out;
    }
    case NodeKind::With: return {cast<With>(statement).body};
    case NodeKind::Match: {
      std::vector<StatementList> out;
      for (const MatchCase* match_case : cast<Match>(statement).cases) out.push_back(match_case->body);
      return out;
    }
    case NodeKind::Try: {
      const auto& attempt = cast<Try>(statement);
      std::vector<StatementList> out{attempt.body};
      for (const ExceptHandler* handler : attempt.handlers) out.push_back(handler->body);
      // Pushed even when empty, so a try with n handlers yields n + 3 lists and finally is the
      // last.
      out.push_back(attempt.orelse);
      out.push_back(attempt.finalbody);
      return out;
    }
    default: return {};
  }
}

std::vector<StatementList> reachable_child_bodies(const Stmt& statement) {
  if (statement.kind != NodeKind::If) return child_bodies(statement);
  std::vector<StatementList> out;
  // `if False: a`, `elif x: b`, `elif True: c`, `else: d` gives b and c. A test of unknown truth
  // keeps its body and lets the walk go on; if each test is false and there is no else, the result
  // is empty.
  for (const IfClause& clause : if_clauses(cast<If>(statement))) {
    if (clause.test == nullptr) {
      out.push_back(clause.body);
      break;
    }
    Truthiness truth = static_truthiness(*clause.test);
    if (is_always_false(truth)) continue;
    out.push_back(clause.body);
    if (is_always_true(truth)) break;
  }
  return out;
}

std::vector<std::string_view> import_bound_names(List<Alias> aliases) {
  std::vector<std::string_view> out;
  out.reserve(aliases.size());
  for (const Alias* alias : aliases) {
    if (alias->asname) {
      out.push_back(alias->asname->text);
    } else {
      std::string_view name = alias->name.text;
      // Without a dot, find returns npos and substr keeps the whole name.
      out.push_back(name.substr(0, name.find('.')));
    }
  }
  return out;
}

std::vector<std::string_view> import_from_bound_names(List<Alias> aliases) {
  std::vector<std::string_view> out;
  out.reserve(aliases.size());
  for (const Alias* alias : aliases) {
    // Skipping the star means the result can be shorter than `aliases`, so positions in the two
    // need not match.
    if (alias->name.text == "*") continue;
    out.push_back(alias->asname ? alias->asname->text : alias->name.text);
  }
  return out;
}

}  // namespace brevant::model
