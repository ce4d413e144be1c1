#include "cli/collect.h"

namespace brevant::cli {

Result<std::vector<std::filesystem::path>> collect_files(const std::vector<std::filesystem::path>& paths) {
  return paths;
}

}  // namespace brevant::cli
