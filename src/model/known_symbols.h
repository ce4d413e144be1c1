// Which local names of one checked module denote well-known symbols
// (dataclasses, pydantic, typing, builtins, abc and the classes and modules
// of the standard-library hook table), learnt from import statements and
// forgotten when a name is rebound.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/hook_table.h"
#include "model/name_sets.h"
#include "python/ast.h"

namespace brevant::model {

// `from M import n`: the module as written (without its dots) and the name.
struct FromImportSource {
  std::string module;
  std::string name;
  bool operator==(const FromImportSource&) const = default;
};

template <class V>
using NameMap = std::map<std::string, V, std::less<>>;

// One table per checked file; copied whole by the detector to restore it
// after a nested scope. Never shared between threads.
struct KnownSymbols {
  NameSet imported;                                    // 1: every bound name of an import, "*" excluded
  NameMap<std::string> module_imports;                 // 2: `import` bound name -> module it denotes
  NameMap<FromImportSource> from_imports;              // 3: bound name -> (module, imported name)
  NameMap<std::optional<std::string>> import_renames;  // 4: dataclasses/pydantic `as` names -> name, none if ambiguous
  NameSet missing_names;                               // 5: dataclasses.MISSING
  NameSet field_names;                                 // 6: dataclasses.field
  NameSet former_field_helpers;                        // 7: were field/Field, then forgotten
  NameSet dataclass_names;                             // 8: dataclasses.dataclass
  NameSet pydantic_field_names;                        // 9: pydantic Field
  NameSet private_attr_names;                          // 10: pydantic PrivateAttr
  NameSet dataclasses_modules;                         // 11: the module dataclasses
  NameSet pydantic_modules;                            // 12: the module pydantic
  NameMap<model::HookMethodList> hook_classes;        // 13: bound name -> the row's method list
  NameMap<std::string> hook_modules;                   // 14: bound name -> dotted hook module (or parent)
  NameSet staticmethod_names;                          // 15: builtins.staticmethod
  NameSet classmethod_names;                           // 16: builtins.classmethod
  NameSet property_names;                              // 17: builtins.property
  NameSet super_names;                                 // 18: builtins.super
  NameSet builtins_modules;                            // 19: the module builtins
  NameSet type_names;                                  // 20: builtins.type
  NameSet classvar_names;                              // 21: typing(_extensions).ClassVar
  NameSet typing_modules;                              // 22: the modules typing, typing_extensions
  NameSet abc_modules;                                 // 23: the module abc
  NameSet plain_base_names;                            // 24: object, Generic, Protocol, ABC
  NameSet shadowed_module_aliases;                     // 25: written by the function detector
  NameSet shadowed_imports;                            // 26: written by the function detector
  NameSet type_checking_names;                         // 27: typing(_extensions).TYPE_CHECKING
  NameSet kw_only_names;                               // 28: dataclasses.KW_ONLY
  NameSet shadowed_names;                              // 29: written by the function detector
  NameSet reassigned_names;                            // 30: written by the detector
};

// Records the imports of a statement list: class bodies and the blocks of
// compound statements are entered (every branch), function bodies never.
void collect_known_symbols(KnownSymbols& known, python::List<python::Stmt> statements);
// The same for one statement, as the detector's walk meets it.
void collect_known_symbols(KnownSymbols& known, const python::Stmt& statement);
void record_from_import(KnownSymbols& known, const python::ImportFrom& statement);
// The name no longer denotes what it was imported as.
void forget_known_symbol(KnownSymbols& known, std::string_view name);

}  // namespace brevant::model
