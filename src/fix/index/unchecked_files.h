// Checked files that the check could not read or parse (BRV000): Python may
// still run them, and the fixer cannot see their calls.
#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "model/definition_index.h"
#include "records/fix_target.h"
#include "report/diagnostic.h"

namespace brevant::fix {

// Calls `found` with every maximal run of the file's bytes that may be part
// of a name: letters, digits, "_" and any byte of a non-ASCII character
// (Python reads a name after a number only when it is a keyword, as in
// `0or`). False when the file is not a regular file or cannot be read.
bool for_each_name_in_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& found);

// For every file with a BRV000 diagnostic: adds to `vetoed` the defaults of
// every fixed definition whose simple name the file's bytes hold, and to
// `skipped` one entry per such name at line 1, column 1 of the file.
void keep_defaults_named_in_unchecked_files(const std::vector<report::Diagnostic>& diagnostics,
                                            const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed,
                                            std::vector<model::SkippedCall>& skipped);

}  // namespace brevant::fix
