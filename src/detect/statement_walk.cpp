// The detector's statement walk: dispatch, conditional depth, dead code,
// `TYPE_CHECKING` bodies, imports, except handlers, and the module constants
// and class aliases that plain assignments create.
#include "detect/statement_walk.h"

#include <algorithm>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "detect/class_fields.h"
#include "detect/class_members.h"
#include "detect/class_walk.h"
#include "detect/function_defaults.h"
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "model/truthiness.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::cast;
using python::dyn_cast;

// Walks Python statements in source order and updates one shared DetectorState as it goes.
// detect_body feeds detect_stmt, which picks a walker by statement kind, and the walkers call
// detect_body again for nested blocks. Code that may not run is walked with a raised conditional
// depth, which makes rebinds keep old symbols and stops module constants from being recorded;
// branches known to be dead are skipped. Expressions are generally examined before the names they
// assign are rebound, so a value is judged by the meaning its names had before the statement.
void detect_optional(DetectorState& state, const python::Expr* e) {
  if (e != nullptr) detect_expr(state, *e);
}

// Raises the conditional depth for as long as it lives.
class DepthGuard {
 public:
  // `raise` lets a caller declare the guard unconditionally and decide at run time. The choice is
  // stored so that the destructor undoes exactly what was done here, also on an early return.
  DepthGuard(DetectorState& state, bool raise) : state_(state), raised_(raise) {
    if (raised_) ++state_.conditional_depth;
  }
  ~DepthGuard() {
    if (raised_) --state_.conditional_depth;
  }
  // A copy would lower the depth a second time when destroyed.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  DetectorState& state_;
  bool raised_;
};

// Judges the syntax only: `[*x]` holds one element and so is not empty, even if `x` turns out to
// be.
bool is_empty_display(const python::Expr& e) {
  if (const auto* l = dyn_cast<python::ListExpr>(&e)) return l->elts.empty();
  if (const auto* t = dyn_cast<python::Tuple>(&e)) return t->elts.empty();
  if (const auto* s = dyn_cast<python::Set>(&e)) return s->elts.empty();
  if (const auto* d = dyn_cast<python::Dict>(&e)) return d->values.empty();
  return false;
}

bool is_type_checking_test(const DetectorState& state, const python::Expr& test) {
  if (const auto* name = dyn_cast<python::Name>(&test))
    return state.known_symbols.type_checking_names.contains(name->id);
  if (const auto* attr = dyn_cast<python::Attribute>(&test)) {
    // The attribute form accepts `typing` and `typing_extensions` by name, or any name known to
    // stand for a typing module. A bare name must instead be listed in type_checking_names.
    if (attr->attr.text != "TYPE_CHECKING") return false;
    const auto* owner = dyn_cast<python::Name>(attr->value);
    if (owner == nullptr) return false;
    return owner->id == "typing" || owner->id == "typing_extensions" ||
           state.known_symbols.typing_modules.contains(owner->id);
  }
  return false;
}

model::Truthiness test_truth(const DetectorState& state, const python::Expr& test) {
  // At module level a plain name has the truth of its last recorded constant: after `DEBUG =
  // False`, `if DEBUG:` is always false. A name that was rebound since has no entry and is
  // Unknown. In other scopes module_constants is not consulted.
  if (const auto* name = dyn_cast<python::Name>(&test); name != nullptr && state.at_module_level()) {
    auto it = state.module_constants.find(name->id);
    return it == state.module_constants.end() ? model::Truthiness::Unknown : it->second;
  }
  return model::static_truthiness(test);
}

void walk_for(DetectorState& state, const python::For& s) {
  // A loop over an empty display never runs its body or binds its target, and its `else` surely
  // runs, so that is walked at the surrounding depth.
  if (is_empty_display(*s.iter)) {
    detect_body(state, s.orelse);
    return;
  }
  detect_expr(state, *s.iter);
  // Comes before the guard, so at depth 0 the target's old symbol is forgotten outright instead of
  // being marked reassigned. The body then sees the name as the loop variable.
  bind_walrus_target(state, *s.target);
  DepthGuard depth(state, true);
  detect_expr(state, *s.target);
  detect_body(state, s.body);
  detect_body(state, s.orelse);
}

void walk_while(DetectorState& state, const python::While& s) {
  // Only the test's own syntax counts here. Unlike walk_if, this does not consult
  // module_constants.
  if (model::is_always_false(model::static_truthiness(*s.test))) {
    detect_body(state, s.orelse);
    return;
  }
  detect_expr(state, *s.test);
  DepthGuard depth(state, true);
  detect_body(state, s.body);
  detect_body(state, s.orelse);
}

void walk_if(DetectorState& state, const python::If& first) {
  // Set once an earlier clause may have been taken, which makes the later ones conditional. For
  // `if x: A`, `elif True: B`, `else: C`, with `x` unknown, A and B are walked one level deeper
  // and C is never reached. For `if False: A`, `else: B`, A is skipped and B keeps the surrounding
  // depth.
  bool uncertain = false;
  for (const python::If* clause = &first;;) {
    // The test is examined even when its body turns out to be dead.
    detect_expr(state, *clause->test);
    if (is_type_checking_test(state, *clause->test)) {
      const ClassKind saved = state.class_kind;
      // With the kind set to Other, walk_simple does not treat annotated names in this body as
      // fields. The old kind must be put back before the next clause. `uncertain` stays as it was,
      // so an `else` after a lone TYPE_CHECKING test is walked as code that surely runs.
      state.class_kind = ClassKind::Other;
      {
        DepthGuard depth(state, true);
        detect_body(state, clause->body);
      }
      state.class_kind = saved;
    } else {
      const model::Truthiness truth = test_truth(state, *clause->test);
      if (model::is_always_true(truth)) {
        DepthGuard depth(state, uncertain);
        detect_body(state, clause->body);
        return;
      }
      if (!model::is_always_false(truth)) {
        DepthGuard depth(state, true);
        detect_body(state, clause->body);
        uncertain = true;
      }
    }
    // An `elif` is stored as a single If inside `orelse`; following it in this loop carries
    // `uncertain` along. An `if` nested under a written `else:` lacks is_elif and goes through
    // detect_body as a block of its own.
    const python::List<python::Stmt> orelse = clause->orelse;
    if (orelse.size() == 1) {
      const auto* elif = dyn_cast<python::If>(orelse[0]);
      if (elif != nullptr && elif->is_elif) {
        clause = elif;
        continue;
      }
    }
    DepthGuard depth(state, uncertain);
    detect_body(state, orelse);
    return;
  }
}

void walk_with(DetectorState& state, const python::With& s) {
  for (const python::WithItem* item : s.items) {
    detect_expr(state, *item->context_expr);
    if (item->optional_vars != nullptr) {
      detect_expr(state, *item->optional_vars);
      // Bound item by item, because a later item's expression may already use an earlier item's
      // name.
      bind_walrus_target(state, *item->optional_vars);
    }
  }
  detect_body(state, s.body);
}

void walk_match(DetectorState& state, const python::Match& s) {
  detect_expr(state, *s.subject);
  DepthGuard depth(state, true);
  for (const python::MatchCase* c : s.cases) {
    detect_pattern(state, *c->pattern);
    model::NameSets captured;
    captured.visit_pattern(*c->pattern);
    // Captures are forgotten outright although the depth is raised: where the guard and the body
    // run, the names hold parts of the subject. This must come before both are walked.
    rebind_scope_names(state, captured.bound, true);
    detect_optional(state, c->guard);
    detect_body(state, c->body);
  }
}

void walk_try(DetectorState& state, const python::Try& s) {
  // An exception can cut the body short at any point, so all parts, `finally` included, count as
  // conditional.
  DepthGuard depth(state, true);
  detect_body(state, s.body);
  for (const python::ExceptHandler* h : s.handlers) detect_except_handler(state, *h);
  detect_body(state, s.orelse);
  detect_body(state, s.finalbody);
}

void walk_import(DetectorState& state, const python::Stmt& stmt) {
  if (state.conditional_depth == 0) {
    model::collect_known_symbols(state.known_symbols, stmt);
    return;
  }
  // An import that may not run can add to these sets but never remove from them. It removes only
  // the names it binds, so only theirs are kept.
  model::KnownSymbols& known = state.known_symbols;
  // The views come from the import's alias nodes, not from the sets, so they stay valid when
  // collect_known_symbols removes entries. Both lists stay empty for a plain `import x`.
  std::vector<std::string_view> shadowed, reassigned;
  if (const auto* from = dyn_cast<python::ImportFrom>(&stmt)) {
    for (const python::Alias* alias : from->names) {
      // `from m import a as b` binds `b`, so that is the name to look up.
      const std::string_view bound = alias->asname ? alias->asname->text : alias->name.text;
      if (known.shadowed_names.contains(bound)) shadowed.push_back(bound);
      if (known.reassigned_names.contains(bound)) reassigned.push_back(bound);
    }
  }
  model::collect_known_symbols(known, stmt);
  for (std::string_view name : shadowed) model::add_known_name(known, known.shadowed_names, name);
  for (std::string_view name : reassigned) model::add_known_name(known, known.reassigned_names, name);
}

template <class Map>
void copy_map_entry(Map& into, const Map& from, const std::string& name) {
  // Inserts the whole element, which lets one template serve the sets as well as the maps.
  if (auto it = from.find(name); it != from.end()) into.insert(*it);
}

// A table holding only `name`'s entries of `known`, in every collection.
model::KnownSymbols known_symbol_entries(const model::KnownSymbols& known, const std::string& name) {
  // Must cover at least the collections that restore_known_symbol puts back. One missing here
  // would look absent in the saved copy, and the restore would then erase the live entry.
  model::KnownSymbols entries;
  copy_map_entry(entries.imported, known.imported, name);
  copy_map_entry(entries.module_imports, known.module_imports, name);
  copy_map_entry(entries.from_imports, known.from_imports, name);
  copy_map_entry(entries.import_renames, known.import_renames, name);
  copy_map_entry(entries.missing_names, known.missing_names, name);
  copy_map_entry(entries.field_names, known.field_names, name);
  copy_map_entry(entries.former_field_helpers, known.former_field_helpers, name);
  copy_map_entry(entries.dataclass_names, known.dataclass_names, name);
  copy_map_entry(entries.pydantic_field_names, known.pydantic_field_names, name);
  copy_map_entry(entries.private_attr_names, known.private_attr_names, name);
  copy_map_entry(entries.dataclasses_modules, known.dataclasses_modules, name);
  copy_map_entry(entries.pydantic_modules, known.pydantic_modules, name);
  copy_map_entry(entries.hook_classes, known.hook_classes, name);
  copy_map_entry(entries.hook_modules, known.hook_modules, name);
  copy_map_entry(entries.staticmethod_names, known.staticmethod_names, name);
  copy_map_entry(entries.classmethod_names, known.classmethod_names, name);
  copy_map_entry(entries.property_names, known.property_names, name);
  copy_map_entry(entries.super_names, known.super_names, name);
  copy_map_entry(entries.builtins_modules, known.builtins_modules, name);
  copy_map_entry(entries.type_names, known.type_names, name);
  copy_map_entry(entries.classvar_names, known.classvar_names, name);
  copy_map_entry(entries.typing_modules, known.typing_modules, name);
  copy_map_entry(entries.abc_modules, known.abc_modules, name);
  copy_map_entry(entries.plain_base_names, known.plain_base_names, name);
  copy_map_entry(entries.shadowed_module_aliases, known.shadowed_module_aliases, name);
  copy_map_entry(entries.shadowed_imports, known.shadowed_imports, name);
  copy_map_entry(entries.type_checking_names, known.type_checking_names, name);
  copy_map_entry(entries.kw_only_names, known.kw_only_names, name);
  copy_map_entry(entries.shadowed_names, known.shadowed_names, name);
  copy_map_entry(entries.reassigned_names, known.reassigned_names, name);
  return entries;
}

// The name's entries in every collection but the four whose state after the
// handler body is kept.
void restore_known_symbol(model::KnownSymbols& live, const model::KnownSymbols& saved, const std::string& name) {
  // Entries go through restore_known_entry, which also removes what the handler body added. The
  // collections left alone are property_names, shadowed_module_aliases, shadowed_imports and
  // shadowed_names.
  auto restore_map_entry = [&](auto& into, const auto& from, const std::string& key) {
    restore_known_entry(live, into, from, key);
  };
  restore_map_entry(live.imported, saved.imported, name);
  restore_map_entry(live.module_imports, saved.module_imports, name);
  restore_map_entry(live.from_imports, saved.from_imports, name);
  restore_map_entry(live.import_renames, saved.import_renames, name);
  restore_map_entry(live.missing_names, saved.missing_names, name);
  restore_map_entry(live.field_names, saved.field_names, name);
  restore_map_entry(live.former_field_helpers, saved.former_field_helpers, name);
  restore_map_entry(live.dataclass_names, saved.dataclass_names, name);
  restore_map_entry(live.pydantic_field_names, saved.pydantic_field_names, name);
  restore_map_entry(live.private_attr_names, saved.private_attr_names, name);
  restore_map_entry(live.dataclasses_modules, saved.dataclasses_modules, name);
  restore_map_entry(live.pydantic_modules, saved.pydantic_modules, name);
  restore_map_entry(live.hook_classes, saved.hook_classes, name);
  restore_map_entry(live.hook_modules, saved.hook_modules, name);
  restore_map_entry(live.staticmethod_names, saved.staticmethod_names, name);
  restore_map_entry(live.classmethod_names, saved.classmethod_names, name);
  restore_map_entry(live.super_names, saved.super_names, name);
  restore_map_entry(live.builtins_modules, saved.builtins_modules, name);
  restore_map_entry(live.type_names, saved.type_names, name);
  restore_map_entry(live.classvar_names, saved.classvar_names, name);
  restore_map_entry(live.typing_modules, saved.typing_modules, name);
  restore_map_entry(live.abc_modules, saved.abc_modules, name);
  restore_map_entry(live.plain_base_names, saved.plain_base_names, name);
  restore_map_entry(live.type_checking_names, saved.type_checking_names, name);
  restore_map_entry(live.kw_only_names, saved.kw_only_names, name);
  restore_map_entry(live.reassigned_names, saved.reassigned_names, name);
}

// Module constants and class aliases created by `X = V` (or `X: T = V`).
void record_single_assignment(DetectorState& state, std::string_view target, const python::Expr& value) {
  // Relies on rebind_targets having just erased the target's old constant: when the new value's
  // truth is Unknown nothing is stored, and the name must not keep its former truth.
  if (state.conditional_depth == 0 && state.scope_path().empty()) {
    const model::Truthiness truth = model::static_truthiness(value);
    if (truth != model::Truthiness::Unknown) state.module_constants.insert_or_assign(std::string(target), truth);
  }
  if ((python::isa<python::Name>(value) || python::isa<python::Attribute>(value)) &&
      any_argument_refers_to_import(state, value))
    state.import_aliases.insert(support::qualified_name(state.scope_path(), target));
  // Everything below starts from a recorded class alias.
  if (state.class_aliases.empty()) return;
  const std::string q = support::qualified_name(state.scope_path(), target);
  if (const auto* name = dyn_cast<python::Name>(&value)) {
    // `B = A` gives B a copy of A's entry. An ambiguous entry is passed on too, with no record.
    if (auto entry = resolve_class_alias(state, name->id)) state.class_aliases.insert_or_assign(q, entry->second);
  }
  const auto* call = dyn_cast<python::Call>(&value);
  if (call == nullptr || !state.scope_path().empty()) return;
  const auto* callee = dyn_cast<python::Name>(call->func);
  if (callee == nullptr) return;
  // For `cfg = Config()` with an entry `Config.Inner`, the scan starts at `Config.`, adds
  // `cfg.Inner` with the same record, and marks `cfg` as an instance alias. The final dot keeps
  // `ConfigBase` out.
  const std::string prefix = std::string(callee->id) + ".";
  // Gathered first and inserted after the scan, so that the loop does not walk entries it is
  // adding itself.
  std::vector<std::pair<std::string, std::optional<ClassFieldsRecord>>> found;
  for (auto it = state.class_aliases.lower_bound(prefix); it != state.class_aliases.end(); ++it) {
    // The keys are ordered, so the first one without the prefix ends the run.
    if (!it->first.starts_with(prefix)) break;
    if (auto alias = instance_member_alias(prefix, q, *it)) found.push_back(std::move(*alias));
  }
  for (auto& [key, record] : found) state.class_aliases.insert_or_assign(key, std::move(record));
  if (!found.empty()) state.instance_aliases.insert(q);
}

// The names a target binds, as model::bind_target_names finds them.
void collect_target_names(const python::Expr& target, std::vector<std::string_view>& out) {
  switch (target.kind) {
    case python::NodeKind::Name: out.push_back(cast<python::Name>(target).id); break;
    case python::NodeKind::Starred: collect_target_names(*cast<python::Starred>(target).value, out); break;
    case python::NodeKind::Tuple:
      for (const python::Expr* e : cast<python::Tuple>(target).elts) collect_target_names(*e, out);
      break;
    case python::NodeKind::List:
      for (const python::Expr* e : cast<python::ListExpr>(target).elts) collect_target_names(*e, out);
      break;
    // Attribute and subscript targets such as `a.b` or `a[0]` change an object and bind no name.
    default: break;
  }
}

// Rebinds every name of the targets once, in name order.
void rebind_targets(DetectorState& state, python::List<python::Expr> targets) {
  std::vector<std::string_view> names;
  for (const python::Expr* t : targets) collect_target_names(*t, names);
  // `a = b, a = v` collects a, b, a. Sorting puts the repeats side by side for unique, leaving a
  // and b.
  if (names.size() > 1) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  }
  for (std::string_view name : names) rebind_scope_name(state, name, state.conditional_depth == 0);
}

void walk_simple(DetectorState& state, const python::Stmt& stmt) {
  using K = python::NodeKind;
  const auto* annotated = dyn_cast<python::AnnAssign>(&stmt);
  const auto* annotated_name = annotated != nullptr ? dyn_cast<python::Name>(annotated->target) : nullptr;
  // The field is examined first, before its name is rebound below.
  if (annotated_name != nullptr && state.class_kind != ClassKind::Other) detect_field(state, *annotated);
  // Must precede the rebinding: in `field = field()` the call still refers to the old `field`.
  detect_children(state, stmt);
  switch (stmt.kind) {
    case K::Assign: {
      const auto& s = cast<python::Assign>(stmt);
      rebind_targets(state, s.targets);
      // Only a single plain name can take on a constant or an alias. `a = b = V` and `a, b = V`
      // merely rebind their names.
      if (s.targets.size() == 1) {
        if (const auto* name = dyn_cast<python::Name>(s.targets[0]))
          record_single_assignment(state, name->id, *s.value);
      }
      return;
    }
    // An augmented assignment drops a recorded constant and stores no new one, as its result is
    // not worked out.
    case K::AugAssign: rebind_targets(state, std::span(&cast<python::AugAssign>(stmt).target, 1)); return;
    case K::AnnAssign:
      // A bare `x: int` assigns nothing, so what is known about `x` stays.
      if (annotated->value != nullptr) {
        rebind_targets(state, std::span(&annotated->target, 1));
        if (annotated_name != nullptr) record_single_assignment(state, annotated_name->id, *annotated->value);
      }
      return;
    default: return;  // the rest bind nothing here
  }
}

}  // namespace

void detect_stmt(DetectorState& state, const python::Stmt& stmt) {
  using K = python::NodeKind;
  switch (stmt.kind) {
    case K::FunctionDef: detect_function_defaults(state, cast<python::FunctionDef>(stmt)); return;
    case K::ClassDef: walk_class(state, cast<python::ClassDef>(stmt)); return;
    case K::For: walk_for(state, cast<python::For>(stmt)); return;
    case K::While: walk_while(state, cast<python::While>(stmt)); return;
    case K::If: walk_if(state, cast<python::If>(stmt)); return;
    case K::With: walk_with(state, cast<python::With>(stmt)); return;
    case K::Match: walk_match(state, cast<python::Match>(stmt)); return;
    case K::Try: walk_try(state, cast<python::Try>(stmt)); return;
    case K::Import:
    case K::ImportFrom: walk_import(state, stmt); return;
    default: walk_simple(state, stmt); return;
  }
}

void detect_except_handler(DetectorState& state, const python::ExceptHandler& handler) {
  detect_optional(state, handler.type);
  // Without `as name` the handler binds nothing, so there is no symbol to save and restore.
  if (!handler.name) {
    detect_body(state, handler.body);
    return;
  }
  const std::string name(handler.name->text);
  // restore_known_symbol reads nothing but `name`'s entries, so only they are saved, not the whole table.
  const model::KnownSymbols saved = known_symbol_entries(state.known_symbols, name);
  // Inside the body the name is the caught exception, not the symbol it was. Python unbinds it
  // when the handler ends, and the walk goes on with the earlier symbol because the handler may
  // not have run.
  model::forget_known_symbol(state.known_symbols, name);
  detect_body(state, handler.body);
  restore_known_symbol(state.known_symbols, saved, name);
}

void detect_body(DetectorState& state, python::List<python::Stmt> body) {
  for (const python::Stmt* stmt : body) detect_stmt(state, *stmt);
}

std::optional<ClassAliasEntry> resolve_class_alias(const DetectorState& state, std::string_view name) {
  const std::span<const ScopeFrame> scopes = state.scopes();
  const size_t depth = scopes.size();
  // `k` is how many scope names prefix the key. Inside `f` within `Outer`, the search tries
  // `Outer.f.name`, passes over `Outer.name` because a class body does not enclose the function,
  // and ends with the bare name. This needs scope_path() to be at least as long as scopes().
  for (size_t k = depth + 1; k-- > 0;) {
    // Class bodies do not enclose nested scopes.
    if (k > 0 && k < depth && scopes[k - 1].scope_kind() == kClassScope) continue;
    const std::string key = support::qualified_name(std::span(state.scope_path().data(), k), name);
    if (auto it = state.class_aliases.find(key); it != state.class_aliases.end()) return *it;
    // The name is local here but has no alias, so it hides any outer alias and the search must not
    // go further out.
    if (k > 0 && scopes[k - 1].scope_bindings.contains(name)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<ClassAliasEntry> instance_member_alias(std::string_view prefix, std::string_view instance,
                                                     const ClassAliasEntry& entry) {
  if (!entry.first.starts_with(prefix)) return std::nullopt;
  return ClassAliasEntry{fmt::format("{}.{}", instance, entry.first.substr(prefix.size())), entry.second};
}

}  // namespace brevant::detect
