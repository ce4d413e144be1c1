#include "fix/run_fixes.h"

namespace brevant::fix {

Result<uint8_t> run_fixes(bool diff, report::OutputFormat, const std::vector<std::filesystem::path>&,
                          std::vector<report::Diagnostic>, std::vector<model::FixTarget>,
                          std::vector<model::GeneratedInitClass>, std::vector<model::SkippedCall>) {
  return fail(diff ? "--diff is not available in this build: the fixer is not implemented yet"
                   : "--fix is not available in this build: the fixer is not implemented yet");
}

}  // namespace brevant::fix
