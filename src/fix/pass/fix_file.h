// The per-file job of the call-site pass: ties the calls of one checked file
// to the fixed definitions and plans the arguments they must now pass.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "fix/fix_records.h"
#include "fix/index/dunder_all.h"
#include "fix/index/index_access.h"
#include "records/definition_ref.h"
#include "support/path_order.h"

namespace brevant::model {
struct DefinitionIndex;
class ImportCache;
}  // namespace brevant::model

namespace brevant::fix {

// What every job of the pass reads, shared without locks.
struct FixContext {
  const support::PathMap<std::filesystem::path>& canonical_paths;  // as collected -> canonical
  const model::DefinitionIndex& index;
  const support::PathSet& canonical_files;
  // The classes that name each class as a base, built once per run; a job
  // builds its own when this is absent.
  const std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>* direct_subclasses = nullptr;
  // Answers about imports and other modules' names found while indexing, or none.
  model::ImportCache* import_cache = nullptr;
  // The `__all__` of star-imported modules read while indexing, or none.
  const StarSourceNames* star_sources = nullptr;
  // Hashed views of the index: the fix run's, built with it; otherwise built
  // by the first job that asks.
  std::shared_ptr<const SharedIndexTables> tables = std::make_shared<const SharedIndexTables>();
};

// `path` is the file as collected. An unreadable or unparsable file yields an
// empty FileFix.
FileFix fix_file(const std::filesystem::path& path, const FixContext& context);

}  // namespace brevant::fix
