// A temporary directory tree for the environment tests, removed when released.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include <fmt/format.h>

namespace brevant::environment::testing {

// Creates a directory of its own under the system temp path, fills it through write and mkdir, and
// deletes it with its contents on destruction, so returned paths are good only during the object's
// lifetime.
class TempTree {
 public:
  TempTree() {
    std::random_device seed;
    root_ = std::filesystem::temp_directory_path() / fmt::format("brevant-env-{}-{:x}", ::getpid(), seed());
    std::filesystem::create_directories(root_);
    // Must follow the creation, since canonical fails on a missing path; it resolves symlinks in
    // the temp path.
    root_ = std::filesystem::canonical(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    // Restores owner access to the root, which remove_all needs; the error codes keep filesystem
    // failures from throwing here.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it closes before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path mkdir(const std::filesystem::path& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return root_ / relative;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace brevant::environment::testing
