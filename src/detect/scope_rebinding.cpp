// Keeping the detector's knowledge of names current when statements rebind
// them, and the small record and target helpers the class walk shares.
#include <algorithm>
#include <utility>

#include "detect/class_members.h"
#include "detect/function_defaults.h"
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::dyn_cast;

// Updates what the detector knows about names when a statement gives them a new meaning, and holds
// small helpers for targets, class alias records and call arguments. Ordinary rebinds end in
// rebind_scope_name; forget_global_rebinds edits the module-wide tables directly. With `forget`
// set the old symbol is dropped, without it the symbol stays and is marked reassigned. A rebind
// erases constants and aliases under the name, so a caller that records new ones must do so
// afterwards.
bool is_plain_name(const python::Expr* e, std::string_view text) {
  const auto* name = dyn_cast<python::Name>(e);
  return name != nullptr && name->id == text;
}

}  // namespace

void rebind_scope_name(DetectorState& state, std::string_view name, bool forget) {
  if (forget) {
    model::forget_rebound_symbol(state.known_symbols, name);
    state.class_hook_maps.erase(name);
  } else {
    model::add_known_name(state.known_symbols, state.known_symbols.reassigned_names, name);
  }
  if (state.at_module_level()) {
    if (auto it = state.module_constants.find(name); it != state.module_constants.end())
      state.module_constants.erase(it);
  }
  if (!state.class_aliases.empty()) state.class_aliases.erase(support::qualified_name(state.scope_path(), name));
  if (!state.import_aliases.empty()) state.import_aliases.erase(support::qualified_name(state.scope_path(), name));
  if (ScopeFrame* scope = state.innermost_scope()) {
    model::NameSet& bound = scope->scope_bindings;
    // The search runs on the view, so a string is built only when the name is new, and the
    // iterator then serves as insertion hint. resolve_class_alias reads these bindings to stop at
    // a scope that binds the name itself.
    if (auto at = bound.lower_bound(name); at == bound.end() || *at != name) bound.emplace_hint(at, name);
  }
}

void rebind_scope_names(DetectorState& state, const model::NameSet& names, bool forget) {
  for (const std::string& name : names) rebind_scope_name(state, name, forget);
}

void forget_global_rebinds(DetectorState& state, python::List<python::Stmt> body) {
  if (body.empty()) return;
  const auto& globals = state.global_offsets;
  // Needs global_offsets in ascending order. With offsets {40, 300} and a body spanning 100 to 200
  // the search yields 300, past the end, so the costlier name collection is skipped.
  auto first = std::lower_bound(globals.begin(), globals.end(), body.front()->range.start);
  if (first == globals.end() || *first >= body.back()->range.end) return;
  model::NameSets names;
  for (const python::Stmt* stmt : body) names.visit_stmt(*stmt);
  for (const std::string& name : names.global) {
    // A name declared `global` but never bound in the body leaves the module's value as it was.
    if (!names.bound.contains(name)) continue;
    model::forget_known_symbol(state.known_symbols, name);
    state.module_constants.erase(name);
    state.class_aliases.erase(name);
    state.global_rebinds.insert(name);
  }
}

void bind_walrus_target(DetectorState& state, const python::Expr& target) {
  model::NameSets names;
  model::bind_target_names(names, target);
  // Below a condition the binding may not happen, so the old symbol is kept and only marked
  // reassigned.
  rebind_scope_names(state, names.bound, state.conditional_depth == 0);
}

void collect_receiver_attribute_targets(std::string_view receiver, model::NameSet& out, const python::Expr& target) {
  if (const auto* attr = dyn_cast<python::Attribute>(&target)) {
    if (is_plain_name(attr->value, receiver)) out.emplace(attr->attr.text);
  } else if (const auto* list = dyn_cast<python::ListExpr>(&target)) {
    for (const python::Expr* e : list->elts) collect_receiver_attribute_targets(receiver, out, *e);
  } else if (const auto* tuple = dyn_cast<python::Tuple>(&target)) {
    for (const python::Expr* e : tuple->elts) collect_receiver_attribute_targets(receiver, out, *e);
  }
}

void record_class_alias(DetectorState& state, const std::string& qualified_name, ClassFieldsRecord record) {
  auto [it, inserted] = state.class_aliases.try_emplace(qualified_name, std::move(record));
  // The key stays without a record, so lookups still find the name but get no fields, and a third
  // recording changes nothing.
  if (!inserted) it->second.reset();  // recorded twice: ambiguous
}

bool any_call_argument_matches(const DetectorState& state, python::List<python::Expr> args,
                               python::List<python::Keyword> keywords) {
  for (const python::Expr* a : args) {
    if (any_argument_refers_to_import(state, *a)) return true;
  }
  for (const python::Keyword* k : keywords) {
    if (any_argument_refers_to_import(state, *k->value)) return true;
  }
  return false;
}

}  // namespace brevant::detect
