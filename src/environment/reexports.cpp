#include "environment/reexports.h"

namespace brevant::environment {

Result<ReexportEntry> package_reexports(const std::filesystem::path&, const std::filesystem::path&,
                                        const std::filesystem::path&, ReexportCache&) {
  return ReexportEntry{std::make_shared<const ReexportInfo>(), false};
}

}  // namespace brevant::environment
