#include "fix/index/class_order.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "model/definition_index.h"
#include "support/c3_merge.h"
#include "support/worker_pool.h"

namespace brevant::fix {

namespace {

using model::DefinitionIndex;

// The next (module, name) of a re-export chain: where the module-level binding
// of the pair points when it names a member of another checked module.
std::optional<model::ModuleNameKey> follow_member_binding(const DefinitionIndex& index,
                                                          const model::ModuleNameKey& at) {
  const model::Binding* binding = model::module_binding(index, at);
  if (binding == nullptr) return std::nullopt;
  const auto* member = binding->as_member();
  if (member == nullptr) return std::nullopt;
  return model::ModuleNameKey{member->path, member->name};
}

bool has_member(const DefinitionIndex& index, const ClassKey& cls, std::string_view member) {
  const auto* members = model::class_member_slots(index, cls);
  return members != nullptr && members->contains(member);
}

// A single-inheritance chain from `key` standing in for an order that cannot
// be computed: it stops at a repeated class, at a class with no or several
// bases, and before a base whose description is unreliable.
std::vector<ClassKey> single_inheritance_chain(const DefinitionIndex& index, const ClassKey& key) {
  std::vector<ClassKey> chain;
  if (model::is_unreliable_class(index, key)) return chain;
  std::set<ClassKey> seen;
  ClassKey current = key;
  for (;;) {
    if (!seen.insert(current).second) break;
    chain.push_back(current);
    const std::vector<ClassKey>* bases = model::class_bases_of(index, current);
    if (bases == nullptr || bases->size() != 1) break;
    const ClassKey& base = bases->front();
    if (model::is_unreliable_class(index, base)) break;
    current = base;
  }
  return chain;
}

}  // namespace

const model::FixTarget* find_fix_target(const DefinitionIndex& index, const std::filesystem::path& module,
                                        std::string_view name) {
  // Chains are short: the pairs passed are kept in a list.
  std::vector<model::ModuleNameKey> visited;
  model::ModuleNameKey at{module, std::string(name)};
  for (;;) {
    if (std::find(visited.begin(), visited.end(), at) != visited.end()) return nullptr;  // an import cycle
    visited.push_back(at);
    // A name its module binds otherwise later (a faster implementation
    // imported over its own, say) holds either definition, so no one target.
    if (index.rebound_names.contains(at)) return nullptr;
    if (const model::TargetSlots* slots = model::module_fix_targets(index, at.path)) {
      if (auto slot = slots->find(at.qualname); slot != slots->end()) return slot->second ? &*slot->second : nullptr;
    }
    auto next = follow_member_binding(index, at);
    if (!next) return nullptr;
    at = std::move(*next);
  }
}

std::vector<const model::FixTarget*> rebound_fix_targets(const DefinitionIndex& index,
                                                         const std::filesystem::path& module, std::string_view name) {
  std::vector<const model::FixTarget*> out;
  std::vector<model::ModuleNameKey> visited;
  bool rebound = false;
  const auto visit = [&](const auto& self, model::ModuleNameKey at) -> void {
    if (std::find(visited.begin(), visited.end(), at) != visited.end()) return;
    visited.push_back(at);
    const model::TargetSlots* slots = model::module_fix_targets(index, at.path);
    auto slot = slots != nullptr ? slots->find(at.qualname) : model::TargetSlots::const_iterator();
    const bool has_slot = slots != nullptr && slot != slots->end();
    if (has_slot && slot->second && std::find(out.begin(), out.end(), &*slot->second) == out.end())
      out.push_back(&*slot->second);
    if (auto found = index.rebound_names.find(at); found != index.rebound_names.end()) {
      rebound = true;
      for (const model::Binding& binding : found->second) {
        const auto* member = binding.as_member();
        self(self, model::ModuleNameKey{member->path, member->name});
      }
      return;
    }
    if (has_slot) return;
    if (auto next = follow_member_binding(index, at)) self(self, std::move(*next));
  };
  visit(visit, model::ModuleNameKey{module, std::string(name)});
  if (!rebound) out.clear();
  return out;
}

std::optional<ClassKey> resolve_reexport(const DefinitionIndex& index, const std::filesystem::path& module,
                                         std::string_view name) {
  std::vector<model::ModuleNameKey> visited;  // as above
  model::ModuleNameKey at{module, std::string(name)};
  for (;;) {
    if (std::find(visited.begin(), visited.end(), at) != visited.end()) return std::nullopt;
    visited.push_back(at);
    if (model::class_member_slots(index, at) != nullptr || model::class_bases_of(index, at) != nullptr) return at;
    auto next = follow_member_binding(index, at);
    if (!next) return std::nullopt;
    at = std::move(*next);
  }
}

std::optional<std::vector<ClassKey>> class_mro(const DefinitionIndex& index, const ClassKey& key,
                                               std::set<ClassKey>& visited) {
  if (model::is_unreliable_class(index, key)) return std::nullopt;
  if (!visited.insert(key).second) return std::nullopt;  // a cycle along this chain of bases
  static const std::vector<ClassKey> no_bases;
  const std::vector<ClassKey>* found = model::class_bases_of(index, key);
  const auto& bases = found == nullptr ? no_bases : *found;

  std::vector<std::vector<ClassKey>> sequences;
  sequences.reserve(bases.size() + 1);
  for (const auto& base : bases) {
    auto order = class_mro(index, base, visited);
    if (!order) {
      visited.erase(key);
      return std::nullopt;
    }
    sequences.push_back(std::move(*order));
  }
  // Only the chain being computed stays visited: a class reached along two
  // paths (a diamond) is no cycle.
  visited.erase(key);
  sequences.push_back(bases);

  std::vector<ClassKey> result{key};
  if (!support::c3_merge(sequences, result)) return std::nullopt;
  return result;
}

std::optional<std::vector<ClassKey>> class_mro(const DefinitionIndex& index, const ClassKey& key) {
  if (const auto* recorded = recorded_class_mro(index, key)) return *recorded;
  std::set<ClassKey> visited;
  return class_mro(index, key, visited);
}

const std::optional<std::vector<ClassKey>>* recorded_class_mro(const DefinitionIndex& index, const ClassKey& key) {
  if (!index.class_order_table.empty()) return index.class_order_table.find(key);
  auto entry = index.class_orders.find(key);
  return entry == index.class_orders.end() ? nullptr : &entry->second;
}

const std::optional<std::vector<ClassKey>>& class_mro_ref(const DefinitionIndex& index, const ClassKey& key,
                                                          std::optional<std::vector<ClassKey>>& computed) {
  if (const auto* recorded = recorded_class_mro(index, key)) return *recorded;
  std::set<ClassKey> visited;
  computed = class_mro(index, key, visited);
  return computed;
}

std::vector<ClassKey> checked_ancestors(const DefinitionIndex& index, const ClassKey& key) {
  std::vector<ClassKey> out{key};
  for (size_t i = 0; i < out.size(); ++i) {
    const std::vector<ClassKey>* bases = model::class_bases_of(index, out[i]);
    if (bases == nullptr) continue;
    for (const ClassKey& base : *bases)
      if (std::ranges::find(out, base) == out.end()) out.push_back(base);
  }
  return out;
}

namespace {

// class_mro for every class at once, each order computed once from the
// orders of its bases. That is exact: the order of a class depends on the
// chain of classes being linearised only when one of them is among its
// ancestors, which makes a cycle through it, and then it has no order either
// way. An order given up because its class is already on the chain (the
// cycle itself) is not kept, since only that chain sees it so.
class OrderTable {
 public:
  explicit OrderTable(const DefinitionIndex& index) : index_(index) {}

  const std::optional<std::vector<ClassKey>>& order_of(const ClassKey& key) {
    if (auto done = orders_.find(key); done != orders_.end()) return done->second;
    static const std::optional<std::vector<ClassKey>> kNone;
    if (index_.unreliable_classes.contains(key)) return orders_.emplace(key, std::nullopt).first->second;
    if (!on_chain_.insert(key).second) return kNone;
    static const std::vector<ClassKey> no_bases;
    auto entry = index_.class_bases.find(key);
    const auto& bases = entry == index_.class_bases.end() ? no_bases : entry->second;
    std::optional<std::vector<ClassKey>> result;
    if (bases.size() == 1) {
      // The merge of one base's order with that base alone is the base's order.
      if (const auto& order = order_of(bases.front())) {
        result.emplace();
        result->reserve(order->size() + 1);
        result->push_back(key);
        result->insert(result->end(), order->begin(), order->end());
      }
    } else {
      std::vector<std::vector<ClassKey>> sequences;
      sequences.reserve(bases.size() + 1);
      bool complete = true;
      for (const auto& base : bases) {
        const auto& order = order_of(base);
        if (!order) {
          complete = false;
          break;
        }
        sequences.push_back(*order);
      }
      if (complete) {
        sequences.push_back(bases);
        result.emplace(1, key);
        if (!support::c3_merge(sequences, *result)) result.reset();
      }
    }
    on_chain_.erase(key);
    return orders_.insert_or_assign(key, std::move(result)).first->second;
  }

 private:
  const DefinitionIndex& index_;
  std::map<ClassKey, std::optional<std::vector<ClassKey>>> orders_;
  std::set<ClassKey> on_chain_;
};

}  // namespace

std::map<ClassKey, std::optional<std::vector<ClassKey>>> compute_class_orders(const DefinitionIndex& index) {
  // Every class with bases or members, in order.
  std::vector<const ClassKey*> keys;
  keys.reserve(index.class_bases.size() + index.class_members.size());
  auto bases = index.class_bases.begin();
  auto members = index.class_members.begin();
  while (bases != index.class_bases.end() || members != index.class_members.end()) {
    if (members == index.class_members.end() || (bases != index.class_bases.end() && bases->first < members->first)) {
      keys.push_back(&(bases++)->first);
    } else {
      if (bases != index.class_bases.end() && bases->first == members->first) ++bases;
      keys.push_back(&(members++)->first);
    }
  }
  // Runs of neighbouring classes (mostly of one module, sharing ancestors)
  // are ordered on the worker pool, each run with a table of its own.
  constexpr size_t kRun = 256;
  const size_t runs = (keys.size() + kRun - 1) / kRun;
  // Each run makes the nodes of its part of the table; joining the parts in
  // order then only links nodes.
  using Orders = std::map<ClassKey, std::optional<std::vector<ClassKey>>>;
  std::vector<Orders> parts = support::parallel_map_index(runs, [&](size_t run) {
    OrderTable table(index);
    Orders part;
    const size_t end = std::min(keys.size(), (run + 1) * kRun);
    for (size_t i = run * kRun; i < end; ++i) part.emplace_hint(part.end(), *keys[i], table.order_of(*keys[i]));
    return part;
  });
  Orders out;
  for (Orders& part : parts)
    while (!part.empty()) out.insert(out.end(), part.extract(part.begin()));
  return out;
}

const model::FixTarget* find_class_member_target(const DefinitionIndex& index, const std::filesystem::path& module,
                                                 std::string_view class_qualname, std::string_view member,
                                                 bool via_super) {
  return find_class_member_target(index, ClassKey{module, std::string(class_qualname)}, member, via_super);
}

namespace {

// The classes member lookup walks for `key`: its order, or without one the
// single-inheritance chain, kept in `chain`.
const std::vector<ClassKey>& lookup_classes(const DefinitionIndex& index, const ClassKey& key,
                                            std::optional<std::vector<ClassKey>>& computed,
                                            std::vector<ClassKey>& chain) {
  const auto& order = class_mro_ref(index, key, computed);
  if (order) return *order;
  chain = single_inheritance_chain(index, key);
  return chain;
}

// A metaclass whose order binds __call__, or has none, decides how the calls
// of its classes make instances.
bool metaclass_intercepts_calls(const DefinitionIndex& index, const ClassKey& cls) {
  auto metas = index.metaclasses.find(cls);
  if (metas == index.metaclasses.end()) return false;
  for (const auto& meta : metas->second) {
    std::optional<std::vector<ClassKey>> meta_computed;
    const auto& meta_order = class_mro_ref(index, meta, meta_computed);
    if (!meta_order) return true;
    for (const auto& meta_cls : *meta_order)
      if (has_member(index, meta_cls, "__call__")) return true;
  }
  return false;
}

}  // namespace

const model::FixTarget* find_class_member_target(const DefinitionIndex& index, const ClassKey& key,
                                                 std::string_view member, bool via_super) {
  std::optional<std::vector<ClassKey>> computed;
  std::vector<ClassKey> chain;
  const std::vector<ClassKey>& classes = lookup_classes(index, key, computed, chain);
  size_t first = via_super ? 1 : 0;
  for (size_t i = first; i < classes.size(); ++i) {
    const auto* members = model::class_member_slots(index, classes[i]);
    if (members == nullptr) continue;
    auto slot = members->find(member);
    if (slot == members->end()) continue;
    return slot->second ? &*slot->second : nullptr;  // the first class that binds it decides
  }
  return nullptr;
}

std::string generated_constructor_name(std::string_view class_qualname) {
  std::string out;
  std::string_view previous;
  for (size_t start = 0;;) {
    const size_t dot = class_qualname.find('.', start);
    const std::string_view part = class_qualname.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!out.empty()) out += previous != "<locals>" && part != "<locals>" ? ".<locals>." : ".";
    out += part;
    previous = part;
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

namespace {

const model::FixTarget* generated_constructor(const DefinitionIndex& index, const ClassKey& cls) {
  const auto* slots = model::module_fix_targets(index, cls.path);
  if (slots == nullptr) return nullptr;
  auto slot = slots->find(generated_constructor_name(cls.qualname));
  return slot == slots->end() || !slot->second ? nullptr : &*slot->second;
}

}  // namespace

std::vector<GeneratedConstructor> inherited_generated_constructors(const DefinitionIndex& index, const ClassKey& key) {
  std::optional<std::vector<ClassKey>> computed;
  std::vector<ClassKey> chain;
  const std::vector<ClassKey>& classes = lookup_classes(index, key, computed, chain);
  std::vector<GeneratedConstructor> out;
  for (size_t i = 1; i < classes.size(); ++i) {
    auto generated = index.generated_init_classes.find(classes[i]);
    if (generated == index.generated_init_classes.end()) continue;
    if (const model::FixTarget* target = generated_constructor(index, *generated)) out.push_back({&*generated, target});
  }
  return out;
}

InitSource find_init_source(const DefinitionIndex& index, const ClassKey& key, bool via_super) {
  std::optional<std::vector<ClassKey>> computed;
  std::vector<ClassKey> chain;
  const std::vector<ClassKey>& classes = lookup_classes(index, key, computed, chain);
  for (size_t i = via_super ? 1 : 0; i < classes.size(); ++i) {
    const ClassKey& cls = classes[i];
    if (index.generated_init_classes.contains(cls)) {
      // The answer points into the index, not into the order of this call.
      return InitSource{&*index.generated_init_classes.find(cls), true, generated_constructor(index, cls)};
    }
    const auto* members = model::class_member_slots(index, cls);
    if (members == nullptr) continue;
    auto slot = members->find("__init__");
    if (slot == members->end()) continue;
    auto entry = index.class_members.find(cls);
    return InitSource{&entry->first, false, slot->second ? &*slot->second : nullptr};
  }
  return {};
}

bool init_may_be_bypassed(const DefinitionIndex& index, const ClassKey& key) {
  std::optional<std::vector<ClassKey>> computed;
  std::vector<ClassKey> chain;
  for (const ClassKey& cls : lookup_classes(index, key, computed, chain)) {
    if (has_member(index, cls, "__new__") || index.foreign_new_classes.contains(cls) ||
        metaclass_intercepts_calls(index, cls))
      return true;
  }
  return false;
}

bool makes_own_instances(const DefinitionIndex& index, const ClassKey& key) {
  std::optional<std::vector<ClassKey>> computed;
  const auto& order = class_mro_ref(index, key, computed);
  if (!order) return true;
  for (const auto& cls : *order)
    if (has_member(index, cls, "__new__")) return true;
  return std::ranges::any_of(*order, [&](const ClassKey& cls) { return metaclass_intercepts_calls(index, cls); });
}

}  // namespace brevant::fix
