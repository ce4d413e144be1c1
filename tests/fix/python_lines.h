// Runs a Python script over lines written to a temporary file (its path is the
// script's sys.argv[1]) with Debian's interpreter, for the tests that compare
// our answers with Python's own.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "testing/run_command.h"
#include "testing/temp_tree.h"

namespace brevant::fix::testing {

using brevant::testing::kSystemPython;

// What the script printed; none (with a test failure) when it could not run.
inline std::optional<std::string> run_python_over_lines(const std::string& script,
                                                        const std::vector<std::string>& lines) {
  const brevant::testing::TempTree dir;
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  const std::filesystem::path file = dir.write("lines.txt", text);
  auto run = support::run_capture({.program = kSystemPython,
                                   .args = {"-c", script, file.string()},
                                   .out = support::Stream::Pipe,
                                   .err = support::Stream::Pipe},
                                  std::chrono::seconds(30));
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
