// Locating CPython 3.13, the oracle of the syntax-layer tests.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace brevant::python::testing {

// The interpreter to compare with, or "" when none is installed.
inline std::string python313() {
  if (const char* env = std::getenv("BREVANT_PYTHON313")) return env;
  for (const char* p : {"/root/.pyenv/versions/3.13.0/bin/python", "/usr/bin/python3.13", "/usr/local/bin/python3.13"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "";
}

// Runs a shell command and returns its standard output.
inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

}  // namespace brevant::python::testing
