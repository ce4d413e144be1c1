// Reading bindings and the definition index for the call-site pass.
#include "fix/index_access.h"

#include "fix/class_order.h"

namespace brevant::fix {

// The result holds copies of the path and the name, so it stays usable after the binding changes.
// Any binding that is not a member gives nullopt.
std::optional<MemberRef> binding_member(const Binding& binding) {
  if (const auto* member = binding.as_member()) return MemberRef{member->path, member->name};
  return std::nullopt;
}

// Unlike binding_member, this hands out a pointer and copies nothing, so the result must not be
// kept beyond the binding it was read from.
const std::filesystem::path* binding_module(const Binding& binding) {
  if (const auto* module = binding.as_module()) return &module->path;
  return nullptr;
}

bool binding_is_local(const Binding& binding) { return binding.is_local(); }

bool same_binding(const Binding& a, const Binding& b) { return a == b; }

// The pointer leads into the index itself and holds only while that module's entry stays in
// `fix_targets`.
const model::TargetSlots* module_targets(const model::DefinitionIndex& index, const std::filesystem::path& module) {
  auto it = index.fix_targets.find(module);
  return it == index.fix_targets.end() ? nullptr : &it->second;
}

const model::FixTarget* module_target_slot(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                           std::string_view name, bool* found) {
  *found = false;
  // A missing module and a missing name both leave `*found` false, while an empty slot sets it and
  // still returns null. Callers must therefore read `*found` before they take null to mean that
  // the name is absent. `found` itself is written unconditionally and must not be null.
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

// The module's own slot map is looked up once here, so own_target_slot needs just the search by
// name. The pointer leads into `index`, which has to outlive this object and keep its targets
// unchanged.
IndexQueries::IndexQueries(const model::DefinitionIndex& index, const std::filesystem::path& module_path)
    : index_(index), own_targets_(module_targets(index, module_path)) {}

const model::FixTarget* IndexQueries::own_target_slot(std::string_view name, bool* found) const {
  *found = false;
  if (own_targets_ == nullptr) return nullptr;
  auto it = own_targets_->find(name);
  if (it == own_targets_->end()) return nullptr;
  *found = true;
  return it->second ? &*it->second : nullptr;
}

// Joins the parts into one lookup key. The NUL between them keeps pairs apart that would otherwise
// run together: "ab" with "c" and "a" with "bc" both spell "abc" without it. The view shows the
// shared buffer `key_`, so the next call of `spell` overwrites it.
std::string_view IndexQueries::spell(std::string_view a, std::string_view b, std::string_view c, char flag) {
  key_.assign(a);
  key_.push_back('\0');
  key_.append(b);
  key_.push_back('\0');
  key_.append(c);
  key_.push_back(flag);
  return key_;
}

namespace {

// The cached value of `key` in `table`, computing it on a miss.
template <class Table, class Compute>
const typename Table::mapped_type& remembered(Table& table, std::string_view key, Compute&& compute) {
  // A null or false answer is stored like any other, so a failed lookup is not repeated either. An
  // entry is not refreshed once made, so the index must not change between queries. `compute` must
  // not call `spell`: `key` may view its buffer, and the copy of the key may be made after
  // `compute` has run.
  if (auto it = table.find(key); it != table.end()) return it->second;
  return table.emplace(std::string(key), compute()).first->second;
}

}  // namespace

const model::FixTarget* IndexQueries::target_slot(const std::filesystem::path& module, std::string_view name,
                                                  bool* found) {
  // The flag is cached beside the pointer because null alone cannot tell an empty slot from a
  // missing one.
  const auto& [in_slots, target] = remembered(slots_, spell(module.native(), name), [&] {
    bool present = false;
    const model::FixTarget* slot = module_target_slot(index_, module, name, &present);
    return std::pair<bool, const model::FixTarget*>{present, slot};
  });
  *found = in_slots;
  return target;
}

bool IndexQueries::is_fixed_name(std::string_view name) {
  // The `fix::` prefix is needed: inside the class the plain name finds this method, which hides
  // the free function.
  return remembered(fixed_names_, name, [&] { return fix::is_fixed_name(index_, name); });
}

const std::set<model::DefaultKey>* IndexQueries::defaults_by_name(std::string_view name) {
  return remembered(defaults_, name, [&] { return fix::defaults_by_name(index_, name); });
}

const std::set<model::DefinitionRef>* IndexQueries::assigned_aliases(const std::filesystem::path& module,
                                                                     std::string_view name) {
  return remembered(aliases_, spell(module.native(), name),
                    [&] { return fix::assigned_aliases(index_, module, name); });
}

// Gives null for an empty slot as well as for a missing one; target_slot is the query that tells
// them apart.
const model::FixTarget* IndexQueries::fix_target(const std::filesystem::path& module, std::string_view name) {
  return remembered(fix_targets_, spell(module.native(), name), [&] { return find_fix_target(index_, module, name); });
}

const std::optional<IndexQueries::ClassKey>& IndexQueries::reexport(const std::filesystem::path& module,
                                                                    std::string_view name) {
  return remembered(reexports_, spell(module.native(), name), [&] { return resolve_reexport(index_, module, name); });
}

const IndexQueries::ClassOrder& IndexQueries::class_order(const ClassKey& key) {
  return *remembered(orders_, spell(key.path.native(), key.qualname), [&]() -> const ClassOrder* {
    ClassOrder computed;
    const ClassOrder& order = class_mro_ref(index_, key, computed);
    // class_mro_ref either fills `computed` and returns it or refers to an order stored elsewhere,
    // and the addresses tell which. A stored order is cached by its address; a fresh one would die
    // with this lambda, so it moves into `computed_orders_` first. That container must not
    // relocate its elements as it grows, since `orders_` keeps pointers to them.
    if (&order != &computed) return &order;
    return &computed_orders_.emplace_back(std::move(computed));
  });
}

const model::FixTarget* IndexQueries::class_member_target(const ClassKey& key, std::string_view member,
                                                          bool via_super) {
  // `via_super` is part of the key because the same class and member can have a different target
  // when the search skips the class itself.
  return remembered(member_targets_, spell(key.path.native(), key.qualname, member, via_super ? 1 : 0),
                    [&] { return find_class_member_target(index_, key, member, via_super); });
}

bool IndexQueries::makes_own_instances(const ClassKey& key) {
  return remembered(own_instances_, spell(key.path.native(), key.qualname),
                    [&] { return fix::makes_own_instances(index_, key); });
}

bool IndexQueries::class_known(const ClassKey& key) {
  return remembered(known_classes_, spell(key.path.native(), key.qualname),
                    [&] { return fix::class_known(index_, key); });
}

}  // namespace brevant::fix
