// Vetoes that a dataclass hierarchy forces on its subclasses.
#include "fix/index/dataclass_vetoes.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_set>
#include <vector>

namespace brevant::fix {

namespace {

bool is_dataclass_target(const model::FixTarget& target) {
  return std::holds_alternative<model::DataclassConstructorTarget>(target.kind);
}

// A default is identified by its file and source range, not by its field name. The file is the one
// the target records, which is why extend_dataclass_vetoes maps paths before it looks up modules.
model::DefaultKey key_of(const model::FixTarget& target, const model::RemovedDefault& removed) {
  return model::DefaultKey{target.file, removed.range.start, removed.range.end};
}

}  // namespace

// Turns the class-to-bases table round. `class C(A, B)` is listed under both A and B; a class that
// nobody derives from has no entry.
DirectSubclasses direct_subclasses(const model::DefinitionIndex& index) {
  DirectSubclasses out;
  for (const auto& [key, bases] : index.class_bases) {
    for (const model::DefinitionRef& base : bases) out[base].push_back(key);
  }
  return out;
}

std::vector<const model::DefinitionRef*> subclass_refs(const DirectSubclasses& subclasses,
                                                       const model::DefinitionRef& base) {
  std::vector<const model::DefinitionRef*> out;
  // Must be a deque: the views in `seen` point into these strings, and emplace_back on a deque
  // leaves existing elements where they are, while a growing vector would move them.
  std::deque<std::string> spelled;  // component spellings of paths not plainly written
  auto view = [&](const model::DefinitionRef& ref) {
    std::string_view path = ref.path.native();
    if (!support::plainly_written(path)) path = spelled.emplace_back(support::component_spelling(path));
    return model::RefView{path, ref.qualname};
  };
  // Seeding with the base keeps it out of the result and stops an inheritance cycle from coming
  // back to it.
  std::unordered_set<model::RefView, model::RefViewHash> seen{view(base)};
  std::vector<const model::DefinitionRef*> pending{&base};
  while (!pending.empty()) {
    const model::DefinitionRef* current = pending.back();
    pending.pop_back();
    auto it = subclasses.find(*current);
    if (it == subclasses.end()) continue;
    for (const model::DefinitionRef& sub : it->second) {
      // Checked before the push, so each class is expanded once. With B(A), C(A) and D(B, C), D is
      // met under both B and C but listed a single time.
      if (!seen.insert(view(sub)).second) continue;
      out.push_back(&sub);
      pending.push_back(&sub);
    }
  }
  return out;
}

std::vector<model::DefinitionRef> subclasses_of(const DirectSubclasses& subclasses, const model::DefinitionRef& base) {
  std::vector<model::DefinitionRef> out;
  for (const model::DefinitionRef* sub : subclass_refs(subclasses, base)) out.push_back(*sub);
  return out;
}

void extend_dataclass_vetoes(const model::DefinitionIndex& index,
                             const support::PathMap<std::filesystem::path>& canonical_paths,
                             std::set<model::DefaultKey>& vetoed, const DirectSubclasses* subclasses) {
  if (vetoed.empty()) return;
  // Only the modules of vetoed defaults can hold a dataclass that keeps one.
  std::vector<model::DefinitionRef> kept;
  support::PathSet modules;
  for (const model::DefaultKey& key : vetoed) {
    // A path without a canonical form on record is looked up as it stands.
    auto canonical = canonical_paths.find(key.path);
    modules.insert(canonical == canonical_paths.end() ? key.path.get() : canonical->second);
  }
  for (const std::filesystem::path& module : modules) {
    const model::TargetSlots* slots = module_targets(index, module);
    if (slots == nullptr) continue;
    for (const auto& [name, slot] : *slots) {
      if (!slot || !is_dataclass_target(*slot)) continue;
      const bool keeps = std::any_of(slot->removed_defaults.begin(), slot->removed_defaults.end(),
                                     [&](const model::RemovedDefault& d) { return vetoed.contains(key_of(*slot, d)); });
      if (keeps) kept.push_back(model::DefinitionRef{module, slot->qualname});
    }
  }
  if (kept.empty()) return;
  std::optional<DirectSubclasses> built;
  // `built` lives to the end of the function, so the pointer to it stays valid below.
  if (subclasses == nullptr) subclasses = &built.emplace(direct_subclasses(index));
  // Holds subclasses at every depth, so one pass is enough: a veto added to a subclass concerns
  // only classes already in this set. Overlapping families merge here.
  std::set<model::DefinitionRef> family;
  for (const model::DefinitionRef& base : kept) {
    for (model::DefinitionRef& sub : subclasses_of(*subclasses, base)) family.insert(std::move(sub));
  }
  for (const model::DefinitionRef& key : family) {
    bool found = false;
    const model::FixTarget* sub = module_target_slot(index, key.path, key.qualname, &found);
    // A subclass that is not a dataclass has no generated constructor to protect, but its own
    // dataclass subclasses are still in the family.
    if (sub == nullptr || !is_dataclass_target(*sub)) continue;
    for (const model::RemovedDefault& removed : sub->removed_defaults) {
      // Keyword-only fields may follow in any order, so only positional ones matter. If the base
      // keeps `a: int = 0`, a subclass field `b: int = 1` must keep its default, or `b` would
      // follow `a` without one.
      if (std::find(sub->positional_names.begin(), sub->positional_names.end(), removed.name) !=
          sub->positional_names.end()) {
        vetoed.insert(key_of(*sub, removed));
      }
    }
  }
}

}  // namespace brevant::fix
