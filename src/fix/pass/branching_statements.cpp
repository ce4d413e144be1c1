// The statement kinds whose walk depends on what can run: loops, branches,
// `with`, `match`, `try` and `del`. At module level code that cannot run is
// skipped, and a block that may or may not run leaves the module bindings it
// changed in doubt; directly in a class body every branch is walked; inside a
// function every branch is walked and the bindings a branching statement
// changed are undone afterwards, since the statement may not have run.
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/doubtful_bindings.h"
#include "fix/pass/literal_equality.h"
#include "fix/pass/reachability.h"
#include "model/child_bodies.h"
#include "model/truthiness.h"

namespace brevant::fix {

using namespace python;

namespace {

// Inside a function: walk every part of the statement, then forget what it
// changed in the function's bindings; when the statement cannot run at all,
// the bindings it replaced come back instead. Keys it removed stay removed.
void walk_under_snapshot(CallSiteRewriter& rewriter, const Stmt& stmt) {
  const Bindings snapshot = rewriter.innermost_bindings();
  rewriter.walk_plainly(stmt);
  const bool cannot_run = statement_cannot_run(stmt);
  Bindings& current = rewriter.innermost_bindings();
  if (!cannot_run) remember_changed_bindings(rewriter, current, snapshot);
  for (const std::string& key : changed_binding_keys(current, snapshot)) {
    auto before = snapshot.find(key);
    if (cannot_run && before != snapshot.end()) {
      current.insert_or_assign(key, before->second);
    } else {
      current.erase(key);
    }
  }
}

// At module level: walks a block that may or may not run when its statement
// is reached. Inside the block the walk goes on as usual; afterwards every
// module binding that the block added or changed is in doubt, so it is
// dropped and its name counts as rebound (a call through it is then left
// alone, and the defaults it may rely on stay).
template <class Walk>
void walk_in_doubt(CallSiteRewriter& rewriter, Walk&& walk) {
  const Bindings snapshot = rewriter.module_bindings;
  walk();
  Bindings& module = rewriter.module_bindings;
  remember_changed_bindings(rewriter, module, snapshot);
  NameSet names;
  for (const std::string& key : changed_binding_keys(module, snapshot)) {
    module.erase(key);
    names.insert(key.substr(0, key.find('.')));
  }
  mark_module_rebound(rewriter, names);
}

// Directly in a class body: every branch of a block is walked, and what the
// block bound in the class body may or may not hold after it, so those
// bindings are dropped (the names stay bound in the class's record).
template <class Walk>
void walk_class_block(CallSiteRewriter& rewriter, Walk&& walk) {
  const Bindings snapshot = *rewriter.class_bindings();
  walk();
  Bindings& current = *rewriter.class_bindings();
  remember_changed_bindings(rewriter, current, snapshot);
  for (const std::string& key : changed_binding_keys(current, snapshot)) current.erase(key);
}

NameSet pattern_captures(const Pattern& pattern) {
  NameSets record;
  record.visit_pattern(pattern);
  return std::move(record.bound);
}

}  // namespace

void CallSiteRewriter::visit_delete(const Delete& stmt) {
  walk_plainly(stmt);
  if (at_module_level()) {
    // The module's name is gone: a later read finds the builtin, if any.
    NameSets record;
    for (const Expr* target : stmt.targets) model::bind_target_names(record, *target);
    forget_bindings(&module_bindings, record.bound);
    extract_bindings_under(module_bindings, record.bound);
    mark_module_rebound(*this, record.bound);
    return;
  }
  // Only a `del` of the class body's own list surely runs when the body does.
  if (!directly_in_class_body() || !innermost_class()->statement_starts.contains(stmt.range.start)) return;
  NameSets record;
  for (const Expr* target : stmt.targets) model::bind_target_names(record, *target);
  forget_bindings(class_bindings(), record.bound);
  NameSets& innermost = frames.back().record;
  for (const std::string& name : record.bound) {
    innermost.bound.erase(name);
    innermost.functions.erase(name);
    innermost.classes.erase(name);
  }
}

void CallSiteRewriter::visit_for(const For& stmt) {
  visit_expr(stmt.iter);
  if (is_empty_display(*stmt.iter)) {
    visit_body(stmt.orelse);
    return;
  }
  visit_expr(stmt.target);
  if (directly_in_class_body()) {
    const NameSet names = names_bound_by(*stmt.target);
    forget_bindings(class_bindings(), names);
    rebind_as_plain(innermost_record(), names);
    walk_class_block(*this, [&] {
      visit_body(stmt.body);
      visit_body(stmt.orelse);
    });
  } else if (inside_function()) {
    forget_bindings(&innermost_bindings(), target_bound_names(stmt));
    // The body may run no time at all, like the else body after a break.
    const Bindings snapshot = innermost_bindings();
    visit_body(stmt.body);
    visit_body(stmt.orelse);
    remember_changed_bindings(*this, innermost_bindings(), snapshot);
    for (const std::string& key : changed_binding_keys(innermost_bindings(), snapshot)) {
      innermost_bindings().erase(key);
    }
  } else {
    mark_module_rebound(*this, target_bound_names(stmt));
    walk_in_doubt(*this, [&] { visit_body(stmt.body); });
    if (!for_else_cannot_run(stmt)) walk_in_doubt(*this, [&] { visit_body(stmt.orelse); });
  }
}

// Directly in a class body every branch of a block is walked, and inside a
// function its bindings are kept only where they hold either way; only at
// module level does what can run decide what is walked.
bool CallSiteRewriter::walked_outside_module_level(const Stmt& stmt) {
  if (directly_in_class_body()) {
    walk_class_block(*this, [&] { walk_plainly(stmt); });
    return true;
  }
  if (inside_function()) {
    walk_under_snapshot(*this, stmt);
    return true;
  }
  return false;
}

void CallSiteRewriter::visit_while(const While& stmt) {
  if (walked_outside_module_level(stmt)) return;
  visit_expr(stmt.test);
  const model::Truthiness test = model::static_truthiness(*stmt.test);
  if (model::is_always_false(test)) {
    visit_body(stmt.orelse);
    return;
  }
  walk_in_doubt(*this, [&] { visit_body(stmt.body); });
  if (!while_else_cannot_run(stmt, test)) walk_in_doubt(*this, [&] { visit_body(stmt.orelse); });
}

void CallSiteRewriter::visit_if(const If& stmt) {
  if (walked_outside_module_level(stmt)) return;
  // A body surely runs only when every clause before it was skipped as falsy.
  bool in_doubt = false;
  const auto walk_clause = [&](List<Stmt> body) {
    if (in_doubt) {
      walk_in_doubt(*this, [&] { visit_body(body); });
    } else {
      visit_body(body);
    }
  };
  for (const model::IfClause& clause : model::if_clauses(stmt)) {
    if (clause.test == nullptr) {
      walk_clause(clause.body);
      return;
    }
    visit_expr(clause.test);
    const model::Truthiness test = model::static_truthiness(*clause.test);
    if (model::is_always_false(test)) continue;
    if (model::is_always_true(test)) {
      walk_clause(clause.body);
      return;
    }
    in_doubt = true;
    walk_clause(clause.body);
  }
}

void CallSiteRewriter::visit_with(const With& stmt) {
  for (const WithItem* item : stmt.items) {
    visit_expr(item->context_expr);
    if (item->optional_vars == nullptr) continue;
    visit_expr(item->optional_vars);
    const NameSet names = names_bound_by(*item->optional_vars);
    if (directly_in_class_body()) {
      forget_bindings(class_bindings(), names);
      rebind_as_plain(innermost_record(), names);
    } else if (inside_function()) {
      forget_bindings(&innermost_bindings(), names);
    } else {
      mark_module_rebound(*this, names);
    }
  }
  // A context manager may swallow an exception that stops the body, so what
  // the body binds may not hold after it.
  if (directly_in_class_body()) {
    walk_class_block(*this, [&] { visit_body(stmt.body); });
  } else if (inside_function()) {
    const Bindings snapshot = innermost_bindings();
    visit_body(stmt.body);
    Bindings& current = innermost_bindings();  // the walk may have moved the frames
    remember_changed_bindings(*this, current, snapshot);
    for (const std::string& key : changed_binding_keys(current, snapshot)) current.erase(key);
  } else {
    walk_in_doubt(*this, [&] { visit_body(stmt.body); });
  }
}

void CallSiteRewriter::visit_match(const Match& stmt) {
  if (inside_function()) {
    walk_under_snapshot(*this, stmt);
    return;
  }
  visit_expr(stmt.subject);
  const std::optional<LiteralValue> subject = literal_value(*stmt.subject);
  const bool in_class = directly_in_class_body();
  const Bindings class_snapshot = in_class ? *class_bindings() : Bindings{};
  NameSet uncertain_captures;          // directly in a class body
  bool earlier_case_in_doubt = false;  // at module level: a case before may have matched
  const auto walk_case_body = [&](const MatchCase& match_case) {
    if (in_class || !earlier_case_in_doubt) {
      visit_body(match_case.body);
    } else {
      walk_in_doubt(*this, [&] { visit_body(match_case.body); });
    }
  };
  for (const MatchCase* match_case : stmt.cases) {
    const CaseMatch kind = classify_case(subject, *match_case->pattern);
    if (kind == CaseMatch::Impossible) continue;
    if (kind == CaseMatch::Uncertain) {
      if (in_class) {
        uncertain_captures.merge(visit_class_match_case(*match_case));
        continue;
      }
      visit_pattern(*match_case->pattern);
      // The case may have matched, so what its pattern captured may hold now.
      mark_module_rebound(*this, pattern_captures(*match_case->pattern));
      visit_expr(match_case->guard);
      walk_in_doubt(*this, [&] { visit_body(match_case->body); });
      earlier_case_in_doubt = true;
      continue;
    }
    visit_pattern(*match_case->pattern);
    const NameSet captures = pattern_captures(*match_case->pattern);
    if (in_class) {
      forget_bindings(class_bindings(), captures);
      rebind_as_plain(innermost_record(), captures);
    } else {
      mark_module_rebound(*this, captures);
    }
    if (match_case->guard == nullptr) {
      walk_case_body(*match_case);
      break;
    }
    visit_expr(match_case->guard);
    const model::Truthiness guard = model::static_truthiness(*match_case->guard);
    if (model::is_always_false(guard)) continue;
    if (model::is_always_true(guard)) {
      walk_case_body(*match_case);
      break;
    }
    if (in_class) {
      visit_body(match_case->body);
    } else {
      walk_in_doubt(*this, [&] { visit_body(match_case->body); });
      earlier_case_in_doubt = true;
    }
  }
  if (in_class) {
    forget_bindings(class_bindings(), uncertain_captures);
    rebind_as_plain(innermost_record(), uncertain_captures);
    Bindings& current = *class_bindings();
    remember_changed_bindings(*this, current, class_snapshot);
    for (const std::string& key : changed_binding_keys(current, class_snapshot)) current.erase(key);
  }
}

void CallSiteRewriter::visit_try(const Try& stmt) {
  if (inside_function()) {
    walk_under_snapshot(*this, stmt);
    return;
  }
  if (directly_in_class_body()) {
    walk_class_block(*this, [&] { walk_plainly(stmt); });
    return;
  }
  if (try_body_cannot_raise(stmt)) {
    // Nothing in the body can raise, so no handler runs.
    visit_body(stmt.body);
    visit_body(stmt.orelse);
    visit_body(stmt.finalbody);
    return;
  }
  // Every part in the order of the plain walk; the body may stop anywhere, so
  // it, each handler and the else body may or may not run. finally always does.
  walk_in_doubt(*this, [&] { visit_body(stmt.body); });
  for (const ExceptHandler* handler : stmt.handlers) walk_in_doubt(*this, [&] { visit_except_handler(*handler); });
  walk_in_doubt(*this, [&] { visit_body(stmt.orelse); });
  visit_body(stmt.finalbody);
}

}  // namespace brevant::fix
