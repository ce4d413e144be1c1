// The command line.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/output_format.h"

namespace brevant::cli {

struct Cli {
  std::vector<std::filesystem::path> paths;  // "." when none is given
  bool private_only = false;
  bool respect_reexports = false;
  bool fix = false;
  bool diff = false;
  report::OutputFormat output_format = report::OutputFormat::Full;
  bool show_settings = false;
};

// The end of the process inside command-line parsing: --help, --version (status
// 0, text on standard output) or a usage error (status 2, text on standard
// error). The caller prints the texts.
struct CliExit {
  uint8_t status = 0;
  std::string out;
  std::string err;
};

// The value parser of --output-format: the exact, case-sensitive names full,
// concise, json and github.
std::optional<report::OutputFormat> parse_output_format(std::string_view value);

// Parses the command line; args[0] is the program name.
std::expected<Cli, CliExit> parse_command_line(const std::vector<std::string>& args);

}  // namespace brevant::cli
