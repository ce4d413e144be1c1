// A temporary directory of real files, unique to the test that makes it and
// removed with everything in it when released.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace brevant::testing {

class TempTree {
 public:
  TempTree() {
    std::random_device seed;
    root_ = std::filesystem::temp_directory_path() / fmt::format("brevant-test-{}-{:x}", ::getpid(), seed());
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  ~TempTree() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Tests take permissions away to see errors: give them back so that everything can go.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return root_ / relative; }

  // Writes the file as bytes, creating its directories.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view text = "") const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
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

}  // namespace brevant::testing
