#include "environment/installed_hooks.h"

namespace brevant::environment {

Result<HookMap> collect_installed_hooks(const std::vector<std::filesystem::path>&, const std::filesystem::path&) {
  return HookMap{};
}

}  // namespace brevant::environment
