// A temporary directory tree of real files for the resolver and bindings
// tests (the resolver probes the file system), removed when released; and a
// guard that sets or unsets PYTHONPATH for one test and restores it.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/path_order.h"

namespace brevant::model::testing {

class TempTree {
 public:
  TempTree() {
    std::random_device seed;
    root_ = std::filesystem::temp_directory_path() / fmt::format("brevant-model-{}-{:x}", ::getpid(), seed());
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  // Writes the file (directories created) and, unless told otherwise, adds it to the checked set.
  std::filesystem::path write(std::string_view relative, std::string_view text = "", bool checked = true) {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (checked) checked_.insert(path);
    return path;
  }
  void mkdir(std::string_view relative) const { std::filesystem::create_directories(root_ / relative); }

  const support::PathSet& checked() const { return checked_; }

  // The path relative to the root, for compact expectations; "-" for none.
  std::string relative(const std::optional<std::filesystem::path>& path) const {
    if (!path) return "-";
    return path->lexically_relative(root_).generic_string();
  }

 private:
  std::filesystem::path root_;
  support::PathSet checked_;
};

class PythonPathGuard {
 public:
  explicit PythonPathGuard(std::optional<std::string> value) {
    if (const char* old = std::getenv("PYTHONPATH")) saved_ = old;
    set(value);
  }
  ~PythonPathGuard() { set(saved_); }
  PythonPathGuard(const PythonPathGuard&) = delete;
  PythonPathGuard& operator=(const PythonPathGuard&) = delete;

  static void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("PYTHONPATH", value->c_str(), 1);
    } else {
      ::unsetenv("PYTHONPATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace brevant::model::testing
