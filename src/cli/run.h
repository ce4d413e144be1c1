// The run driver: one invocation of the program from start to exit status.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "detect/check_file.h"
#include "records/hook_map.h"
#include "settings/file_settings.h"
#include "support/result.h"

namespace brevant::cli {

// Parses the command line and performs every step of the run: the exit
// status, or the message of the first error.
Result<uint8_t> run(const std::vector<std::string>& args);
Result<uint8_t> run(int argc, char** argv);

// The per-file job of the worker pool: nothing for a file whose enforcement
// is none, one BRV000 at 1:1 for a file that cannot be read, else the check.
detect::FileCheckResult run_file_check(const std::filesystem::path& path, const settings::FileSettings& settings,
                                       bool fix_or_diff, const model::HookMap& hooks);

// Whether the command line asks for a fix run (--fix or --diff) and parses.
bool asks_for_fix_run(int argc, char** argv);

// The process entry: keeps failed console writes quiet (status 101), calls
// run, and turns an error message into "brevant: {}" and status 2.
int main_entry(int argc, char** argv);

}  // namespace brevant::cli
