// Keeping the scope model current when names are rebound or forgotten, the
// walks of blocks that may or may not run, `except` handlers, and the generic
// traversal of statements that need no handling of their own.
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/doubtful_bindings.h"
#include "fix/pass/rewriter_descent.h"

namespace brevant::fix {

using namespace python;

// The names are gathered in a scratch record, so no scope's own record changes.
NameSet names_bound_by(const Expr& target) {
  NameSets record;
  model::bind_target_names(record, target);
  return std::move(record.bound);
}

// Covers just the statement's own targets: for a `for` loop, names assigned inside its body are
// not included, and kinds not listed give an empty set.
NameSet target_bound_names(const Stmt& stmt) {
  NameSets record;
  switch (stmt.kind) {
    case NodeKind::Assign:
      for (const Expr* target : cast<Assign>(stmt).targets) model::bind_target_names(record, *target);
      break;
    case NodeKind::AugAssign: model::bind_target_names(record, *cast<AugAssign>(stmt).target); break;
    case NodeKind::AnnAssign:
      // A bare `x: int` declares a type but binds nothing.
      if (cast<AnnAssign>(stmt).value != nullptr) model::bind_target_names(record, *cast<AnnAssign>(stmt).target);
      break;
    case NodeKind::For: model::bind_target_names(record, *cast<For>(stmt).target); break;
    case NodeKind::With:
      for (const WithItem* item : cast<With>(stmt).items) {
        if (item->optional_vars != nullptr) model::bind_target_names(record, *item->optional_vars);
      }
      break;
    default: break;
  }
  return std::move(record.bound);
}

// After `def f`, a later `f = 1` moves `f` out of the functions and leaves it as an ordinary bound
// name. A null record is ignored.
void rebind_as_plain(NameSets* record, const NameSet& names) {
  if (record == nullptr) return;
  for (const std::string& name : names) {
    record->functions.erase(name);
    record->classes.erase(name);
    record->bound.insert(name);
  }
}

void mark_module_rebound(CallSiteRewriter& rewriter, const NameSet& names) {
  for (const std::string& name : names) {
    rewriter.rebound_module_names.insert(name);
    rewriter.module_local_names.insert(name);
  }
}

// Erases exact keys only: forgetting `A` leaves `A.b` in place, which is what
// extract_bindings_under takes out.
void forget_bindings(Bindings* bindings, const NameSet& names) {
  if (bindings == nullptr) return;
  for (const std::string& name : names) bindings->erase(name);
}

std::vector<std::pair<std::string, Binding>> extract_bindings_under(Bindings& bindings, const NameSet& names) {
  std::vector<std::pair<std::string, Binding>> out;
  for (auto it = bindings.begin(); it != bindings.end();) {
    const std::string& key = it->first;
    bool under = false;
    for (const std::string& name : names) {
      // The length test keeps the index in range, and the dot test keeps whole components apart:
      // for the name `A`, the key `A.b.c` is under it, but `AB.c` and `A` itself are not.
      if (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '.') {
        under = true;
        break;
      }
    }
    if (under) {
      // The entry is copied out before the erase, which destroys it and yields the next position.
      out.emplace_back(it->first, it->second);
      it = bindings.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void merge_statement_names(NameSets* innermost, const Stmt& stmt) {
  NameSets finished;
  finished.visit_stmt(stmt);
  // `finish` consumes the record it is called on, so the statement is walked a second time to keep
  // the unfinished sets as well.
  finished = std::move(finished).finish();
  NameSets raw;
  raw.visit_stmt(stmt);
  if (innermost == nullptr) return;
  NameSets& record = *innermost;
  for (const std::string& name : raw.bound) {
    // A name the statement also defines by `def` or `class` is not demoted here; the finished sets
    // added below decide what it becomes. A name it merely assigns, as in `if c: f = 1`, loses its
    // earlier function or class standing.
    if (raw.functions.contains(name) || raw.classes.contains(name)) continue;
    record.functions.erase(name);
    record.classes.erase(name);
    record.bound.insert(name);
  }
  record.bound.insert(finished.bound.begin(), finished.bound.end());
  record.functions.insert(finished.functions.begin(), finished.functions.end());
  record.classes.insert(finished.classes.begin(), finished.classes.end());
}

// Only keys present now are compared, so a key erased since the snapshot is not reported.
std::vector<std::string> changed_binding_keys(const Bindings& current, const Bindings& snapshot) {
  std::vector<std::string> out;
  for (const auto& [key, binding] : current) {
    auto it = snapshot.find(key);
    if (it == snapshot.end() || !same_binding(binding, it->second)) out.push_back(key);
  }
  return out;
}

std::vector<std::pair<std::string, bool>> imported_local_names(const ImportFrom& stmt,
                                                               const Bindings& module_bindings) {
  std::vector<std::pair<std::string, bool>> out;
  const bool from_builtins = stmt.module && stmt.module->text == "builtins";
  for (const Alias* alias : stmt.names) {
    if (alias->name.text == "*") continue;
    std::string local(alias->asname ? alias->asname->text : alias->name.text);
    // The original name is tested for `super`, not the local one: `from builtins import super as
    // s` yields `s` with true. The flag must be worked out before `local` is moved away below.
    const bool flag = module_bindings.contains(local) || (from_builtins && alias->name.text == "super");
    out.emplace_back(std::move(local), flag);
  }
  return out;
}

// What the block bound may or may not hold afterwards, so new or changed bindings are dropped
// rather than put back. If `A` had one binding before and another after the block, neither is
// kept.
void CallSiteRewriter::visit_uncertain_block(List<Stmt> statements) {
  const Bindings snapshot = module_bindings;
  visit_body(statements);
  // This has to precede the erasing, which removes the very differences it is given to compare.
  remember_changed_bindings(*this, module_bindings, snapshot);
  for (const std::string& key : changed_binding_keys(module_bindings, snapshot)) module_bindings.erase(key);
}

// Captures shadow the class body's names for the guard and body only; what was known of them
// before is saved first and put back at the end. There must be a current frame and an enclosing
// class, as both are used unchecked.
NameSet CallSiteRewriter::visit_class_match_case(const MatchCase& match_case) {
  visit_pattern(*match_case.pattern);
  NameSets capture_record;
  capture_record.visit_pattern(*match_case.pattern);
  const NameSet captures = capture_record.bound;

  NameSets& record = frames.back().record;
  Bindings& bindings = innermost_class()->bindings;
  std::vector<std::pair<std::string, std::optional<Binding>>> saved_bindings;
  NameSet newly_bound;
  NameSet in_functions;
  NameSet in_classes;
  for (const std::string& name : captures) {
    auto it = bindings.find(name);
    // An empty optional records that the name had no binding, so restoring erases it instead of
    // inserting one.
    saved_bindings.emplace_back(name, it == bindings.end() ? std::nullopt : std::optional<Binding>(it->second));
    if (!record.bound.contains(name)) newly_bound.insert(name);
    if (record.functions.contains(name)) in_functions.insert(name);
    if (record.classes.contains(name)) in_classes.insert(name);
  }
  // The guard runs after the pattern has bound its captures, so the names are hidden before the
  // guard is visited, not just before the body.
  forget_bindings(class_bindings(), captures);
  rebind_as_plain(innermost_record(), captures);

  visit_expr(match_case.guard);
  visit_body(match_case.body);

  // The class and the frame are looked up afresh after the body walk instead of through the
  // earlier references.
  Bindings& restored = innermost_class()->bindings;
  for (auto& [name, binding] : saved_bindings) {
    if (binding) {
      restored.insert_or_assign(name, *binding);
    } else {
      restored.erase(name);
    }
  }
  NameSets& after = frames.back().record;
  // Hiding put every capture into `bound`. A name known only as a function before the case is
  // taken out here and returned to `functions` below.
  for (const std::string& name : newly_bound) after.bound.erase(name);
  for (const std::string& name : in_functions) after.functions.insert(name);
  for (const std::string& name : in_classes) after.classes.insert(name);
  return captures;
}

void CallSiteRewriter::visit_except_handler(const ExceptHandler& handler) {
  // The classes an `except` clause names are matched, not called.
  if (handler.type != nullptr) in_place_roots.insert(handler.type);
  // Python evaluates the clause's type before it binds the name, so the type is visited while the
  // old binding still stands.
  visit_expr(handler.type);
  if (directly_in_class_body()) {
    if (!handler.name) {
      visit_body(handler.body);
      return;
    }
    const std::string name(handler.name->text);
    bool was_bound = false;
    bool was_function = false;
    bool was_class = false;
    if (!frames.empty()) {
      const NameSets& record = frames.back().record;
      // All three memberships are noted because the handler's name will replace them for the
      // length of the body.
      was_bound = record.bound.contains(name);
      was_function = record.functions.contains(name);
      was_class = record.classes.contains(name);
    }
    std::optional<Binding> removed;
    if (Bindings* bindings = class_bindings()) {
      if (auto it = bindings->find(name); it != bindings->end()) {
        removed = it->second;
        bindings->erase(it);
      }
    }
    if (!frames.empty()) {
      NameSets& record = frames.back().record;
      record.bound.insert(name);
      record.functions.erase(name);
      record.classes.erase(name);
    }
    visit_body(handler.body);
    if (!frames.empty()) {
      NameSets& record = frames.back().record;
      // The name is cleared from all three sets before the noted ones are set again, so nothing
      // the body did to its standing in the record survives the handler.
      record.bound.erase(name);
      record.functions.erase(name);
      record.classes.erase(name);
      if (was_bound) record.bound.insert(name);
      if (was_function) record.functions.insert(name);
      if (was_class) record.classes.insert(name);
    }
    if (Bindings* bindings = class_bindings(); removed && bindings != nullptr)
      bindings->insert_or_assign(name, *removed);
    return;
  }
  if (at_module_level() && handler.name) {
    // The handler binds the exception to the name and deletes the name when
    // it ends, so what the module bound there before is gone for good.
    const NameSet names{std::string(handler.name->text)};
    forget_bindings(&module_bindings, names);
    // Dotted keys under the name go too, since they described the object it used to hold; the
    // returned entries are not needed.
    extract_bindings_under(module_bindings, names);
    // Marked before the body is walked, so code inside the handler already sees the name as
    // rebound.
    mark_module_rebound(*this, names);
    visit_body(handler.body);
    return;
  }
  // Reached without a class body, and either outside module level or with no name to bind; no
  // names are adjusted here.
  visit_body(handler.body);
}

// Going through the descent raises the rewriter's in-place depth for the whole pattern.
void CallSiteRewriter::visit_pattern(const Pattern& pattern) {
  RewriterDescent descent(*this, WalkOrder::Evaluation);
  descent.visit_pattern(pattern);
}

void CallSiteRewriter::walk_plainly(const Stmt& stmt) {
  RewriterDescent descent(*this, WalkOrder::Evaluation);
  // The walk starts at the statement's parts. Calling the descent's visit_stmt instead would hand
  // this same statement back to the rewriter.
  python::walk_stmt(descent, stmt);
}

}  // namespace brevant::fix
