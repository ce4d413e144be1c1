// Collecting the Python files named on the command line.
//
// Named files are kept as spelled; directories are walked with the ignore-aware walk. The
// list comes back sorted component by component and free of entries naming the same file.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brevant::cli {

// Fails with "not a Python file: {}", "path does not exist: {}", "not a regular file: {}" (a
// FIFO, a device), "permission denied: {}", "could not inspect {}: {}" or "could not walk {}: {}".
Result<std::vector<std::filesystem::path>> collect_files(const std::vector<std::filesystem::path>& paths);

// Keeps the first of every group of entries whose canonical paths (or own spelling, when
// they cannot be made canonical) are equal, in list order. `keys`, where not empty, gives
// an entry's key already known: its canonical path's component spelling.
void dedup_paths(std::vector<std::filesystem::path>& paths, std::vector<std::string> keys = {});

// The extension of the final name is exactly "py" or "pyi".
bool is_python_file(const std::filesystem::path& path);
bool is_python_name(std::string_view name);

}  // namespace brevant::cli
