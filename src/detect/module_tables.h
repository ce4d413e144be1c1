// Module-wide tables the detector computes before its walk: the class
// fixpoint for metaclasses that intercept attribute access, `property(C.m)`
// wrappings, and whether the module itself is private.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/name_sets.h"
#include "python/ast.h"
#include "records/reexports_info.h"

namespace brevant::detect {

// One class statement of the file, in source order.
struct ClassRecord {
  std::string qualified_name;      // scope names joined with ".", no <locals>
  std::vector<std::string> scope;  // enclosing functions and classes, outermost first
  const python::ClassDef* class_def = nullptr;
  bool in_function = false;
};

std::vector<ClassRecord> collect_class_records(python::List<python::Stmt> body);

// Dotted names of the positional bases, subscripts unwrapped (`Base[T]` -> `Base`).
std::vector<std::string> class_base_names(const python::ClassDef& class_def);

// Qualified names of the classes governed by a metaclass that defines
// `__getattribute__`.
model::NameSet getattribute_metaclass_classes(python::List<python::Stmt> body);

model::NameSet collect_property_aliases(python::List<python::Stmt> body);
std::set<std::pair<std::string, std::string>> collect_property_methods(python::List<python::Stmt> body,
                                                                       const model::NameSet& property_names);
void scan_property_wrappers(python::List<python::Stmt> class_body, const model::NameSet& property_names,
                            std::set<std::pair<std::string, std::string>>& out);

bool module_is_private(const std::filesystem::path& path, const std::filesystem::path& project_root,
                       const environment::ReexportInfo& reexports);

}  // namespace brevant::detect
