// Locating CPython 3.13, the oracle of the syntax-layer tests.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/run_command.h"

namespace brevant::python::testing {

// The interpreter to compare with, or "" when none is installed.
inline std::string python313() {
  if (const char* env = std::getenv("BREVANT_PYTHON313")) return env;
  for (const char* p :
       {"/root/.pyenv/versions/3.13.0/bin/python", "/usr/bin/python3.13", "/usr/local/bin/python3.13"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "";
}

using brevant::testing::run_command;

}  // namespace brevant::python::testing
