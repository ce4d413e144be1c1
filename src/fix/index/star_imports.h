// The names that `from X import *` binds: X's known `__all__`, or its public
// names, among the definitions and module bindings that the definition index
// holds for X. Nothing is imported or run; an unresolvable X binds nothing.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fix/index/dunder_all.h"
#include "model/bindings.h"
#include "model/definition_index.h"
#include "model/import_cache.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "support/path_order.h"

namespace brevant::fix {

// Scans `statements` (entering the bodies of `if` and `try` statements, no
// others) for star imports and enters each name they bind into `bindings`:
// a member binding of X where the name reaches a fixed definition, a local
// binding otherwise. The names are those the index holds for X and every
// name X binds at top level (through its own star imports too), fixed or
// not. Returns the names bound, in ascending order. X's `__all__` is taken
// from `known_all` where it holds X, else read and parsed afresh; failures
// only bind fewer names.
// With `doubts`, the names bound from an X whose `__all__` is assigned
// without a static value go there too, each with the binding it replaced
// (without one, a member of the importing file: what it may define itself).
struct StarDoubt {
  std::string name;
  model::Binding before;
  bool without_binding = false;  // `before` stands for the importing file's own definition
};
using StarDoubts = std::vector<StarDoubt>;
model::NameSet bind_star_imports(python::List<python::Stmt> statements, const std::filesystem::path& importing_file,
                                 const support::PathSet& checked_files, const model::DefinitionIndex& index,
                                 model::Bindings& bindings, model::ImportCache* cache = nullptr,
                                 const StarSourceNames* known_all = nullptr, StarDoubts* doubts = nullptr);

// The checked module that `stmt` star-imports from; none when `stmt` has no
// `*` alias or its module is not among `checked_files`. `certain`, when
// given, tells whether Python surely loads that module (ModuleResolution).
std::optional<std::filesystem::path> star_import_source(const python::ImportFrom& stmt,
                                                        const std::filesystem::path& importing_file,
                                                        const support::PathSet& checked_files,
                                                        model::ImportCache* cache = nullptr, bool* certain = nullptr);

// Enters into `bindings` (and `bound`) the names a star import of `module`
// binds, given the module's `__all__`, as `bind_star_imports` does for each:
// those the index holds for the module, and `module_names` (what the module
// binds itself, fixed or not) where given.
void bind_star_names(const std::filesystem::path& module, const AllNames& all, const model::DefinitionIndex& index,
                     model::Bindings& bindings, model::NameSet& bound, const model::NameSet* module_names = nullptr);

}  // namespace brevant::fix
