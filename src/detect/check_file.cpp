#include "detect/check_file.h"

namespace brevant::detect {

FileCheckResult check_file(const std::filesystem::path&, std::string_view, cli::Enforcement,
                           const std::filesystem::path&, const environment::ReexportInfo&,
                           const cli::FieldBaseClasses&, const environment::HookMap&, bool) {
  return {};
}

}  // namespace brevant::detect
