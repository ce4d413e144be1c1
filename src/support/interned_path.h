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

// A stored path, and whether it is plainly written (see plainly_written).
struct StoredPath {
  std::filesystem::path path;
  bool plain = true;
};

// The stored path with this exact spelling, stored on first use and kept
// until the process ends. Safe to call from any thread.
const StoredPath& intern_path(const std::filesystem::path& path);

// The stored path that stands for every spelling of the same components (see
// component_spelling): the path itself when it is plainly written. Two paths
// equal component by component have the same one.
inline const StoredPath& component_stored_path(const StoredPath& stored) {
  if (stored.plain) return stored;
  return intern_path(component_spelling(stored.path.native()));
}

// A path as the run's one stored copy of its spelling. Reads as the path it
// holds; equality and order are the path's own (component by component), and
// two copies of one spelling compare without reading it.
class InternedPath {
 public:
  InternedPath() : stored_(&intern_path({})) {}
  InternedPath(const std::filesystem::path& path) : stored_(&intern_path(path)) {}      // NOLINT: implicit
  InternedPath(const std::string& path) : InternedPath(std::filesystem::path(path)) {}  // NOLINT: implicit
  InternedPath(const char* path) : InternedPath(std::filesystem::path(path)) {}         // NOLINT: implicit

  const std::filesystem::path& get() const { return stored_->path; }
  operator const std::filesystem::path&() const { return stored_->path; }  // NOLINT: implicit
  const std::string& native() const { return stored_->path.native(); }
  std::string string() const { return stored_->path.string(); }
  bool empty() const { return stored_->path.empty(); }

  friend bool operator==(const InternedPath& a, const InternedPath& b) {
    return a.stored_ == b.stored_ || a.get() == b.get();
  }
  friend bool operator==(const InternedPath& a, const std::filesystem::path& b) { return a.get() == b; }
  const StoredPath& stored() const { return *stored_; }

 private:
  const StoredPath* stored_;
};

// Component by component, as compare_paths orders paths.
inline std::strong_ordering compare_paths(const InternedPath& a, const InternedPath& b) {
  if (&a.stored() == &b.stored()) return std::strong_ordering::equal;
  if (a.stored().plain && b.stored().plain) return compare_plain_paths(a.native(), b.native());
  return compare_paths(a.get(), b.get());
}

}  // namespace brevant::support
