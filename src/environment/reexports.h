// The names that enclosing packages' __init__ files re-export of a checked module.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "records/reexports_info.h"
#include "support/result.h"

namespace brevant::environment {

struct ReexportEntry {
  std::shared_ptr<const ReexportInfo> info;
  bool hidden = false;
};

// Keyed by (directory, checked file path); owned by the run driver while settings are built.
using ReexportCache = std::map<std::pair<std::filesystem::path, std::filesystem::path>, ReexportEntry>;

// The ReexportInfo of `directory` for the checked file, and whether the directory hides it.
Result<ReexportEntry> package_reexports(const std::filesystem::path& directory, const std::filesystem::path& file,
                                        const std::filesystem::path& project_root, ReexportCache& cache);

}  // namespace brevant::environment
