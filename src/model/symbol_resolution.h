// Which class definition of the checked files an expression denotes, read at
// a byte offset of its module: through the body's local aliases and class
// definitions, the scope's bindings and the classes visible from enclosing
// bodies. Reads only; what it cannot tie to a definition gives no result.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tbb/concurrent_unordered_map.h>

#include "model/bindings.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "records/definition_ref.h"
#include "records/fix_target.h"
#include "support/interned_path.h"
#include "support/name_order.h"
#include "support/text_range.h"

namespace brevant::model {

// One class definition of the body being walked.
struct ClassSite {
  std::string target;                       // the class's qualified name in its module
  std::vector<TextRange> exclusion_ranges;  // half-open [start, end): text where it is not defined
  std::optional<uint32_t> end;              // after this offset the name is imported again
  uint32_t start = 0;                       // the first definition statement
  bool redefined = false;                   // defined again with overlapping members

  // start < offset, offset <= end when there is one, and outside every exclusion range.
  bool valid_at(uint32_t offset) const;
  bool operator==(const ClassSite&) const = default;
};

// Class key ("Name", "Outer.Inner" for classes of class bodies) -> site.
using ClassSites = std::map<std::string, ClassSite, support::NameLess>;
// Name -> qualified name of a class of an enclosing body visible here.
using VisibleClasses = std::map<std::string, std::string, support::NameLess>;
// Which classes of the enclosing bodies a body sees, in layers: the tables
// the outermost scope was given, then, for each enclosing body that is not a
// class body and has class sites, those sites as they stand where the nested
// definition starts. The innermost layer with a site for a name decides.
// Nothing is copied: each nested definition adds one layer that refers to
// the one around it, so every layer must outlive the layers built on it.
class ClassVisibility {
 public:
  ClassVisibility(const VisibleClasses& visible, const NameSet& hidden) : visible_(&visible), hidden_(&hidden) {}
  ClassVisibility(const ClassVisibility& outer, const ClassSites& sites, uint32_t offset)
      : outer_(&outer), sites_(&sites), offset_(offset) {}

  // The qualified name of the class of an enclosing body that `name` denotes
  // here, or null.
  const std::string* visible(std::string_view name) const;
  // Whether `name` is a class of an enclosing body that it does not denote here.
  bool hidden(std::string_view name) const;

 private:
  const ClassVisibility* outer_ = nullptr;
  const ClassSites* sites_ = nullptr;  // null for the outermost layer
  uint32_t offset_ = 0;
  const VisibleClasses* visible_ = nullptr;
  const NameSet* hidden_ = nullptr;
};

// Name -> the definition an earlier assignment of this body tied it to.
using LocalAliases = std::map<std::string, DefinitionRef, support::NameLess>;
// The member slots of one class: member name -> the fixed method's target, if any.
using MemberSlots = std::map<std::string, std::optional<FixTarget>, support::NameLess>;
// Class ref -> members; its keys are the known classes.
using ClassMemberMap = std::map<DefinitionRef, MemberSlots>;

// The classes that indexing each module analyses, under the module's place in
// file order, so that a module recorded on its own knows the classes of the
// modules before it as the run's index would. Filled on one thread in file
// order while modules are recorded on others: a module asks only about places
// before its own, and those are all filled before it is recorded.
class EarlierClasses {
 public:
  // The classes of the module at `position` (0 for those known before any
  // module). Places come in an order that never goes back.
  void add(size_t position, const std::filesystem::path& module_path, std::span<const std::string> qualnames);
  // Some module placed before `position` has the class.
  bool known_before(size_t position, const DefinitionRef& ref) const;

 private:
  // The path is the stored path of its component spelling (see
  // support::component_spelling): one stored path for every spelling of the
  // same components, so paths compare and hash as pointers.
  struct Key {
    const support::StoredPath* path;
    std::string qualname;
  };
  struct KeyView {
    const support::StoredPath* path;
    std::string_view qualname;
  };
  struct Equal {
    using is_transparent = void;
    static KeyView view(const Key& k) { return KeyView{k.path, k.qualname}; }
    static KeyView view(const KeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      KeyView x = view(a), y = view(b);
      return x.qualname == y.qualname && x.path == y.path;
    }
  };
  struct Hash {
    using transparent_key_equal = Equal;
    size_t operator()(const KeyView& k) const;
    size_t operator()(const Key& k) const { return (*this)(KeyView{k.path, k.qualname}); }
  };
  // The first place of each class; an entry never changes once added.
  tbb::concurrent_unordered_map<Key, size_t, Hash, Equal> first_position_;
};

// The known classes of a resolution: the keys of the index's class_members,
// and, for a module recorded apart from the run's index (see
// index_module_apart), the classes of the modules that come before it there.
struct KnownClasses {
  const ClassMemberMap& members;
  const EarlierClasses* earlier = nullptr;
  size_t position = 0;  // the module's place in the order `earlier` records

  bool contains(const DefinitionRef& ref) const;
};

// The read-only tables one resolution consults; every reference must outlive it.
struct ResolutionScope {
  const std::filesystem::path& module_path;  // results from the module itself carry it
  const Bindings& bindings;
  const ClassSites& class_sites;
  const ClassVisibility& visibility;  // its hidden names are read by resolve_base only
  const LocalAliases& local_aliases;
  KnownClasses known_classes;
};

// The root name: through one subscript `V[...]`, then down attribute objects
// to a plain name. `Base[int]` -> Base, `pkg.mod.Base` -> pkg, `f().x` -> none.
std::optional<std::string_view> root_name(const python::Expr& expr);

// The class definition `expr` denotes at `offset` (subscripts stripped at any
// depth), or none.
std::optional<DefinitionRef> resolve_symbol(const python::Expr& expr, const ResolutionScope& scope, uint32_t offset);

// One base of a class statement, resolved at the statement's start; sets
// `hidden` (never clears it) when nothing resolves and the base's root name
// is a hidden class.
std::optional<DefinitionRef> resolve_base(const python::Expr& base, const python::ClassDef& statement,
                                          const ResolutionScope& scope, bool& hidden);

// The resolved positional bases in source order (duplicates kept); keyword
// arguments are not bases.
std::vector<DefinitionRef> resolve_class_bases(const python::ClassDef& statement, const ResolutionScope& scope,
                                               bool& hidden);

}  // namespace brevant::model
