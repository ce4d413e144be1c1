// The call-site pass's window on the model: bindings and the definition
// index, read through a few helpers so that the rest of the pass does not
// depend on how the model stores them.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/bindings.h"
#include "model/definition_index.h"
#include "model/module_resolution.h"
#include "records/definition_ref.h"
#include "records/fix_target.h"

namespace brevant::fix {

using model::Binding;
using model::Bindings;

const std::filesystem::path* binding_module(const Binding& binding);
bool binding_is_local(const Binding& binding);
bool same_binding(const Binding& a, const Binding& b);

// The slot map of one module's fix targets, or null.
const model::TargetSlots* module_targets(const model::DefinitionIndex& index, const std::filesystem::path& module);
// The slot of `name` in the module's targets: null when there is no entry;
// otherwise `*found` is set and the result is the target, or null for an empty slot.
const model::FixTarget* module_target_slot(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                           std::string_view name, bool* found);
// The same in a slot map (null for a module without targets).
const model::FixTarget* target_slot_in(const model::TargetSlots* slots, std::string_view name, bool* found);
bool class_known(const model::DefinitionIndex& index, const model::DefinitionRef& key);
const std::set<model::DefaultKey>* defaults_by_name(const model::DefinitionIndex& index, std::string_view name);
const std::set<model::DefinitionRef>* assigned_aliases(const model::DefinitionIndex& index,
                                                       const std::filesystem::path& module, std::string_view name);

// A class named by views of its module path and its qualified name, for
// questions that would otherwise copy both into a DefinitionRef. What it
// views must outlive it.
struct ClassName {
  const std::filesystem::path* path = nullptr;
  std::string_view qualname;

  ClassName() = default;
  ClassName(const std::filesystem::path& module, std::string_view name) : path(&module), qualname(name) {}
  // Views the ref's own members.
  ClassName(const model::DefinitionRef& ref) : path(&ref.path.get()), qualname(ref.qualname) {}  // NOLINT: implicit

  model::DefinitionRef ref() const { return model::DefinitionRef{*path, std::string(qualname)}; }
};

// Whether the ref names the class, as DefinitionRef's == compares.
inline bool names_class(const model::DefinitionRef& ref, ClassName cls) {
  return ref.qualname == cls.qualname && support::compare_paths(ref.path.get(), *cls.path) == 0;
}

// Heterogeneous lookups by string_view, so that a hit allocates nothing.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A set of names that is mostly asked about names it does not hold: a bit
// per hash value, a few for every name held, answers most of those from one
// word. Filled, then sealed, then read.
class NameFilterSet {
 public:
  void insert(std::string_view name) { names_.insert(name); }
  void reserve(size_t count) { names_.reserve(count); }
  // Builds the filter over the names inserted; call once they are all in.
  void seal();
  bool contains(std::string_view name) const {
    const size_t hash = TextHash{}(name);
    if ((bits_[(hash >> 6) & mask_] >> (hash & 63) & 1) == 0) return false;
    return names_.contains(name);
  }

 private:
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> names_;
  std::vector<uint64_t> bits_ = std::vector<uint64_t>(1, ~uint64_t{0});  // every name may be held until sealed
  size_t mask_ = 0;
};

// Hashed views of the finished index, for the questions that every job asks
// about names and modules: the same answers as the index's trees, without
// comparing paths component by component on the way down. Paths are keyed by
// their component spelling, so differently written equal paths meet. Views
// into the index: it must outlive the tables and not change meanwhile.
class IndexTables {
 public:
  IndexTables(const model::DefinitionIndex& index, const support::PathMap<std::filesystem::path>& canonical_paths);

  bool is_fixed_name(std::string_view name) const { return fixed_names_.contains(name); }
  // False when no question of the pass about `name` can end at a fixed
  // definition: it is not the last part of a target's qualified name, not a
  // class member holding a target, and not bound at a module's top level to
  // a member of another module (the only way a re-export chain goes on).
  bool may_reach_target(std::string_view name) const { return reaching_names_.contains(name); }
  // Whether some dataclass constructor target removes the default of a field so named.
  bool is_removed_field_name(std::string_view name) const { return field_names_.contains(name); }
  const std::set<model::DefaultKey>* defaults_by_name(std::string_view name) const;
  const model::TargetSlots* module_targets(const std::filesystem::path& module) const;
  const std::set<model::DefinitionRef>* assigned_aliases(const std::filesystem::path& module,
                                                         std::string_view name) const;
  // The same, spelling the key in `scratch`.
  const std::set<model::DefinitionRef>* assigned_aliases(const std::filesystem::path& module, std::string_view name,
                                                         std::string& scratch) const;
  // Whether any name of the module is an alias.
  bool module_has_aliases(const std::filesystem::path& module) const;
  // Whether the module of a checked file (as collected; canonical_paths maps
  // it to its module, else it is its own) holds a dataclass constructor target.
  bool module_holds_dataclass(const std::filesystem::path& file) const;
  // Whether a class of open_base_family other than `key` binds `member` or,
  // for a lookup on an instance, sets it through its receiver or binds
  // __getattribute__: what such a class gives the name may come first.
  // Reads open_base_family, which is filled after the tables are built:
  // its lists are laid out on the first question, once the index is done.
  bool open_family_reaches(const model::DefinitionRef& key, std::string_view member, bool instance) const;

 private:
  bool holds_dataclass(const std::filesystem::path& module) const;

  NameFilterSet fixed_names_;
  NameFilterSet reaching_names_;
  NameFilterSet field_names_;
  std::unordered_map<std::string_view, const std::set<model::DefaultKey>*, TextHash, std::equal_to<>> default_keys_;
  std::unordered_map<std::string, const model::TargetSlots*, TextHash, std::equal_to<>> targets_;
  std::unordered_map<std::string, const std::set<model::DefinitionRef>*, TextHash, std::equal_to<>> aliases_;
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> dataclass_files_;
  std::unordered_set<std::string, TextHash, std::equal_to<>> alias_modules_;
  // Of the classes of open_base_family: those that bind each member name,
  // those that set each name through their receiver, those that bind
  // __getattribute__. Few classes of the family share a name, so a question
  // reads a short list instead of asking every class of the family.
  using FamilyClasses = std::vector<const model::DefinitionRef*>;
  struct FamilyLists {
    std::unordered_map<std::string_view, FamilyClasses, TextHash, std::equal_to<>> binders;
    std::unordered_map<std::string_view, FamilyClasses, TextHash, std::equal_to<>> receiver_setters;
    FamilyClasses getattribute;
  };
  const model::DefinitionIndex& index_;
  mutable std::once_flag family_once_;
  mutable FamilyLists family_;
};

// IndexTables built on first use, once, by whichever thread asks first; the
// others wait for it. One per fix run.
class SharedIndexTables {
 public:
  const IndexTables& get(const model::DefinitionIndex& index,
                         const support::PathMap<std::filesystem::path>& canonical_paths) const;

 private:
  mutable std::once_flag once_;
  mutable std::unique_ptr<IndexTables> tables_;
};

// What one job of the call-site pass asks the index, remembered: a file asks
// the same few questions for call after call (its own classes, the modules it
// imports), and each answer otherwise costs walks of path-keyed trees. The
// answers are the index's own, computed on first use; keys are the exact
// spellings asked about, so a path spelled two ways is simply asked twice.
// The index must not change while the cache is in use. Not shared between
// threads.
class IndexQueries {
 public:
  using ClassKey = model::DefinitionRef;
  using ClassOrder = std::optional<std::vector<ClassKey>>;

  IndexQueries(const model::DefinitionIndex& index, const IndexTables& tables,
               const std::filesystem::path& module_path);

  const model::DefinitionIndex& index() const { return index_; }
  const IndexTables& tables() const { return tables_; }

  // The slots of the walked module's own targets, or null.
  const model::TargetSlots* own_targets() const { return own_targets_; }
  // module_target_slot of the walked module.
  const model::FixTarget* own_target_slot(std::string_view name, bool* found) const;

  // module_target_slot of any module.
  const model::FixTarget* target_slot(const std::filesystem::path& module, std::string_view name, bool* found);
  bool is_fixed_name(std::string_view name);
  bool may_reach_target(std::string_view name) const { return tables_.may_reach_target(name); }
  bool is_removed_field_name(std::string_view name) const { return tables_.is_removed_field_name(name); }
  const std::set<model::DefaultKey>* defaults_by_name(std::string_view name);
  const std::set<model::DefinitionRef>* assigned_aliases(const std::filesystem::path& module, std::string_view name);
  // find_fix_target, resolve_reexport, class_mro_ref, find_class_member_target,
  // makes_own_instances (class_order.h).
  const model::FixTarget* fix_target(const std::filesystem::path& module, std::string_view name);
  const std::optional<ClassKey>& reexport(const std::filesystem::path& module, std::string_view name);
  const ClassOrder& class_order(ClassName key);
  // Whether class_order(key) has a value, without building the order of a
  // class that has no bases.
  bool order_available(ClassName key);
  const model::FixTarget* class_member_target(ClassName key, std::string_view member, bool via_super);
  bool makes_own_instances(ClassName key);
  // Whether the index knows the class (has members recorded for it).
  bool class_known(ClassName key);

 private:
  template <class Value>
  using Table = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

  // `key_` spelled from the parts, separated by a byte no path or name holds.
  std::string_view spell(std::string_view a, std::string_view b, std::string_view c = {}, char flag = 0);

  const model::DefinitionIndex& index_;
  const IndexTables& tables_;
  const model::TargetSlots* own_targets_ = nullptr;
  const std::filesystem::path& own_module_;
  bool own_aliases_ = false;
  std::string key_;
  std::string scratch_;
  Table<bool> available_orders_;
  Table<std::pair<bool, const model::FixTarget*>> slots_;
  Table<const model::FixTarget*> fix_targets_;
  Table<std::optional<ClassKey>> reexports_;
  Table<const ClassOrder*> orders_;
  std::deque<ClassOrder> computed_orders_;
  Table<const model::FixTarget*> member_targets_;
  Table<bool> own_instances_;
  Table<bool> known_classes_;
};

}  // namespace brevant::fix
