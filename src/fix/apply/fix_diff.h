// --diff: the unified diff of every rewritten file, as patch tools read it.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fix/apply/edit_apply.h"

namespace brevant::fix {

// The diff of one file: the "--- a/" and "+++ b/" headers with the path as
// collected (leading separators and "./" components dropped; a tab after a name that
// holds a space), then the hunks;
// empty when the two texts are equal. `changes`, when given, say where the texts differ (see
// support::unified_hunks).
std::string file_diff(const std::filesystem::path& path, std::string_view old_text, std::string_view new_text,
                      std::span<const support::ChangedSpan> changes = {});

// Writes the diff of every entry, in path order, to standard output; the
// diffs are computed on the worker pool, each written once it and those
// before it are done.
void print_diffs(const Rewrites& rewritten);

}  // namespace brevant::fix
