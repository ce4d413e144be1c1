/*
 * Answers class and target lookups with fixed results that ignore the index and the names asked
 * for: no target, no re-export, no resolution order, and true for whether a class makes its own
 * instances. Callers have to cope with the null pointer and the empty optional.
 */
#include "fix/class_order.h"

namespace brevant::fix {

// Placeholder bodies until the definition index lands.
const model::FixTarget* find_fix_target(const model::DefinitionIndex&, const std::filesystem::path&,
                                        std::string_view) {
  return nullptr;
}

std::optional<ClassKey> resolve_reexport(const model::DefinitionIndex&, const std::filesystem::path&,
                                         std::string_view) {
  return std::nullopt;
}

std::optional<std::vector<ClassKey>> class_mro(const model::DefinitionIndex&, const ClassKey&, std::set<ClassKey>&) {
  return std::nullopt;
}

// Starts each query with an empty visited set that lives only for this call.
std::optional<std::vector<ClassKey>> class_mro(const model::DefinitionIndex& index, const ClassKey& key) {
  std::set<ClassKey> visited;
  return class_mro(index, key, visited);
}

const model::FixTarget* find_class_member_target(const model::DefinitionIndex&, const std::filesystem::path&,
                                                 std::string_view, std::string_view, bool) {
  return nullptr;
}

bool makes_own_instances(const model::DefinitionIndex&, const ClassKey&) { return true; }

}  // namespace brevant::fix
