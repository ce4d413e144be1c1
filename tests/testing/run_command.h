// Running other programs from tests: a shell command's output, and a Python
// program run with the system's interpreter, to compare before and after a change.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace brevant::testing {

// Debian's interpreter: the oldest Python a rewritten file must still run under.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// Runs a shell command and returns its standard output.
inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Runs main.py of a tree with the system's Python and returns what it printed, errors included.
inline std::string run_python(const std::filesystem::path& root) {
  return run_command(fmt::format("cd '{}' && {} -B main.py 2>&1", root.string(), kSystemPython));
}

}  // namespace brevant::testing
