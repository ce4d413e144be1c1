// Names that a checked module re-exports through `from X import *`, entered
// into the index's module bindings so that imports from other modules follow
// them to X's definitions. The order of the module's top-level statements
// decides between a star-imported name and one the module binds itself.
#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fix/index/dunder_all.h"
#include "model/definition_index.h"
#include "model/import_cache.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "support/name_order.h"
#include "support/path_order.h"

namespace brevant::fix {

// What one module's top level does that matters here, read from its parse
// tree while it is at hand.
struct StarImportPlan {
  struct StarStatement {
    size_t statement = 0;                        // index among the top-level statements
    std::vector<std::filesystem::path> sources;  // checked modules star-imported, in order
  };
  std::vector<StarStatement> star_statements;
  // Name -> the last top-level statement that binds it other than by a star import.
  std::map<std::string, size_t, support::NameLess> last_binding;

  bool empty() const { return star_statements.empty(); }
};

// Reads the top-level statements of a module (entering `if` and `try`
// bodies for star imports, as the call-site pass does).
StarImportPlan plan_star_imports(python::List<python::Stmt> statements, const std::filesystem::path& importing_file,
                                 const support::PathSet& checked_files, model::ImportCache* cache);

// The `__all__` of every module that some plan star-imports (read_dunder_all),
// read on the worker pool.
StarSourceNames read_star_sources(const std::vector<std::pair<std::filesystem::path, StarImportPlan>>& plans);

// Enters the star-imported names of every planned module into
// `index.bindings`, repeating until nothing changes so that chains of star
// imports are followed. A name that a later top-level statement binds keeps
// its own binding; one bound by the same statement as the star import (such
// as the other branch of an `if`) is left untied. `all_names` holds the
// sources' `__all__` (read_star_sources of the same plans). The cache, when
// given, serves the names each source binds itself.
void follow_star_reexports(model::DefinitionIndex& index,
                           const std::vector<std::pair<std::filesystem::path, StarImportPlan>>& plans,
                           const StarSourceNames& all_names, model::ImportCache* cache = nullptr);

}  // namespace brevant::fix
