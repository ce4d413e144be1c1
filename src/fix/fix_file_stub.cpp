// Stand-in for the call-site pass until it lands: no file's calls change.
#include "fix/fix_file.h"

namespace brevant::fix {

FileFix fix_file(const std::filesystem::path&, const FixContext&) { return FileFix{}; }

}  // namespace brevant::fix
