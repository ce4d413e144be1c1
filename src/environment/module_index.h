// The index of installed modules that the checked files import, closed over the imports of
// the indexed modules themselves, with what each module's top-level imports bind.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "environment/search_paths.h"
#include "python/parser.h"
#include "records/hook_map.h"

namespace brevant::environment {

// What an import binds a local name to: a module (no `name`) or a name imported from one.
struct ImportTarget {
  std::string module;
  std::optional<std::string> name;  // set for ImportTarget::Symbol

  static ImportTarget of_module(std::string module) { return {std::move(module), std::nullopt}; }
  static ImportTarget of_symbol(std::string module, std::string name) { return {std::move(module), std::move(name)}; }
  bool is_symbol() const { return name.has_value(); }
  bool operator==(const ImportTarget&) const = default;
};

using ImportBindings = std::map<std::string, ImportTarget>;

struct ModuleImports {
  ImportBindings bindings;
  std::set<std::string> imported;         // dotted names; `from M import n` gives M and M.n
  std::set<std::string> imported_in_try;  // the same, of imports inside a module-level `try`
  std::vector<std::string> star_modules;  // of `from M import *`, in statement order
};

// Reads the top-level import statements of a module named `module_name` (empty for a
// checked file); relative imports resolve against it.
ModuleImports module_imports(python::List<python::Stmt> statements, std::string_view module_name, bool is_package);

// Adds "prefix.name" for every module and sub-package below the package directory.
void list_package_modules(const std::filesystem::path& directory, std::string_view prefix,
                          std::set<std::string>& names);

struct InstalledModule {
  std::unique_ptr<const std::string> text;  // the parse tree's views point into it
  python::ParsedModule tree;
  std::filesystem::path path;
  ImportBindings bindings;
  bool is_package = false;
  std::vector<std::string> star_modules;  // of its top-level `from M import *`
  bool stdlib = false;                    // found in the interpreter's standard library
};

using ModuleIndex = std::map<std::string, InstalledModule>;

// The module file of a dotted name: the first search path with a package `__init__.py` or
// a module `.py` for it.
struct ResolvedModule {
  std::filesystem::path path;
  bool is_package = false;
  bool stdlib = false;
};
std::optional<ResolvedModule> resolve_installed_module(std::string_view dotted, const SearchPaths& search_paths);

// As above, then in the standard library when one is given, where a module implemented in
// C is read from its pure-Python twin (`io` from `_pyio.py`).
std::optional<ResolvedModule> resolve_module(std::string_view dotted, const SearchPaths& search_paths,
                                             const std::optional<std::filesystem::path>& stdlib);

// Seeds from the checked files' imports (whole packages of their top-level names) and
// follows every indexed module's imports until nothing new is found; a module found in a
// search path brings in every module of its top-level package, so that the package's
// code is seen whole. Standard-library modules are indexed when `stdlib` is given, as
// imported, their packages not listed. Modules are read and parsed on the worker pool;
// the result does not depend on scheduling.
//
// A name that no search path holds but that a package serves at run time (an importer on
// `sys.meta_path`, or entries it adds to `sys.modules`) is followed to the module it serves:
// `P.extern.rest` to `P._vendor.rest`, then `rest` itself. Such names go into `vendored`
// (when given) mapped to that module, which is indexed under its own name.
using VendoredNames = std::map<std::string, std::string>;
ModuleIndex build_module_index(const std::vector<std::filesystem::path>& files, const SearchPaths& search_paths,
                               const std::optional<std::filesystem::path>& stdlib = std::nullopt,
                               VendoredNames* vendored = nullptr);

// The module that serves `dotted` at run time, when the longest prefix of it that the index
// holds is a package module that serves names itself; none otherwise.
std::optional<std::string> vendored_module(std::string_view dotted, const ModuleIndex& index,
                                           const SearchPaths& search_paths);

}  // namespace brevant::environment
