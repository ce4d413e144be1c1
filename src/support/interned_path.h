// Paths stored once for the whole run: records that name the same file by the
// hundred thousand (places left alone, removed defaults) share one stored
// path and copy a pointer.
#pragma once
#include <compare>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/path_order.h"

namespace brevant::support {

// The stored path with this exact spelling, stored on first use and kept
// until the process ends. Safe to call from any thread.
const std::filesystem::path& intern_path(const std::filesystem::path& path);

// A path as the run's one stored copy of its spelling. Reads as the path it
// holds; equality and order are the path's own (component by component), and
// two copies of one spelling compare without reading it.
class InternedPath {
 public:
  InternedPath() : path_(&intern_path({})) {}
  InternedPath(const std::filesystem::path& path) : path_(&intern_path(path)) {}  // NOLINT: implicit
  InternedPath(const std::string& path) : InternedPath(std::filesystem::path(path)) {}  // NOLINT: implicit
  InternedPath(const char* path) : InternedPath(std::filesystem::path(path)) {}  // NOLINT: implicit

  const std::filesystem::path& get() const { return *path_; }
  operator const std::filesystem::path&() const { return *path_; }  // NOLINT: implicit
  const std::string& native() const { return path_->native(); }
  std::string string() const { return path_->string(); }
  bool empty() const { return path_->empty(); }

  friend bool operator==(const InternedPath& a, const InternedPath& b) {
    return a.path_ == b.path_ || *a.path_ == *b.path_;
  }
  friend bool operator==(const InternedPath& a, const std::filesystem::path& b) { return *a.path_ == b; }
  // Component by component, as compare_paths orders paths.
  friend std::strong_ordering compare_paths(const InternedPath& a, const InternedPath& b) {
    if (a.path_ == b.path_) return std::strong_ordering::equal;
    return compare_paths(*a.path_, *b.path_);
  }

 private:
  const std::filesystem::path* path_;
};

}  // namespace brevant::support
