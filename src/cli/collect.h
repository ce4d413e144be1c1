// Collecting the Python files named on the command line.
#pragma once
#include <filesystem>
#include <vector>

#include "support/result.h"

namespace brevant::cli {

Result<std::vector<std::filesystem::path>> collect_files(const std::vector<std::filesystem::path>& paths);

}  // namespace brevant::cli
