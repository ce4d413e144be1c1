// Configuration discovery and the effective settings of every checked file.
#pragma once
#include <filesystem>
#include <vector>

#include "cli/cli_options.h"
#include "cli/file_settings.h"
#include "support/result.h"

namespace brevant::cli {

Result<std::vector<FileSettings>> build_file_settings(const std::vector<std::filesystem::path>& files, const Cli& cli,
                                                      const std::filesystem::path& current_dir);

// The --show-settings listing, on standard output.
void print_settings(const std::vector<std::filesystem::path>& files, const std::vector<FileSettings>& settings);

}  // namespace brevant::cli
