// The fixer's map of the checked code: the members, bases and metaclasses of
// every class, the classes whose description cannot be trusted, the fixed
// definitions and the names that assignments make aliases of a definition.
// Filled module by module (each may be recorded apart and merged in file
// order), then read without locks.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/bindings.h"
#include "model/class_analysis.h"
#include "model/name_sets.h"
#include "model/symbol_resolution.h"
#include "python/ast.h"
#include "records/definition_ref.h"
#include "records/fix_target.h"
#include "support/name_order.h"
#include "support/interned_path.h"
#include "support/path_order.h"

namespace brevant::model {

// A (module path, name) pair: the same shape and order as a DefinitionRef.
using ModuleNameKey = DefinitionRef;
// Qualified name -> the fixed callable's target; empty when two targets share the name.
using TargetSlots = std::map<std::string, std::optional<FixTarget>, support::NameLess>;

// A DefinitionRef as a key of a hashed table: the component spelling of its
// path and its qualified name, equal exactly when the refs compare equal.
struct RefView {
  std::string_view path;
  std::string_view qualname;
  bool operator==(const RefView&) const = default;
};
struct RefViewHash {
  size_t operator()(const RefView& k) const {
    size_t h = std::hash<std::string_view>{}(k.path);
    return h ^ (std::hash<std::string_view>{}(k.qualname) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

// The spellings that a hashed view's keys refer to: a plainly written path is
// its own, any other is spelt out (support::component_spelling) and kept.
class KeptSpellings {
 public:
  std::string_view of(std::string_view path) {
    if (support::plainly_written(path)) return path;
    return spelled_.emplace_back(support::component_spelling(path));
  }
  void clear() { spelled_.clear(); }

 private:
  std::deque<std::string> spelled_;
};

// A DefinitionRef as a key of a hashed table: the stored path of its
// path's component spelling and its qualified name, equal exactly when the
// refs compare equal. A plainly written path is its own spelling, so the
// key of such a ref is found without reading its path.
struct StoredRefKey {
  const support::StoredPath* path;
  std::string_view qualname;
  bool operator==(const StoredRefKey&) const = default;
};
struct StoredRefKeyHash {
  size_t operator()(const StoredRefKey& k) const {
    const size_t h = std::hash<const void*>{}(k.path) * 0x9e3779b97f4a7c15ULL;
    return h ^ (std::hash<std::string_view>{}(k.qualname) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
// The stored path that stands for every spelling of the path's components.
inline const support::StoredPath& spelling_stored_path(const support::InternedPath& path) {
  return support::component_stored_path(path.stored());
}

// A hashed view of a map keyed by DefinitionRef, for readers that look up
// far more often than the map changes: one hash and one comparison instead
// of a walk down the tree comparing paths. Keys match as the map's do (the
// same qualified name, paths equal component by component). The qualified
// names are the map's own, so the map must not change while the view is in
// use.
template <class Value>
class RefTable {
 public:
  RefTable() = default;
  RefTable(const RefTable&) = delete;
  RefTable& operator=(const RefTable&) = delete;
  RefTable(RefTable&&) noexcept = default;
  RefTable& operator=(RefTable&&) noexcept = default;

  template <class Map>
  void fill_from(const Map& map) {
    fill(map, [](const auto& entry) { return std::pair{&entry.first, &entry.second}; });
  }
  // The same for a set keyed by DefinitionRef: each entry is the key itself.
  template <class Set>
  void fill_from_keys(const Set& set) {
    fill(set, [](const auto& key) { return std::pair{&key, &key}; });
  }
  bool empty() const { return entries_.empty(); }
  // Null when the map has no such key.
  const Value* find(const DefinitionRef& ref) const {
    auto found = entries_.find(StoredRefKey{&spelling_stored_path(ref.path), ref.qualname});
    return found == entries_.end() ? nullptr : found->second;
  }

 private:
  // `parts` gives an item's key and value.
  template <class Range, class Parts>
  void fill(const Range& range, Parts parts) {
    entries_.clear();
    entries_.reserve(range.size());
    for (const auto& item : range) {
      const auto [key, value] = parts(item);
      entries_.emplace(StoredRefKey{&spelling_stored_path(key->path), key->qualname}, value);
    }
  }

  std::unordered_map<StoredRefKey, const Value*, StoredRefKeyHash> entries_;
};

// The same for a map keyed by path (a support::PathMap): keys match as the
// map's do, equal component by component.
template <class Value>
class PathTable {
 public:
  PathTable() = default;
  PathTable(const PathTable&) = delete;
  PathTable& operator=(const PathTable&) = delete;
  PathTable(PathTable&&) noexcept = default;
  PathTable& operator=(PathTable&&) noexcept = default;

  template <class Map>
  void fill_from(const Map& map) {
    entries_.clear();
    spellings_.clear();
    entries_.reserve(map.size());
    for (const auto& [key, value] : map) entries_.emplace(spellings_.of(key.native()), &value);
  }
  bool empty() const { return entries_.empty(); }
  // Null when the map has no such key.
  const Value* find(const std::filesystem::path& path) const {
    std::string spelled;
    auto found = entries_.find(support::component_spelling_view(path.native(), spelled));
    return found == entries_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, const Value*> entries_;
  KeptSpellings spellings_;
};

// A positional base of a class that names no checked class (nor `object`,
// `Generic`, `Protocol` or `ABC`, which define nothing a call reaches): how
// many resolved bases come before it, the dotted name it is written as (empty
// when it is none), and whether it is no class name at all (a conditional, a
// starred list, an index into a sequence), so that any class may be behind it.
struct OutsideBase {
  uint32_t before = 0;
  std::string dotted;
  bool opaque = false;
  bool operator==(const OutsideBase&) const = default;
};

struct DefinitionIndex {
  support::PathMap<TargetSlots> fix_targets;  // module -> non-method fix targets
  ClassMemberMap class_members;               // class -> member -> fixed method's target; keys are the known classes
  std::map<ModuleNameKey, Binding> bindings;  // (module, top-level name) -> binding
  std::map<DefinitionRef, std::vector<DefinitionRef>> class_bases;  // resolved positional bases in order
  std::set<DefinitionRef> unreliable_classes;                       // no method resolution order for these
  std::map<DefinitionRef, std::vector<OutsideBase>> outside_bases;  // per class with any, in order
  NameSet fixed_names;                                              // last dotted component of each fixed qualname
  std::map<std::string, std::set<DefaultKey>, support::NameLess> default_keys;  // by that last component
  std::map<ModuleNameKey, std::set<DefinitionRef>> assignment_aliases;          // plain and qualified keys
  std::set<DefinitionRef> generated_init_classes;                               // (module, class qualname)
  std::map<DefinitionRef, std::set<DefinitionRef>> metaclasses;                 // resolved metaclass= per class
  std::set<DefinitionRef> foreign_new_classes;  // a base outside the checked files has its own __new__
  // The classes with a decorator that may put something else in their place.
  std::set<DefinitionRef> replaceable_classes;
  // Per class, the names its methods set through their receiver.
  std::map<DefinitionRef, NameSet> receiver_attributes;
  // Every attribute name that some checked module assigns through an object
  // or some class body assigns: a name that holds data somewhere.
  NameSet stored_attribute_names;
  // The order of each class whose ancestry has outside bases, over every
  // base: those outside as refs with an empty path (none when the classes
  // cannot be ordered so). Filled with class_orders.
  std::map<DefinitionRef, std::optional<std::vector<DefinitionRef>>> outside_orders;
  // The classes with a base that may be any class, and their subclasses.
  std::set<DefinitionRef> open_base_family;
  // class -> the hook methods its bases from the standard library call on its instances
  std::map<DefinitionRef, std::vector<std::string_view>> library_hook_classes;
  // (module, top-level name) that the module binds more than once, not always
  // to the same thing -> the members of other modules among those bindings.
  std::map<ModuleNameKey, std::vector<Binding>> rebound_names;
  // The method resolution order of each class with bases or members, filled
  // once the rest is complete so that readers need not linearise it again;
  // empty until then, when readers compute it themselves.
  std::map<DefinitionRef, std::optional<std::vector<DefinitionRef>>> class_orders;
  // Hashed views of class_members, class_orders, class_bases,
  // unreliable_classes and bindings, filled by the fix run once what they
  // view is complete; empty before (then readers use the maps).
  RefTable<MemberSlots> class_member_table;
  RefTable<std::optional<std::vector<DefinitionRef>>> class_order_table;
  RefTable<std::vector<DefinitionRef>> class_base_table;
  RefTable<DefinitionRef> unreliable_class_table;
  RefTable<Binding> binding_table;
  PathTable<TargetSlots> fix_target_table;
};

// The class's member slots in the index; null for a class it does not know.
const MemberSlots* class_member_slots(const DefinitionIndex& index, const DefinitionRef& cls);

// The class's resolved positional bases; null for a class without any.
const std::vector<DefinitionRef>* class_bases_of(const DefinitionIndex& index, const DefinitionRef& cls);
// Whether the index cannot vouch for the class's description.
bool is_unreliable_class(const DefinitionIndex& index, const DefinitionRef& cls);
// The top-level binding of a (module, name) pair; null when there is none.
const Binding* module_binding(const DefinitionIndex& index, const ModuleNameKey& key);

// Fills the hashed views of the classes, once nothing changes a class's
// members, bases or order any more.
void fill_lookup_tables(DefinitionIndex& index);
// A module's fix targets; null for a module without any.
const TargetSlots* module_fix_targets(const DefinitionIndex& index, const std::filesystem::path& module);
// Fills the hashed views of the bindings and the fix targets, once neither
// changes any more.
void fill_final_tables(DefinitionIndex& index);

// What a nested body inherits from the bodies around it.
struct EnclosingScope {
  std::vector<std::string> scope;  // enclosing def and class names, outermost first
  VisibleClasses visible_classes;
  NameSet hidden_classes;
  std::optional<std::string> class_qualifier;  // the class whose body this is
  bool conditional = false;                    // inside a body of a statement with two or more reachable bodies
};

// The state of one body while its statements are indexed. The pointers
// refer to data of the enclosing call and must outlive the state.
// The binding history of a module's top-level statements, collected when
// first asked for.
struct ModuleHistory {
  python::List<python::Stmt> statements;
  const std::filesystem::path& module_path;
  const support::PathSet& checked_files;
  ImportCache* cache = nullptr;
  std::optional<BindingHistory> history;

  const BindingHistory& get();
};

struct DefinitionScope {
  LocalAliases local_aliases;
  NameSet uncertain_names;  // meaning may differ from what the index records
  NameSet imported_names;   // bound by imports of this statement list
  const ClassSites* class_sites = nullptr;
  const std::vector<std::string>* scope = nullptr;
  const ClassVisibility* visibility = nullptr;
  const std::optional<std::string>* class_qualifier = nullptr;
  bool conditional = false;
  const NameSet* class_qualnames = nullptr;
  bool in_function = false;
  // The body names of the class statements of this body, from its class
  // pre-pass; analyze_class reads a body itself when this is absent.
  const ClassBodyNames* class_body_names = nullptr;
  // For a module recorded apart from the run's index: the classes of the
  // modules before it, which the run's index would know by then.
  const EarlierClasses* earlier_classes = nullptr;
  size_t position = 0;
  // The module's, for a body whose class statements run with the module (its
  // own and those of class bodies outside functions); null otherwise.
  ModuleHistory* module_history = nullptr;
};

// The resolution tables of a body at this point of its walk; the known
// classes are the keys of the index's class_members.
ResolutionScope resolution_scope(const DefinitionScope& scope, const std::filesystem::path& module_path,
                                 const Bindings& bindings, const DefinitionIndex& index);

// A compound statement whose reachable bodies (at most one) certainly run:
// a `with`, or an `if` chain that reaches an else clause or an always-true
// test.
bool is_certain_statement(const python::Stmt& statement, std::span<const python::List<python::Stmt>> bodies);

// Records the definitions of one body (a module: empty enclosing scope,
// in_function false), nested function and class bodies included. The cache,
// when given, serves the bindings of nested bodies (see import_cache.h).
void index_module_definitions(python::List<python::Stmt> statements, const std::filesystem::path& module_path,
                              const support::PathSet& checked_files, const Bindings& bindings,
                              const EnclosingScope& enclosing, const NameSet& class_qualnames, bool in_function,
                              DefinitionIndex& index, ImportCache* cache = nullptr);

// The qualified names of the classes that index_module_definitions analyses
// in a module (and so adds to class_members), found without resolving
// anything: what a module contributes to EarlierClasses.
std::vector<std::string> analysed_class_qualnames(python::List<python::Stmt> statements);
// Calls visit(class statement, qualified name) for each of those classes, in that order.
using AnalysedClassVisitor = std::function<void(const python::ClassDef&, const std::string&)>;
void for_each_analysed_class(python::List<python::Stmt> statements, const AnalysedClassVisitor& visit);
// The same classes with their statements, in that order, for readers that
// go over them more than once.
struct AnalysedClass {
  const python::ClassDef* statement;
  std::string qualname;
};
std::vector<AnalysedClass> analysed_classes(python::List<python::Stmt> statements);

// Records a module as index_module_definitions records it (empty enclosing
// scope, in_function false) at `position` of a run's index that holds the
// modules before it and the classes of fixed methods, but into `record`, an
// index of its own: the known classes of other modules and the fixed
// methods' classes are those `earlier` lists before `position`. The module's
// own entries depend on no other module, so modules whose paths no other
// module shares are recorded in parallel and merged in file order.
void index_module_apart(python::List<python::Stmt> statements, const std::filesystem::path& module_path,
                        const support::PathSet& checked_files, const Bindings& bindings, const NameSet& class_qualnames,
                        const EarlierClasses& earlier, size_t position, DefinitionIndex& record,
                        ImportCache* cache = nullptr);

// Moves the entries of `record` (made by index_module_apart, its bindings
// included) into `index`; a member slot the index already holds keeps its
// target. No other module's entries may share the record's module path.
void merge_module_record(DefinitionIndex& index, DefinitionIndex& record);

// Adds the qualified names ("Outer.Inner") of every class of the statements
// outside function bodies.
void collect_class_qualnames(python::List<python::Stmt> statements, const std::optional<std::string>& prefix,
                             NameSet& out);

// Walks one body's statements with its scope state.
void index_scope_definitions(python::List<python::Stmt> statements, const std::filesystem::path& module_path,
                             const support::PathSet& checked_files, const Bindings& bindings, DefinitionIndex& index,
                             DefinitionScope& scope, ImportCache* cache = nullptr);

// Name -> start offsets of the certain import statements that bind it.
using ImportOffsets = std::map<std::string, std::vector<uint32_t>, support::NameLess>;
// Class name -> start of its last definition at this level.
using ClassOffsets = std::map<std::string, uint32_t, support::NameLess>;

void collect_import_offsets(python::List<python::Stmt> statements, ImportOffsets& out);
void collect_class_offsets(python::List<python::Stmt> statements, ClassOffsets& out);

// One class site per class key, in key order.
ClassSites class_index_entries(const ClassMap& classes, const EnclosingScope& enclosing,
                               const ClassOffsets& class_offsets, const ImportOffsets& import_offsets);
// The same from the enclosing scope's names and class qualifier alone.
ClassSites class_sites_of(const ClassMap& classes, const std::vector<std::string>& scope,
                          const std::optional<std::string>& class_qualifier, const ClassOffsets& class_offsets,
                          const ImportOffsets& import_offsets);

}  // namespace brevant::model
