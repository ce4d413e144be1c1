// Runs a Python script over lines written to a temporary file (its path is the
// script's sys.argv[1]) with Debian's interpreter, for the tests that compare
// our answers with Python's own.
#pragma once
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"

namespace brevant::fix::testing {

inline constexpr const char* kSystemPython = "/usr/bin/python3";

// What the script printed; none (with a test failure) when it could not run.
inline std::optional<std::string> run_python_over_lines(const std::string& script,
                                                        const std::vector<std::string>& lines) {
  const auto file = std::filesystem::temp_directory_path() / ("brevant_python_lines_" + std::to_string(getpid()));
  {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
  }
  auto run = support::run_capture({.program = kSystemPython,
                                   .args = {"-c", script, file.string()},
                                   .out = support::Stream::Pipe,
                                   .err = support::Stream::Pipe},
                                  std::chrono::seconds(30));
  std::filesystem::remove(file);
  if (!run.has_value()) {
    ADD_FAILURE() << run.error();
    return std::nullopt;
  }
  if (!run->status.success()) {
    ADD_FAILURE() << run->err;
    return std::nullopt;
  }
  return run->out;
}

}  // namespace brevant::fix::testing
