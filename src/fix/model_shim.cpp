// Stand-in definitions until the model and the class-order queries are merged.
#include "fix/class_order.h"
#include "fix/model_shim.h"

namespace brevant::model {

// Leaves the bindings as the caller passed them.
void collect_bindings(python::List<python::Stmt>, const std::filesystem::path&, const support::PathSet&, Bindings&) {}
// Reports every module as unresolved, whatever its name or level.
std::optional<std::filesystem::path> resolve_module_file(std::string_view, uint32_t, const std::filesystem::path&,
                                                         const support::PathSet&) {
  return std::nullopt;
}

}  // namespace brevant::model

namespace brevant::fix {

const model::FixTarget* find_fix_target(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                        std::string_view name) {
  auto it = index.fix_targets.find(module);
  if (it == index.fix_targets.end()) return nullptr;
  auto slot = it->second.find(name);
  // A missing name and an empty slot both end as null here, as a missing module does above.
  return slot == it->second.end() || !slot->second ? nullptr : &*slot->second;
}

std::optional<ClassKey> resolve_reexport(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                         std::string_view name) {
  ClassKey key{module, std::string(name)};
  // Either table is enough, so a class listed with bases but without members still counts. The
  // lookup stays within `module` and follows no binding to another one.
  if (index.class_members.contains(key) || index.class_bases.contains(key)) return key;
  return std::nullopt;
}

std::optional<std::vector<ClassKey>> class_mro(const model::DefinitionIndex& index, const ClassKey& key,
                                               std::set<ClassKey>&) {
  std::vector<ClassKey> order{key};
  // Walks the bases breadth first while `order` grows; an index is used because `push_back` may
  // invalidate iterators. For D(B, C), with B and C both deriving from A, the result is D, B, C,
  // A, A. It always holds at least `key`, so the callers below dereference it unchecked.
  for (size_t i = 0; i < order.size(); ++i) {
    auto it = index.class_bases.find(order[i]);
    if (it == index.class_bases.end()) continue;
    for (const auto& base : it->second) order.push_back(base);
  }
  return order;
}

std::optional<std::vector<ClassKey>> class_mro(const model::DefinitionIndex& index, const ClassKey& key) {
  std::set<ClassKey> visited;
  return class_mro(index, key, visited);
}

const model::FixTarget* find_class_member_target(const model::DefinitionIndex& index,
                                                 const std::filesystem::path& module, std::string_view class_qualname,
                                                 std::string_view member, bool via_super) {
  auto order = class_mro(index, ClassKey{module, std::string(class_qualname)});
  // Entry 0 is the class itself, so a search through `super()` starts at 1, and finds nothing when
  // there are no bases.
  for (size_t i = via_super ? 1 : 0; i < order->size(); ++i) {
    auto it = index.class_members.find((*order)[i]);
    if (it == index.class_members.end()) continue;
    auto slot = it->second.find(member);
    if (slot == it->second.end()) continue;
    // The first class that has the member decides, even with an empty slot: going on would return
    // a base's definition that this one overrides.
    return slot->second ? &*slot->second : nullptr;
  }
  return nullptr;
}

bool makes_own_instances(const model::DefinitionIndex& index, const ClassKey& key) {
  const auto order = class_mro(index, key);
  for (const auto& cls : *order) {
    auto it = index.class_members.find(cls);
    // The presence of the name is enough; its slot may be empty. A `__new__` inherited from a base
    // counts too, since the order includes the bases.
    if (it != index.class_members.end() && it->second.contains("__new__")) return true;
  }
  return false;
}

}  // namespace brevant::fix
