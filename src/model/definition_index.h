// The fixer's map of the checked code: the members, bases and metaclasses of
// every class, the classes whose description cannot be trusted, the fixed
// definitions and the names that assignments make aliases of a definition.
// Filled on the main thread module by module, then read without locks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "model/bindings.h"
#include "model/class_analysis.h"
#include "model/definition_ref.h"
#include "model/fix_target.h"
#include "model/name_sets.h"
#include "model/symbol_resolution.h"
#include "python/ast.h"
#include "support/path_order.h"

namespace brevant::model {

// A (module path, name) pair: the same shape and order as a DefinitionRef.
using ModuleNameKey = DefinitionRef;
// Qualified name -> the fixed callable's target; empty when two targets share the name.
using TargetSlots = std::map<std::string, std::optional<FixTarget>, std::less<>>;

struct DefinitionIndex {
  support::PathMap<TargetSlots> fix_targets;  // module -> non-method fix targets
  ClassMemberMap class_members;               // class -> member -> fixed method's target; keys are the known classes
  std::map<ModuleNameKey, Binding> bindings;  // (module, top-level name) -> binding
  std::map<DefinitionRef, std::vector<DefinitionRef>> class_bases;  // resolved positional bases in order
  std::set<DefinitionRef> unreliable_classes;                       // no method resolution order for these
  NameSet fixed_names;                                              // last dotted component of each fixed qualname
  std::map<std::string, std::set<DefaultKey>, std::less<>> default_keys;  // by that last component
  std::map<ModuleNameKey, std::set<DefinitionRef>> assignment_aliases;    // plain and qualified keys
  std::set<DefinitionRef> generated_init_classes;                        // (module, class qualname)
  std::map<DefinitionRef, std::set<DefinitionRef>> metaclasses;          // resolved metaclass= per class
  // The method resolution order of each class with bases or members, filled
  // once the rest is complete so that readers need not linearise it again;
  // empty until then, when readers compute it themselves.
  std::map<DefinitionRef, std::optional<std::vector<DefinitionRef>>> class_orders;
};

// What a nested body inherits from the bodies around it.
struct EnclosingScope {
  std::vector<std::string> scope;         // enclosing def and class names, outermost first
  VisibleClasses visible_classes;
  NameSet hidden_classes;
  std::optional<std::string> class_qualifier;  // the class whose body this is
  bool conditional = false;  // inside a body of a statement with two or more reachable bodies
};

// The state of one body while its statements are indexed. The pointers
// refer to data of the enclosing call and must outlive the state.
struct DefinitionScope {
  LocalAliases local_aliases;
  NameSet uncertain_names;  // meaning may differ from what the index records
  NameSet imported_names;   // bound by imports of this statement list
  const ClassSites* class_sites = nullptr;
  const std::vector<std::string>* scope = nullptr;
  const VisibleClasses* visible_classes = nullptr;
  const NameSet* hidden_classes = nullptr;
  const std::optional<std::string>* class_qualifier = nullptr;
  bool conditional = false;
  const NameSet* class_qualnames = nullptr;
  bool in_function = false;
  // The body names of the class statements of this body, from its class
  // pre-pass; analyze_class reads a body itself when this is absent.
  const ClassBodyNames* class_body_names = nullptr;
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

// Adds the qualified names ("Outer.Inner") of every class of the statements
// outside function bodies.
void collect_class_qualnames(python::List<python::Stmt> statements, const std::optional<std::string>& prefix,
                             NameSet& out);

// Walks one body's statements with its scope state.
void index_scope_definitions(python::List<python::Stmt> statements, const std::filesystem::path& module_path,
                             const support::PathSet& checked_files, const Bindings& bindings,
                             DefinitionIndex& index, DefinitionScope& scope, ImportCache* cache = nullptr);

// Name -> start offsets of the certain import statements that bind it.
using ImportOffsets = std::map<std::string, std::vector<uint32_t>, std::less<>>;
// Class name -> start of its last definition at this level.
using ClassOffsets = std::map<std::string, uint32_t, std::less<>>;

void collect_import_offsets(python::List<python::Stmt> statements, ImportOffsets& out);
void collect_class_offsets(python::List<python::Stmt> statements, ClassOffsets& out);

// One class site per class key, in key order.
ClassSites class_index_entries(const ClassMap& classes, const EnclosingScope& enclosing,
                               const ClassOffsets& class_offsets, const ImportOffsets& import_offsets);
// The same from the enclosing scope's names and class qualifier alone.
ClassSites class_sites_of(const ClassMap& classes, const std::vector<std::string>& scope,
                          const std::optional<std::string>& class_qualifier, const ClassOffsets& class_offsets,
                          const ImportOffsets& import_offsets);

// Which classes of this and the enclosing bodies a nested body defined at
// `offset` sees. Class bodies pass their inherited tables on unchanged.
struct ClassVisibility {
  VisibleClasses visible_classes;
  NameSet hidden_classes;
};
ClassVisibility class_visibility_at(const DefinitionScope& scope, uint32_t offset);

}  // namespace brevant::model
