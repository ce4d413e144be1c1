// The definition index of one fix run: the check's fix targets registered by
// name, every checked file indexed into it, class references followed through
// re-exporting modules, and the constructor targets of classes that inherit a
// fixed __init__. Built on the main thread; read-only afterwards.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "fix/index/dunder_all.h"
#include "fix/index/index_access.h"
#include "model/definition_index.h"
#include "model/import_cache.h"
#include "records/definition_ref.h"
#include "records/fix_target.h"
#include "support/path_order.h"

namespace brevant::fix {

// Each class of the index -> the classes that name it as a base.
using DirectSubclasses = std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>;

struct FixIndex {
  // Every checked file as collected -> its canonical path (the path itself
  // when it cannot be canonicalised).
  support::PathMap<std::filesystem::path> canonical_paths;
  // The canonical paths of the checked files: the set imports resolve to.
  // Filled only when some target was registered.
  support::PathSet canonical_files;
  model::DefinitionIndex index;
  // What indexing found out about imports and other modules' names, kept for
  // the call-site pass, which asks the same questions again.
  std::unique_ptr<model::ImportCache> import_cache = std::make_unique<model::ImportCache>();
  // direct_subclasses(index) of the finished index, for the call-site pass and
  // the veto rules. Filled only when some target was registered.
  DirectSubclasses subclasses;
  // The `__all__` of every module that a checked module star-imports at its
  // top level, as indexing read them; the call-site pass binds those star
  // imports again.
  StarSourceNames star_sources;
  // The call-site pass's hashed views of the finished index. Built with it
  // when some target was registered.
  std::shared_ptr<const SharedIndexTables> tables = std::make_shared<const SharedIndexTables>();

  // Whether any target was registered; without one nothing was indexed and
  // the call-site pass has nothing to tie calls to.
  bool has_targets() const { return !index.fixed_names.empty(); }
};

// Stores `target` under its name in `module_path`'s targets (in its class's
// members for a method) and lists its defaults under its simple name. A name
// registered twice in one module or class keeps no target at all, while the
// defaults of both stay listed.
void register_fix_target(model::DefinitionIndex& index, model::FixTarget target,
                         const std::filesystem::path& module_path);

// The whole index of a fix run over `files` (as collected, in their order).
// Files that cannot be read or parsed are left out silently. The index's
// class_orders and hashed lookup tables are filled: it is complete.
FixIndex build_fix_index(const std::vector<std::filesystem::path>& files, std::vector<model::FixTarget> fix_targets,
                         const std::vector<model::GeneratedInitClass>& generated_inits);

}  // namespace brevant::fix
