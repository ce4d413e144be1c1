// Stand-in for applying and writing the fix plan until it lands.
#include "fix/apply_fixes.h"

namespace brevant::fix {

Result<uint8_t> apply_fix_plan(bool diff, report::OutputFormat, const std::vector<report::Diagnostic>&, CallSitePlan) {
  return fail(diff ? "--diff is not available in this build: applying fixes is not implemented yet"
                   : "--fix is not available in this build: applying fixes is not implemented yet");
}

}  // namespace brevant::fix
