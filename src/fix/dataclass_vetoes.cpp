/*
 * Spreads vetoes from dataclasses to the dataclasses that inherit from them. A first pass over the
 * fix targets collects those with a vetoed default; a second walks the class graph and vetoes the
 * positional defaults of every dataclass target found below one of them. The collected list is not
 * extended meanwhile, as ancestry is followed through all levels.
 */
#include "fix/dataclass_vetoes.h"

#include <algorithm>
#include <vector>

namespace brevant::fix {

namespace {

// Walks up the bases depth first: with C(B) and B(A), asking for A from C visits C, then B, and
// finds A there. A class does not count as its own ancestor.
bool inherits_from(const model::DefinitionIndex& index, const model::DefinitionRef& key,
                   const model::DefinitionRef& base) {
  std::set<model::DefinitionRef> seen;
  std::vector<model::DefinitionRef> pending{key};
  while (!pending.empty()) {
    model::DefinitionRef current = std::move(pending.back());
    pending.pop_back();
    // Diamonds and cyclic bases would otherwise be walked again, the latter without end.
    if (!seen.insert(current).second) continue;
    auto it = index.class_bases.find(current);
    if (it == index.class_bases.end()) continue;
    for (const model::DefinitionRef& parent : it->second) {
      if (parent == base) return true;
      pending.push_back(parent);
    }
  }
  return false;
}

bool is_dataclass_target(const model::FixTarget& target) {
  return std::holds_alternative<model::DataclassConstructorTarget>(target.kind);
}

model::DefaultKey key_of(const model::FixTarget& target, const model::RemovedDefault& removed) {
  return model::DefaultKey{target.file, removed.range.start, removed.range.end};
}

}  // namespace

void extend_dataclass_vetoes(const model::DefinitionIndex& index,
                             const support::PathMap<std::filesystem::path>& canonical_paths,
                             std::set<model::DefaultKey>& vetoed) {
  std::vector<model::DefinitionRef> kept;
  for (const auto& [module, slots] : index.fix_targets) {
    for (const auto& [name, slot] : slots) {
      if (!slot || !is_dataclass_target(*slot)) continue;
      const bool keeps = std::any_of(slot->removed_defaults.begin(), slot->removed_defaults.end(),
                                     [&](const model::RemovedDefault& d) { return vetoed.contains(key_of(*slot, d)); });
      if (!keeps) continue;
      // The class graph is searched by this path, so the canonical spelling is used where one is
      // known.
      auto canonical = canonical_paths.find(slot->file);
      kept.push_back(model::DefinitionRef{canonical == canonical_paths.end() ? slot->file : canonical->second,
                                          slot->qualname});
    }
  }
  if (kept.empty()) return;
  for (const auto& [key, bases] : index.class_bases) {
    if (!std::any_of(kept.begin(), kept.end(), [&](const auto& base) { return inherits_from(index, key, base); })) {
      continue;
    }
    bool found = false;
    const model::FixTarget* sub = module_target_slot(index, key.path, key.qualname, &found);
    if (sub == nullptr || !is_dataclass_target(*sub)) continue;
    for (const model::RemovedDefault& removed : sub->removed_defaults) {
      // Removed defaults of fields that are not positional stay unvetoed here.
      if (std::find(sub->positional_names.begin(), sub->positional_names.end(), removed.name) !=
          sub->positional_names.end()) {
        vetoed.insert(key_of(*sub, removed));
      }
    }
  }
}

}  // namespace brevant::fix
