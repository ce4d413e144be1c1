// Learns which methods of installed packages' classes the packages call themselves.
#pragma once
#include <filesystem>
#include <vector>

#include "environment/hook_map.h"
#include "support/result.h"

namespace brevant::environment {

Result<HookMap> collect_installed_hooks(const std::vector<std::filesystem::path>& files,
                                        const std::filesystem::path& project_root);

}  // namespace brevant::environment
