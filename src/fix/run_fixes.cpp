#include "fix/run_fixes.h"

namespace brevant::fix {

Result<uint8_t> run_fixes(bool diff, cli::OutputFormat, const std::vector<std::filesystem::path>&,
                          std::vector<cli::Diagnostic>, std::vector<detect::FixTarget>,
                          std::vector<detect::GeneratedInitClass>, std::vector<detect::SkippedCall>) {
  return fail(diff ? "--diff is not available in this build: the fixer is not implemented yet"
                   : "--fix is not available in this build: the fixer is not implemented yet");
}

}  // namespace brevant::fix
