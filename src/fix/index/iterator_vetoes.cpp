// Iterator classes read from the finished index. Where a class's order cannot
// be computed, every checked ancestor stands in for it, and every method of
// those names among them keeps its defaults.
#include "fix/index/iterator_vetoes.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "fix/index/class_order.h"

namespace brevant::fix {
namespace {

constexpr std::string_view kDelegatedMethods[] = {"close", "send", "throw"};

bool binds(const model::DefinitionIndex& index, const ClassKey& cls, std::string_view member) {
  const model::MemberSlots* members = model::class_member_slots(index, cls);
  return members != nullptr && members->contains(member);
}

void keep_defaults_of(const model::FixTarget& target, std::set<model::DefaultKey>& vetoed) {
  for (const model::RemovedDefault& removed : target.removed_defaults)
    vetoed.insert(model::DefaultKey{target.file, removed.range.start, removed.range.end});
}

void check_class(const model::DefinitionIndex& index, const ClassKey& key, std::set<model::DefaultKey>& vetoed) {
  std::optional<std::vector<ClassKey>> computed;
  const std::optional<std::vector<ClassKey>>& order = class_mro_ref(index, key, computed);
  const std::vector<ClassKey> classes = order ? *order : checked_ancestors(index, key);
  const auto bound_in_order = [&](std::string_view member) {
    return std::ranges::any_of(classes, [&](const ClassKey& cls) { return binds(index, cls, member); });
  };
  if (!bound_in_order("__iter__") || !bound_in_order("__next__")) return;
  for (std::string_view name : kDelegatedMethods) {
    for (const ClassKey& cls : classes) {
      const model::MemberSlots* members = model::class_member_slots(index, cls);
      if (members == nullptr) continue;
      auto slot = members->find(name);
      if (slot == members->end()) continue;
      if (slot->second) keep_defaults_of(*slot->second, vetoed);
      if (order) break;  // the first class of the order that binds it is the one called
    }
  }
}

}  // namespace

void keep_iterator_method_defaults(const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed) {
  if (std::ranges::none_of(kDelegatedMethods, [&](std::string_view name) { return index.fixed_names.contains(name); }))
    return;
  for (const auto& [key, members] : index.class_members) check_class(index, key, vetoed);
  for (const auto& [key, bases] : index.class_bases)
    if (!index.class_members.contains(key)) check_class(index, key, vetoed);
}

}  // namespace brevant::fix
