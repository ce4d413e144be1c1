// Keeping the scope model current when names are rebound or forgotten, the
// walks of blocks that may or may not run, `except` handlers, and the generic
// traversal of statements that need no handling of their own.
#include "fix/call_site_rewriter.h"
#include "fix/doubtful_bindings.h"

namespace brevant::fix {

using namespace python;

// Runs the shared target walk on a fresh record and returns its `bound` set. That walk finds plain
// names, also inside starred, tuple and list targets: `a, *b` gives a and b, while `obj.x` gives
// nothing.
NameSet names_bound_by(const Expr& target) {
  NameSets record;
  model::bind_target_names(record, target);
  return record.bound;
}

// Looks at the statement's own targets and never into its blocks: for `for i in xs: y = 1` the
// result is i, not y. Kinds without a case here, such as imports, defs and `try`, give an empty
// set.
NameSet target_bound_names(const Stmt& stmt) {
  NameSets record;
  switch (stmt.kind) {
    case NodeKind::Assign:
      for (const Expr* target : cast<Assign>(stmt).targets) model::bind_target_names(record, *target);
      break;
    case NodeKind::AugAssign:
      model::bind_target_names(record, *cast<AugAssign>(stmt).target);
      break;
    case NodeKind::AnnAssign:
      // A bare `x: int` declares without assigning, so x keeps whatever it meant before.
      if (cast<AnnAssign>(stmt).value != nullptr) model::bind_target_names(record, *cast<AnnAssign>(stmt).target);
      break;
    case NodeKind::For:
      model::bind_target_names(record, *cast<For>(stmt).target);
      break;
    case NodeKind::With:
      for (const WithItem* item : cast<With>(stmt).items) {
        if (item->optional_vars != nullptr) model::bind_target_names(record, *item->optional_vars);
      }
      break;
    default:
      break;
  }
  return record.bound;
}

// Makes each name an ordinary variable of the innermost scope. Taking it out of `functions` and
// `classes` matters as much as adding it to `bound`, since a name left there would still pass for
// the earlier def or class.
void rebind_as_plain(std::vector<NameSets>& scopes, const NameSet& names) {
  if (scopes.empty()) return;
  NameSets& record = scopes.back();
  for (const std::string& name : names) {
    record.functions.erase(name);
    record.classes.erase(name);
    record.bound.insert(name);
  }
}

// Adds to both module-wide sets and takes nothing back, so use it for rebindings that last. A
// rebinding that ends with its block is handled as in visit_except_handler, which removes its own
// mark again.
void mark_module_rebound(CallSiteRewriter& rewriter, const NameSet& names) {
  for (const std::string& name : names) {
    rewriter.rebound_module_names.insert(name);
    rewriter.module_local_names.insert(name);
  }
}

// Erases exact keys from the innermost map. Forgetting `pkg` leaves a key `pkg.mod` in place;
// extract_bindings_under is what finds those.
void forget_bindings(std::vector<Bindings>& stack, const NameSet& names) {
  if (stack.empty()) return;
  for (const std::string& name : names) stack.back().erase(name);
}

// Moves the dotted keys below the given names out of the map and returns them. With the name
// `pkg`, the key `pkg.mod` is taken, `pkg` itself stays because it is no longer than the name, and
// `pkgs.mod` stays because its character at index 3 is `s` and not a dot.
std::vector<std::pair<std::string, Binding>> extract_bindings_under(Bindings& bindings, const NameSet& names) {
  std::vector<std::pair<std::string, Binding>> out;
  for (auto it = bindings.begin(); it != bindings.end();) {
    const std::string& key = it->first;
    bool under = false;
    for (const std::string& name : names) {
      if (key.size() > name.size() && key.starts_with(name) && key[name.size()] == '.') {
        under = true;
        break;
      }
    }
    if (under) {
      // The copy has to come before the erase, which destroys the entry that `key` and `it` refer
      // to.
      out.emplace_back(it->first, it->second);
      it = bindings.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

// Brings the innermost scope up to date with one statement, walked twice because finish() consumes
// its record. The raw walk tells which names the statement binds as something other than a def or
// class: after `f = 1`, an f known as a function is left in `bound` alone.
void merge_statement_names(std::vector<NameSets>& scopes, const Stmt& stmt) {
  NameSets finished;
  finished.visit_stmt(stmt);
  finished = std::move(finished).finish();
  NameSets raw;
  raw.visit_stmt(stmt);
  if (scopes.empty()) return;
  NameSets& record = scopes.back();
  for (const std::string& name : raw.bound) {
    // A name that the statement also defines as a function or class keeps the status it has in the
    // scope; the finished sets below add to it.
    if (raw.functions.contains(name) || raw.classes.contains(name)) continue;
    record.functions.erase(name);
    record.classes.erase(name);
    record.bound.insert(name);
  }
  // These unions come after the erasures above, so a function or class in the finished record is
  // not wiped out again.
  record.bound.insert(finished.bound.begin(), finished.bound.end());
  record.functions.insert(finished.functions.begin(), finished.functions.end());
  record.classes.insert(finished.classes.begin(), finished.classes.end());
}

// Reports keys that are new or bound differently. A key found in the snapshot alone is not
// reported, as there is no current entry left to act on.
std::vector<std::string> changed_binding_keys(const Bindings& current, const Bindings& snapshot) {
  std::vector<std::string> out;
  for (const auto& [key, binding] : current) {
    auto it = snapshot.find(key);
    if (it == snapshot.end() || !same_binding(binding, it->second)) out.push_back(key);
  }
  return out;
}

// Pairs each local name with a flag: true when the module already has a binding under that name,
// or when the name stands for the builtin `super`. So `from builtins import super as s` gives s
// with true. A star import names nothing and is skipped.
std::vector<std::pair<std::string, bool>> imported_local_names(const ImportFrom& stmt, const Bindings& module_bindings) {
  std::vector<std::pair<std::string, bool>> out;
  const bool from_builtins = stmt.module && stmt.module->text == "builtins";
  for (const Alias* alias : stmt.names) {
    if (alias->name.text == "*") continue;
    std::string local(alias->asname ? alias->asname->text : alias->name.text);
    const bool flag = module_bindings.contains(local) || (from_builtins && alias->name.text == "super");
    out.emplace_back(std::move(local), flag);
  }
  return out;
}

// Walks a block that may not run. Inside it, new bindings of the outermost map take effect;
// afterwards each key that was added or changed is dropped, since either the old or the new
// meaning may hold. If m meant A before and B after, m ends up unbound.
void CallSiteRewriter::visit_uncertain_block(List<Stmt> statements) {
  const Bindings snapshot = bindings_stack.front();
  visit_body(statements);
  // Must run before the erasures below, while the map still holds the block's bindings.
  remember_changed_bindings(*this, bindings_stack.front(), snapshot);
  for (const std::string& key : changed_binding_keys(bindings_stack.front(), snapshot)) bindings_stack.front().erase(key);
}

// Walks one `case` directly in a class body with its captures as plain names, then puts those
// names back as they were, so that the next case starts without them. The captures are returned
// for the caller to apply. Both `scopes` and `class_bindings` must be non-empty, as back() is used
// unchecked.
NameSet CallSiteRewriter::visit_class_match_case(const MatchCase& match_case) {
  // The pattern's own expressions are visited before the captures are bound, so they are read with
  // the earlier meanings.
  visit_pattern(*match_case.pattern);
  NameSets capture_record;
  capture_record.visit_pattern(*match_case.pattern);
  const NameSet captures = capture_record.bound;

  NameSets& record = scopes.back();
  Bindings& bindings = class_bindings.back();
  std::vector<std::pair<std::string, std::optional<Binding>>> saved_bindings;
  NameSet newly_bound;
  NameSet in_functions;
  NameSet in_classes;
  for (const std::string& name : captures) {
    auto it = bindings.find(name);
    saved_bindings.emplace_back(name, it == bindings.end() ? std::nullopt : std::optional<Binding>(it->second));
    // Membership in the three sets is saved separately, because the restoring step must undo just
    // what the captures changed: a name already in `bound` has to stay there.
    if (!record.bound.contains(name)) newly_bound.insert(name);
    if (record.functions.contains(name)) in_functions.insert(name);
    if (record.classes.contains(name)) in_classes.insert(name);
  }
  forget_bindings(class_bindings, captures);
  rebind_as_plain(scopes, captures);

  visit_expr(match_case.guard);
  visit_body(match_case.body);

  // Fetched again instead of reusing `bindings`: a push onto the stack during the walk could move
  // its elements and leave the older reference dangling.
  Bindings& restored = class_bindings.back();
  for (auto& [name, binding] : saved_bindings) {
    if (binding) {
      restored.insert_or_assign(name, *binding);
    } else {
      restored.erase(name);
    }
  }
  NameSets& after = scopes.back();
  for (const std::string& name : newly_bound) after.bound.erase(name);
  for (const std::string& name : in_functions) after.functions.insert(name);
  for (const std::string& name : in_classes) after.classes.insert(name);
  return captures;
}

// The exception type is visited before the name is bound, as Python evaluates it first. In a class
// body and at module level the name counts as rebound just while the handler's body is walked;
// elsewhere the body is walked with no bookkeeping.
void CallSiteRewriter::visit_except_handler(const ExceptHandler& handler) {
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
    if (!scopes.empty()) {
      was_bound = scopes.back().bound.contains(name);
      was_function = scopes.back().functions.contains(name);
      was_class = scopes.back().classes.contains(name);
    }
    std::optional<Binding> removed;
    if (!class_bindings.empty()) {
      if (auto it = class_bindings.back().find(name); it != class_bindings.back().end()) {
        removed = it->second;
        class_bindings.back().erase(it);
      }
    }
    if (!scopes.empty()) {
      scopes.back().bound.insert(name);
      scopes.back().functions.erase(name);
      scopes.back().classes.erase(name);
    }
    visit_body(handler.body);
    if (!scopes.empty()) {
      NameSets& record = scopes.back();
      // Clearing all three sets first also discards what the body did to the name, so its
      // membership ends exactly as it was before the handler.
      record.bound.erase(name);
      record.functions.erase(name);
      record.classes.erase(name);
      if (was_bound) record.bound.insert(name);
      if (was_function) record.functions.insert(name);
      if (was_class) record.classes.insert(name);
    }
    if (removed && !class_bindings.empty()) class_bindings.back().insert_or_assign(name, *removed);
    return;
  }
  if (at_module_level() && handler.name) {
    const std::string name(handler.name->text);
    // `second` is false when the name was already marked by an earlier rebinding. That mark must
    // outlive the handler, so the erase below is limited to a mark made here.
    const bool added = rebound_module_names.insert(name).second;
    visit_body(handler.body);
    if (added) rebound_module_names.erase(name);
    return;
  }
  visit_body(handler.body);
}

// Visits the expressions within a pattern, such as values, mapping keys and class references.
// Capture names are not expressions and are not recorded here; visit_class_match_case collects
// them by a separate walk.
void CallSiteRewriter::visit_pattern(const Pattern& pattern) {
  switch (pattern.kind) {
    case NodeKind::MatchValue:
      visit_expr(cast<MatchValue>(pattern).value);
      break;
    case NodeKind::MatchSequence:
      for (const Pattern* sub : cast<MatchSequence>(pattern).patterns) visit_pattern(*sub);
      break;
    case NodeKind::MatchMapping: {
      const auto& mapping = cast<MatchMapping>(pattern);
      for (size_t i = 0; i < mapping.keys.size(); ++i) {
        visit_expr(mapping.keys[i]);
        if (i < mapping.patterns.size()) visit_pattern(*mapping.patterns[i]);
      }
      break;
    }
    case NodeKind::MatchClass: {
      const auto& match_class = cast<MatchClass>(pattern);
      visit_expr(match_class.cls);
      for (const Pattern* sub : match_class.patterns) visit_pattern(*sub);
      for (const Pattern* sub : match_class.kwd_patterns) visit_pattern(*sub);
      break;
    }
    case NodeKind::MatchAs:
      if (const Pattern* sub = cast<MatchAs>(pattern).pattern) visit_pattern(*sub);
      break;
    case NodeKind::MatchOr:
      for (const Pattern* sub : cast<MatchOr>(pattern).patterns) visit_pattern(*sub);
      break;
    default:
      break;
  }
}

// Sends each child of the statement to its visitor without recording the names the statement
// itself binds; a caller that needs those must do so separately.
void CallSiteRewriter::walk_plainly(const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::FunctionDef: {
      const auto& def = cast<FunctionDef>(stmt);
      for (const Expr* decorator : def.decorator_list) rewrite_decorator(*decorator);
      visit_type_params(def.type_params);
      visit_parameters(def.args);
      visit_annotation(def.returns);
      visit_body(def.body);
      break;
    }
    case NodeKind::ClassDef: {
      const auto& def = cast<ClassDef>(stmt);
      for (const Expr* decorator : def.decorator_list) rewrite_decorator(*decorator);
      visit_type_params(def.type_params);
      for (const Expr* base : def.bases) visit_expr(base);
      for (const Keyword* keyword : def.keywords) visit_expr(keyword->value);
      visit_body(def.body);
      break;
    }
    case NodeKind::Return:
      visit_expr(cast<Return>(stmt).value);
      break;
    case NodeKind::Delete:
      for (const Expr* target : cast<Delete>(stmt).targets) visit_expr(target);
      break;
    case NodeKind::TypeAlias: {
      const auto& alias = cast<TypeAlias>(stmt);
      visit_expr(alias.name);
      visit_type_params(alias.type_params);
      visit_expr(alias.value);
      break;
    }
    case NodeKind::Assign: {
      const auto& assign = cast<Assign>(stmt);
      // The value goes before the targets, as Python evaluates it: in `x = f(x)` the call is seen
      // before x is visited as a target. The augmented and annotated forms and the `for` iterable
      // keep the same order.
      visit_expr(assign.value);
      for (const Expr* target : assign.targets) visit_expr(target);
      break;
    }
    case NodeKind::AugAssign:
      visit_expr(cast<AugAssign>(stmt).value);
      visit_expr(cast<AugAssign>(stmt).target);
      break;
    case NodeKind::AnnAssign: {
      const auto& assign = cast<AnnAssign>(stmt);
      visit_expr(assign.value);
      visit_annotation(assign.annotation);
      visit_expr(assign.target);
      break;
    }
    case NodeKind::For: {
      const auto& loop = cast<For>(stmt);
      visit_expr(loop.iter);
      visit_expr(loop.target);
      visit_body(loop.body);
      visit_body(loop.orelse);
      break;
    }
    case NodeKind::While: {
      const auto& loop = cast<While>(stmt);
      visit_expr(loop.test);
      visit_body(loop.body);
      visit_body(loop.orelse);
      break;
    }
    case NodeKind::If: {
      // An `elif` is an If nested in orelse: its test and body come next.
      const auto& branch = cast<If>(stmt);
      visit_expr(branch.test);
      visit_body(branch.body);
      // An `else:` holding a single `if` has the same tree shape as an `elif`, so `is_elif`
      // decides. The `elif` is walked directly, as it is no block of its own, while a real `else`
      // goes through visit_body.
      if (branch.orelse.size() == 1 && branch.orelse.front()->kind == NodeKind::If &&
          cast<If>(*branch.orelse.front()).is_elif) {
        walk_plainly(*branch.orelse.front());
      } else {
        visit_body(branch.orelse);
      }
      break;
    }
    case NodeKind::With: {
      const auto& with = cast<With>(stmt);
      for (const WithItem* item : with.items) {
        visit_expr(item->context_expr);
        visit_expr(item->optional_vars);
      }
      visit_body(with.body);
      break;
    }
    case NodeKind::Match: {
      const auto& match = cast<Match>(stmt);
      visit_expr(match.subject);
      for (const MatchCase* match_case : match.cases) {
        visit_pattern(*match_case->pattern);
        visit_expr(match_case->guard);
        visit_body(match_case->body);
      }
      break;
    }
    case NodeKind::Raise:
      visit_expr(cast<Raise>(stmt).exc);
      visit_expr(cast<Raise>(stmt).cause);
      break;
    case NodeKind::Try: {
      const auto& attempt = cast<Try>(stmt);
      visit_body(attempt.body);
      // Handlers go through visit_except_handler so that their `as` names are bracketed around
      // each body.
      for (const ExceptHandler* handler : attempt.handlers) visit_except_handler(*handler);
      visit_body(attempt.orelse);
      visit_body(attempt.finalbody);
      break;
    }
    case NodeKind::Assert:
      visit_expr(cast<Assert>(stmt).test);
      visit_expr(cast<Assert>(stmt).msg);
      break;
    case NodeKind::ExprStmt:
      visit_expr(cast<ExprStmt>(stmt).value);
      break;
    default:
      break;
  }
}

}  // namespace brevant::fix
