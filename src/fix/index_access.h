// The call-site pass's window on the model: bindings and the definition
// index, read through a few helpers so that the rest of the pass does not
// depend on how the model stores them.
#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "model/bindings.h"
#include "model/definition_index.h"
#include "model/module_resolution.h"
#include "model/definition_ref.h"
#include "model/fix_target.h"

namespace brevant::fix {

using model::Binding;
using model::Bindings;

// A member of a checked module: (module path, member name).
struct MemberRef {
  std::filesystem::path path;
  std::string name;
};

std::optional<MemberRef> binding_member(const Binding& binding);
const std::filesystem::path* binding_module(const Binding& binding);
bool binding_is_local(const Binding& binding);
bool same_binding(const Binding& a, const Binding& b);

// The slot map of one module's fix targets, or null.
const model::TargetSlots* module_targets(const model::DefinitionIndex& index, const std::filesystem::path& module);
// The slot of `name` in the module's targets: null when there is no entry;
// otherwise `*found` is set and the result is the target, or null for an empty slot.
const model::FixTarget* module_target_slot(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                           std::string_view name, bool* found);
bool class_known(const model::DefinitionIndex& index, const model::DefinitionRef& key);
bool is_fixed_name(const model::DefinitionIndex& index, std::string_view name);
const std::set<model::DefaultKey>* defaults_by_name(const model::DefinitionIndex& index, std::string_view name);
const std::set<model::DefinitionRef>* assigned_aliases(const model::DefinitionIndex& index,
                                                       const std::filesystem::path& module, std::string_view name);

}  // namespace brevant::fix
