// Defaults that must stay together, and the closure of a veto set under them.
#include "fix/index/veto_rules.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "fix/index/dataclass_vetoes.h"
#include "model/definition_index.h"

namespace brevant::fix {

namespace {

// The file and the start and end of the removed range identify a default, so parameters of the
// same name in two functions get different keys. Triggers and implied entries are both built here,
// which lets what one rule implies match the trigger of another.
model::DefaultKey key_of(const model::FixTarget& target, const model::RemovedDefault& removed) {
  return model::DefaultKey{target.file, removed.range.start, removed.range.end};
}

// Takes the removed defaults without a filter, keyword-only ones too; code that needs positional
// ones asks removed_default_positions.
std::vector<model::DefaultKey> keys_of(const model::FixTarget& target) {
  std::vector<model::DefaultKey> keys;
  for (const model::RemovedDefault& removed : target.removed_defaults) keys.push_back(key_of(target, removed));
  return keys;
}

bool is_dataclass_target(const model::FixTarget& target) {
  return std::holds_alternative<model::DataclassConstructorTarget>(target.kind);
}

// Keeping the default of a positional parameter keeps those of every later
// positional parameter: one rule from each removed positional default to the
// next. Keyword-only parameters constrain nothing.
void add_positional_chain(const model::FixTarget& target, std::vector<VetoRule>& rules) {
  std::vector<std::pair<size_t, model::DefaultKey>> positional;
  const std::vector<size_t> positions = removed_default_positions(target);
  for (size_t i = 0; i < positions.size(); ++i) {
    // `positions` runs parallel to `removed_defaults`, so `i` means the same default in both; npos
    // marks a parameter that is not positional.
    if (positions[i] != std::string::npos)
      positional.emplace_back(positions[i], key_of(target, target.removed_defaults[i]));
  }
  // The loop below links neighbours, so the entries must stand in parameter order, whatever order
  // `removed_defaults` has.
  std::ranges::stable_sort(positional, {}, [](const auto& entry) { return entry.first; });
  // With `def f(a=1, b=2, c=3)` and all three removed, positions 0, 1, 2 give one rule from a to b
  // and one from b to c; keeping a reaches c by way of b. Adding 1 to `i`, not subtracting it from
  // the size, keeps an empty list from wrapping around.
  for (size_t i = 0; i + 1 < positional.size(); ++i)
    rules.push_back(VetoRule{.triggers = {positional[i].second}, .implied = {positional[i + 1].second}});
}

}  // namespace

std::vector<size_t> removed_default_positions(const model::FixTarget& target) {
  const std::vector<std::string>& names = target.positional_names;
  std::vector<size_t> out;
  out.reserve(target.removed_defaults.size());
  // A short list is searched as it is; a long one is put in a table first.
  if (names.size() <= 16) {
    for (const model::RemovedDefault& removed : target.removed_defaults) {
      auto at = std::ranges::find(names, removed.name);
      out.push_back(at == names.end() ? std::string::npos : static_cast<size_t>(at - names.begin()));
    }
    return out;
  }
  // The views point into `target.positional_names`, which outlives the table. `emplace` leaves an
  // existing entry alone, so a repeated name keeps its first position, just as the search above
  // finds it.
  std::unordered_map<std::string_view, size_t> positions;
  positions.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) positions.emplace(names[i], i);
  for (const model::RemovedDefault& removed : target.removed_defaults) {
    auto at = positions.find(removed.name);
    out.push_back(at == positions.end() ? std::string::npos : at->second);
  }
  return out;
}

std::vector<VetoRule> build_veto_rules(const model::DefinitionIndex& index, const DirectSubclasses* given) {
  std::vector<VetoRule> rules;
  // Owns the subclass map when none is given. It is filled at the first dataclass with removed
  // defaults, and `subclasses` then points into it for the rest of the function.
  std::optional<DirectSubclasses> built;
  const DirectSubclasses* subclasses = given;
  for (const auto& [module, slots] : index.fix_targets) {
    for (const auto& [name, slot] : slots) {
      if (!slot || slot->removed_defaults.empty()) continue;
      add_positional_chain(*slot, rules);
      if (!is_dataclass_target(*slot)) continue;
      // The generated constructors of its subclasses list this class's fields first.
      if (subclasses == nullptr) subclasses = &built.emplace(direct_subclasses(index));
      VetoRule rule{.triggers = keys_of(*slot), .implied = {}};
      for (const model::DefinitionRef& sub : subclasses_of(*subclasses, model::DefinitionRef{module, name})) {
        auto sub_slots = index.fix_targets.find(sub.path);
        if (sub_slots == index.fix_targets.end()) continue;
        auto sub_slot = sub_slots->second.find(sub.qualname);
        // A subclass without a dataclass constructor target has no removed field default to keep,
        // so it adds nothing to the rule.
        if (sub_slot == sub_slots->second.end() || !sub_slot->second || !is_dataclass_target(*sub_slot->second))
          continue;
        const model::FixTarget& target = *sub_slot->second;
        const std::vector<size_t> positions = removed_default_positions(target);
        for (size_t i = 0; i < positions.size(); ++i) {
          // If the base has `x: int = 1` and the subclass `y: int = 2`, the generated constructor
          // takes x before y, so keeping x's default forces y's. A keyword-only field may follow a
          // default, hence the npos test.
          if (positions[i] != std::string::npos) rule.implied.push_back(key_of(target, target.removed_defaults[i]));
        }
      }
      if (!rule.implied.empty()) rules.push_back(std::move(rule));
    }
  }
  // Methods need the positional chain alone: an overriding method spells out its own parameters,
  // so no rule has to cross from one class to another.
  for (const auto& [class_key, members] : index.class_members) {
    for (const auto& [name, slot] : members) {
      if (slot) add_positional_chain(*slot, rules);
    }
  }
  return rules;
}

}  // namespace brevant::fix
