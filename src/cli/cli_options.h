// The command line.
#pragma once
#include <filesystem>
#include <vector>

#include "cli/output_format.h"

namespace brevant::cli {

struct Cli {
  std::vector<std::filesystem::path> paths;  // "." when none is given
  bool private_only = false;
  bool respect_reexports = false;
  bool fix = false;
  bool diff = false;
  OutputFormat output_format = OutputFormat::Full;
  bool show_settings = false;
};

}  // namespace brevant::cli
