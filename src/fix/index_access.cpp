// Reading bindings and the definition index for the call-site pass.
#include "fix/index_access.h"

namespace brevant::fix {

std::optional<MemberRef> binding_member(const Binding& binding) {
  if (const auto* member = binding.as_member()) return MemberRef{member->path, member->name};
  return std::nullopt;
}

const std::filesystem::path* binding_module(const Binding& binding) {
  if (const auto* module = binding.as_module()) return &module->path;
  return nullptr;
}

bool binding_is_local(const Binding& binding) { return binding.is_local(); }

bool same_binding(const Binding& a, const Binding& b) { return a == b; }

const model::TargetSlots* module_targets(const model::DefinitionIndex& index, const std::filesystem::path& module) {
  auto it = index.fix_targets.find(module);
  return it == index.fix_targets.end() ? nullptr : &it->second;
}

const model::FixTarget* module_target_slot(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                           std::string_view name, bool* found) {
  *found = false;
  const auto* slots = module_targets(index, module);
  if (slots == nullptr) return nullptr;
  auto it = slots->find(name);
  if (it == slots->end()) return nullptr;
  *found = true;
  return it->second ? &*it->second : nullptr;
}

bool class_known(const model::DefinitionIndex& index, const model::DefinitionRef& key) {
  return model::class_member_slots(index, key) != nullptr;
}

bool is_fixed_name(const model::DefinitionIndex& index, std::string_view name) {
  return index.fixed_names.contains(name);
}

const std::set<model::DefaultKey>* defaults_by_name(const model::DefinitionIndex& index, std::string_view name) {
  auto it = index.default_keys.find(name);
  return it == index.default_keys.end() ? nullptr : &it->second;
}

const std::set<model::DefinitionRef>* assigned_aliases(const model::DefinitionIndex& index,
                                                       const std::filesystem::path& module, std::string_view name) {
  auto it = index.assignment_aliases.find(model::DefinitionRef{module, std::string(name)});
  return it == index.assignment_aliases.end() ? nullptr : &it->second;
}

}  // namespace brevant::fix
