// Reading bindings and the definition index for the call-site pass.
#include "fix/index/index_access.h"

#include <algorithm>

#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include "fix/index/class_order.h"

namespace brevant::fix {

// The result points at the path held by the binding's module record, not at a copy, so it must not
// be kept longer than that record.
const std::filesystem::path* binding_module(const Binding& binding) {
  if (const auto* module = binding.as_module()) return &module->path;
  return nullptr;
}

bool binding_is_local(const Binding& binding) { return binding.is_local(); }

bool same_binding(const Binding& a, const Binding& b) { return a == b; }

const model::TargetSlots* module_targets(const model::DefinitionIndex& index, const std::filesystem::path& module) {
  return model::module_fix_targets(index, module);
}

// `found` is written before any return, so it must not be null. It alone tells a missing entry
// from an empty slot, since both return null.
const model::FixTarget* target_slot_in(const model::TargetSlots* slots, std::string_view name, bool* found) {
  *found = false;
  if (slots == nullptr) return nullptr;
  auto it = slots->find(name);
  if (it == slots->end()) return nullptr;
  *found = true;
  return it->second ? &*it->second : nullptr;
}

const model::FixTarget* module_target_slot(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                           std::string_view name, bool* found) {
  return target_slot_in(module_targets(index, module), name, found);
}

// Having a slot map is what counts; whether its slots hold targets does not matter.
bool class_known(const model::DefinitionIndex& index, const model::DefinitionRef& key) {
  return model::class_member_slots(index, key) != nullptr;
}

const std::set<model::DefaultKey>* defaults_by_name(const model::DefinitionIndex& index, std::string_view name) {
  auto it = index.default_keys.find(name);
  return it == index.default_keys.end() ? nullptr : &it->second;
}

const std::set<model::DefinitionRef>* assigned_aliases(const model::DefinitionIndex& index,
                                                       const std::filesystem::path& module, std::string_view name) {
  // Each question builds a DefinitionRef with its own string; IndexTables::assigned_aliases
  // answers the same from a hashed table.
  auto it = index.assignment_aliases.find(model::DefinitionRef{module, std::string(name)});
  return it == index.assignment_aliases.end() ? nullptr : &it->second;
}

namespace {

// The key of a module's alias name: the module's spelling and the name,
// apart by a byte no path or name holds.
void spell_alias_key(std::string& key, std::string_view module, std::string_view name) {
  // assign keeps the string's capacity, so a buffer reused between calls soon stops allocating.
  // The separator keeps `a` with `bc` apart from `ab` with `c`.
  key.assign(module);
  key.push_back('\0');
  key.append(name);
}

}  // namespace

// Each part fills containers that no other part touches, which is why none needs a lock; a new
// part must keep to that.
IndexTables::IndexTables(const model::DefinitionIndex& index,
                         const support::PathMap<std::filesystem::path>& canonical_paths)
    : index_(index) {
  // The pass waits for the tables, and their parts read the index alone:
  // each part is built on a thread of its own.
  std::vector<std::string_view> targets_reach;
  std::vector<std::string_view> members_reach;
  std::vector<std::string_view> bindings_reach;
  // What a name can reach: a slot of a module's targets under a qualified
  // name ending in it, a class member's slot, or a member binding to follow.
  const auto last_part = [](std::string_view qualname) { return qualname.substr(qualname.rfind('.') + 1); };
  // Returns once all parts are done. The calling thread may run some of them itself, hence the
  // isolation in SharedIndexTables::get.
  tbb::parallel_invoke(
      [&] {
        for (const std::string& name : index.fixed_names) fixed_names_.insert(name);
        fixed_names_.seal();
      },
      [&] {
        default_keys_.reserve(index.default_keys.size());
        for (const auto& [name, keys] : index.default_keys) default_keys_.emplace(name, &keys);
      },
      [&] {
        targets_.reserve(index.fix_targets.size());
        // Equal paths spelled two ways are one key of the map, so emplace never meets a duplicate.
        for (const auto& [module, slots] : index.fix_targets)
          targets_.emplace(support::component_spelling(module.native()), &slots);
        // holds_dataclass reads the targets' table.
        dataclass_files_.reserve(canonical_paths.size());
        // Keyed by the file as collected but answered for its canonical module, so a question
        // needs no canonical path.
        for (const auto& [file, module] : canonical_paths)
          dataclass_files_.emplace(support::component_spelling(file.native()), holds_dataclass(module));
      },
      [&] {
        aliases_.reserve(index.assignment_aliases.size());
        for (const auto& [key, aliases] : index.assignment_aliases) {
          std::string module = support::component_spelling(key.path.native());
          std::string alias;
          spell_alias_key(alias, module, key.qualname);
          aliases_.emplace(std::move(alias), &aliases);
          // The spelling is moved away only here, after the key has copied it.
          alias_modules_.insert(std::move(module));
        }
      },
      [&] {
        bool generated = false;
        for (const auto& [module, slots] : index.fix_targets) {
          for (const auto& [qualname, slot] : slots) {
            // `Outer.make` is listed as `make`. In a plain `make`, rfind gives npos, npos + 1
            // wraps to 0 and the whole name stays. Empty slots are listed too, so the filter errs
            // towards yes.
            targets_reach.push_back(last_part(qualname));
            generated = generated || (slot && std::holds_alternative<model::DataclassConstructorTarget>(slot->kind));
          }
        }
        // A generated constructor is also reached as `__init__`: `super().__init__()`.
        if (generated) targets_reach.push_back("__init__");
      },
      [&] {
        for (const auto& [cls, members] : index.class_members)
          for (const auto& [member, slot] : members)
            if (slot) members_reach.push_back(last_part(member));
      },
      [&] {
        // Listed under the name bound here, not the one in the other module: after `from a import
        // f as g`, questions are about `g`.
        for (const auto& [key, binding] : index.bindings)
          if (binding.as_member() != nullptr) bindings_reach.push_back(last_part(key.qualname));
      },
      [&] {
        // The names of all dataclass targets are pooled, so a hit says that some class has such a
        // field, not which one.
        for (const auto& [module, slots] : index.fix_targets) {
          for (const auto& [qualname, slot] : slots) {
            if (!slot || !std::holds_alternative<model::DataclassConstructorTarget>(slot->kind)) continue;
            for (const model::RemovedDefault& removed : slot->removed_defaults) field_names_.insert(removed.name);
          }
        }
        field_names_.seal();
      });
  // The three lists are merged only after the parts have joined, since inserting into one set from
  // several parts would race. The sum counts repeated names, so it may reserve more than needed.
  reaching_names_.reserve(targets_reach.size() + members_reach.size() + bindings_reach.size());
  for (const auto* names : {&targets_reach, &members_reach, &bindings_reach})
    for (std::string_view name : *names) reaching_names_.insert(name);
  reaching_names_.seal();
}

// Must follow the last insert: contains would turn down a later name whose bit is not set. The
// word count is a power of two so that a mask can pick the word: 5 names want 80 bits, one word
// has 64, so two are used and the mask is 1. With no names the single word is 0 and every question
// answers false.
void NameFilterSet::seal() {
  // About 16 bits a name: one in sixteen names not held passes the filter.
  size_t words = 1;
  while (words * 64 < names_.size() * 16) words *= 2;
  bits_.assign(words, 0);
  mask_ = words - 1;
  for (std::string_view name : names_) {
    // The low six bits choose the bit and the higher ones the word, as in contains; the two must
    // agree. With mask 1, a hash of 327 gives bit 7 (327 & 63) of word 1 (5 & 1).
    const size_t hash = TextHash{}(name);
    bits_[(hash >> 6) & mask_] |= uint64_t{1} << (hash & 63);
  }
}

// Reads targets_, so during construction it may be called only from the part that fills that
// table, after its loop. A slot is tested before its kind is read, as it can be empty.
bool IndexTables::holds_dataclass(const std::filesystem::path& module) const {
  const model::TargetSlots* slots = module_targets(module);
  if (slots == nullptr) return false;
  for (const auto& [name, slot] : *slots) {
    if (slot && std::holds_alternative<model::DataclassConstructorTarget>(slot->kind)) return true;
  }
  return false;
}

bool IndexTables::module_holds_dataclass(const std::filesystem::path& file) const {
  std::string spelled;
  if (auto it = dataclass_files_.find(support::component_spelling_view(file.native(), spelled));
      it != dataclass_files_.end())
    return it->second;
  // A file that was not collected is taken as its own module and its slots are scanned each time;
  // storing the answer would need a lock, as threads share the tables.
  return holds_dataclass(file);
}

bool IndexTables::open_family_reaches(const model::DefinitionRef& key, std::string_view member, bool instance) const {
  // The first question lays out the lists and other threads wait for them. Ask nothing before
  // open_base_family is complete: classes added later would go unnoticed.
  std::call_once(family_once_, [&] {
    for (const model::DefinitionRef& cls : index_.open_base_family) {
      if (const model::MemberSlots* members = model::class_member_slots(index_, cls)) {
        // Every member name counts, with or without a target in its slot, because a plain override
        // comes first just as well.
        for (const auto& [name, slot] : *members) family_.binders[name].push_back(&cls);
        // `__getattribute__` sees every attribute lookup on an instance, so such a class matters
        // whatever the member is called.
        if (members->contains("__getattribute__")) family_.getattribute.push_back(&cls);
      }
      // Asked apart from the member map, so a class without one still contributes the names it
      // sets.
      if (auto found = index_.receiver_attributes.find(cls); found != index_.receiver_attributes.end())
        for (const std::string& name : found->second) family_.receiver_setters[name].push_back(&cls);
    }
  });
  // `key` itself is no rival: when it is the only class listed, the answer is false.
  const auto any_other = [&](const FamilyClasses& classes) {
    return std::any_of(classes.begin(), classes.end(), [&](const model::DefinitionRef* cls) { return !(*cls == key); });
  };
  const auto listed = [&](const auto& table) {
    auto found = table.find(member);
    return found != table.end() && any_other(found->second);
  };
  if (listed(family_.binders)) return true;
  // A lookup on the class itself sees neither attributes set on instances nor the class's own
  // `__getattribute__`, so these count for instances alone.
  return instance && (listed(family_.receiver_setters) || any_other(family_.getattribute));
}

const std::set<model::DefaultKey>* IndexTables::defaults_by_name(std::string_view name) const {
  auto it = default_keys_.find(name);
  return it == default_keys_.end() ? nullptr : it->second;
}

const model::TargetSlots* IndexTables::module_targets(const std::filesystem::path& module) const {
  std::string spelled;
  auto it = targets_.find(support::component_spelling_view(module.native(), spelled));
  return it == targets_.end() ? nullptr : it->second;
}

const std::set<model::DefinitionRef>* IndexTables::assigned_aliases(const std::filesystem::path& module,
                                                                    std::string_view name) const {
  // A buffer of its own for each call lets threads ask at the same time; the overload below writes
  // to the caller's, which must not be shared between them.
  std::string scratch;
  return assigned_aliases(module, name, scratch);
}

const std::set<model::DefinitionRef>* IndexTables::assigned_aliases(const std::filesystem::path& module,
                                                                    std::string_view name, std::string& scratch) const {
  std::string spelled;
  spell_alias_key(scratch, support::component_spelling_view(module.native(), spelled), name);
  auto it = aliases_.find(std::string_view(scratch));
  return it == aliases_.end() ? nullptr : it->second;
}

bool IndexTables::module_has_aliases(const std::filesystem::path& module) const {
  std::string spelled;
  return alias_modules_.contains(support::component_spelling_view(module.native(), spelled));
}

// Only the first call's arguments are used; later calls get the same tables whatever they pass. If
// building throws, the flag stays unset and the next caller tries again.
const IndexTables& SharedIndexTables::get(const model::DefinitionIndex& index,
                                          const support::PathMap<std::filesystem::path>& canonical_paths) const {
  // The tables are built on the pool. While the calling thread waits for
  // their parts it must not take up another job of the pass: that job would
  // wait for this very call_once, and the thread would never come back.
  std::call_once(once_, [&] {
    tbb::this_task_arena::isolate([&] { tables_ = std::make_unique<IndexTables>(index, canonical_paths); });
  });
  return *tables_;
}

// Keeps references to the index, the tables and the module path, so all three must outlive it.
// What concerns the walked module is looked up once, here.
IndexQueries::IndexQueries(const model::DefinitionIndex& index, const IndexTables& tables,
                           const std::filesystem::path& module_path)
    : index_(index),
      tables_(tables),
      own_targets_(tables.module_targets(module_path)),
      own_module_(module_path),
      own_aliases_(tables.module_has_aliases(module_path)) {}

const model::FixTarget* IndexQueries::own_target_slot(std::string_view name, bool* found) const {
  return target_slot_in(own_targets_, name, found);
}

// The result views `key_`, so the next call overwrites it. The flag is appended even when it is 0:
// `m.py` and `f` give `m.py`, a zero byte, `f` and two more zero bytes.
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
  // A stored null or false is a hit as well, so a negative answer is worked out only once.
  if (auto it = table.find(key); it != table.end()) return it->second;
  // The key is copied first: computing the value may spell other keys.
  std::string owned(key);
  auto value = compute();
  // References to an unordered_map's values survive rehashing, so the one returned stays good
  // while the table grows.
  return table.emplace(std::move(owned), std::move(value)).first->second;
}

}  // namespace

const model::FixTarget* IndexQueries::target_slot(const std::filesystem::path& module, std::string_view name,
                                                  bool* found) {
  // The pair is cached because the pointer alone would confuse a missing entry with an empty slot.
  // `*found` is set outside the lambda, which does not run on a hit.
  const auto& [in_slots, target] = remembered(slots_, spell(module.native(), name), [&] {
    bool present = false;
    const model::FixTarget* slot = target_slot_in(tables_.module_targets(module), name, &present);
    return std::pair<bool, const model::FixTarget*>{present, slot};
  });
  *found = in_slots;
  return target;
}

bool IndexQueries::is_fixed_name(std::string_view name) { return tables_.is_fixed_name(name); }

const std::set<model::DefaultKey>* IndexQueries::defaults_by_name(std::string_view name) {
  return tables_.defaults_by_name(name);
}

const std::set<model::DefinitionRef>* IndexQueries::assigned_aliases(const std::filesystem::path& module,
                                                                     std::string_view name) {
  // Most questions are about the walked module, which often has no alias at all.
  if (!own_aliases_ && module.native() == own_module_.native()) return nullptr;
  // Another spelling of the walked module misses the shortcut above and is answered here instead.
  return tables_.assigned_aliases(module, name, scratch_);
}

const model::FixTarget* IndexQueries::fix_target(const std::filesystem::path& module, std::string_view name) {
  return remembered(fix_targets_, spell(module.native(), name), [&] { return find_fix_target(index_, module, name); });
}

const std::optional<IndexQueries::ClassKey>& IndexQueries::reexport(const std::filesystem::path& module,
                                                                    std::string_view name) {
  return remembered(reexports_, spell(module.native(), name), [&] { return resolve_reexport(index_, module, name); });
}

const IndexQueries::ClassOrder& IndexQueries::class_order(ClassName key) {
  return *remembered(orders_, spell(key.path->native(), key.qualname), [&]() -> const ClassOrder* {
    ClassOrder computed;
    const ClassOrder& order = class_mro_ref(index_, key.ref(), computed);
    // class_mro_ref may return `computed`, which dies with this lambda; comparing addresses tells
    // that case from an order stored elsewhere, which can be pointed to directly.
    if (&order != &computed) return &order;
    // Growing a deque at its end leaves its elements in place, so the pointers already in orders_
    // stay valid; a vector could move them.
    return &computed_orders_.emplace_back(std::move(computed));
  });
}

bool IndexQueries::order_available(ClassName key) {
  return remembered(available_orders_, spell(key.path->native(), key.qualname), [&] {
    const ClassKey ref = key.ref();
    // A recorded order settles the question, also when it is recorded as having no value.
    if (const ClassOrder* recorded = recorded_class_mro(index_, ref)) return recorded->has_value();
    // A class without bases is ordered as itself alone, unless the index cannot vouch for it.
    if (model::class_bases_of(index_, ref) == nullptr) return !model::is_unreliable_class(index_, ref);
    // Only a class with bases and no recorded order gets this far. class_order spells its own key
    // over `key_`, a case for which remembered copies the key first.
    return class_order(key).has_value();
  });
}

const model::FixTarget* IndexQueries::class_member_target(ClassName key, std::string_view member, bool via_super) {
  // via_super is part of the key: the two ways of asking can differ, and without it the first
  // answer would serve both.
  return remembered(member_targets_, spell(key.path->native(), key.qualname, member, via_super ? 1 : 0),
                    [&] { return find_class_member_target(index_, key.ref(), member, via_super); });
}

bool IndexQueries::makes_own_instances(ClassName key) {
  // The `fix::` is needed here and in class_known: the bare name would find the member function
  // instead of the free one.
  return remembered(own_instances_, spell(key.path->native(), key.qualname),
                    [&] { return fix::makes_own_instances(index_, key.ref()); });
}

bool IndexQueries::class_known(ClassName key) {
  return remembered(known_classes_, spell(key.path->native(), key.qualname),
                    [&] { return fix::class_known(index_, key.ref()); });
}

}  // namespace brevant::fix
