// Headers are printed only above at least one hunk, so a rewrite that changes
// nothing prints nothing.
#include "fix/fix_diff.h"

#include <fmt/format.h>

#include "report/console.h"
#include "support/line_diff.h"
#include "support/utf8.h"

namespace brevant::fix {

std::string file_diff(const std::filesystem::path& path, std::string_view old_text, std::string_view new_text) {
  std::string hunks = support::unified_hunks(old_text, new_text, 3);
  if (hunks.empty()) return {};
  std::string shown = support::display_path(path);
  size_t skip = shown.find_first_not_of("/\\");
  shown.erase(0, skip == std::string::npos ? shown.size() : skip);
  return fmt::format("--- a/{}\n+++ b/{}\n", shown, shown) + hunks;
}

void print_diffs(const Rewrites& rewritten) {
  for (const auto& [path, rewrite] : rewritten) report::write_stdout(file_diff(path, rewrite.old_text, rewrite.new_text));
}

}  // namespace brevant::fix
