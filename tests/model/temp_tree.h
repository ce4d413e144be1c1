// A temporary directory tree of real files for the resolver and bindings
// tests (the resolver probes the file system) that remembers which files are
// checked; and a guard that sets or unsets PYTHONPATH for one test and restores it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/path_order.h"
#include "testing/temp_tree.h"

namespace brevant::model::testing {

class TempTree : public brevant::testing::TempTree {
 public:
  // Writes the file (directories created) and, unless told otherwise, adds it to the checked set.
  std::filesystem::path write(std::string_view relative, std::string_view text = "", bool checked = true) {
    std::filesystem::path path = brevant::testing::TempTree::write(relative, text);
    if (checked) checked_.insert(path);
    return path;
  }

  const support::PathSet& checked() const { return checked_; }

  // The path relative to the root, for compact expectations; "-" for none.
  std::string relative(const std::optional<std::filesystem::path>& path) const {
    if (!path) return "-";
    return path->lexically_relative(root()).generic_string();
  }

 private:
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
