// Turning the command line's paths into the run's sorted, de-duplicated file list.
#include "cli/collect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "support/canonical.h"
#include "support/path_order.h"
#include "support/source_text.h"
#include "support/utf8.h"
#include "support/walk.h"
#include "support/worker_pool.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

bool is_regular_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Why a named path is neither a file nor a directory to check: it is not
// there (a dangling link included), it is something else (a FIFO, a device),
// or it cannot be looked at.
std::string unusable_path_message(const fs::path& path) {
  struct stat status {};
  const std::string shown = support::display_path(path);
  if (::stat(path.c_str(), &status) == 0) return fmt::format("not a regular file: {}", shown);
  const int error_number = errno;
  if (error_number == ENOENT || error_number == ENOTDIR) return fmt::format("path does not exist: {}", shown);
  if (error_number == EACCES) return fmt::format("permission denied: {}", shown);
  return fmt::format("could not inspect {}: {}", shown, support::os_error_text(error_number));
}

}  // namespace

bool is_python_name(std::string_view name) {
  if (name == "." || name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext == "py" || ext == "pyi";
}

bool is_python_file(const fs::path& path) {
  std::string_view text = path.native();
  // The final name; a path ending in a separator, "." or ".." has none.
  if (text.empty() || text.ends_with('/')) return false;
  size_t slash = text.rfind('/');
  return is_python_name(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

namespace {

// The key two entries naming the same file share: the canonical path's
// component spelling, or the path's own when it cannot be made canonical.
std::string dedup_key(const fs::path& path) {
  std::error_code ec;
  std::string key = support::canonical_string(path, ec);
  if (ec) key = path.native();
  return support::component_spelling(key);
}

}  // namespace

void dedup_paths(std::vector<fs::path>& paths, std::vector<std::string> keys) {
  // Equal spellings of components are equal paths.
  keys.resize(paths.size());
  std::unordered_set<std::string_view> seen;
  seen.reserve(paths.size());
  size_t kept = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (keys[i].empty()) keys[i] = dedup_key(paths[i]);
    if (!seen.insert(keys[i]).second) continue;
    if (kept != i) paths[kept] = std::move(paths[i]);
    ++kept;
  }
  paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(kept), paths.end());
}

Result<std::vector<fs::path>> collect_files(const std::vector<fs::path>& paths) {
  std::vector<fs::path> files;
  // Beside each file, its dedup key when the walk knows it already (a regular
  // file's canonical path is plainly written, so it is its own spelling).
  std::vector<std::string> keys;
  // Every directory is walked at once; the arguments are then taken in
  // order, so the first failure is the one a walk of one after the other meets.
  std::vector<fs::file_status> statuses(paths.size());
  std::vector<size_t> directories;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    statuses[i] = fs::status(paths[i], ec);
    if (fs::is_directory(statuses[i])) directories.push_back(i);
  }
  std::vector<Result<std::vector<support::WalkedFile>>> walks = support::parallel_map_index(
      directories.size(), [&](size_t d) { return support::walk_file_entries(paths[directories[d]], is_python_name); });
  size_t next_walk = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const fs::path& path = paths[i];
    const fs::file_status status = statuses[i];
    if (fs::is_regular_file(status)) {
      if (!is_python_file(path)) return fail(fmt::format("not a Python file: {}", support::display_path(path)));
      files.push_back(path);
      keys.emplace_back();
    } else if (fs::is_directory(status)) {
      auto& entries = walks[next_walk++];
      if (!entries) return fail(fmt::format("could not walk {}: {}", support::display_path(path), entries.error()));
      files.reserve(files.size() + entries->size());
      keys.reserve(keys.size() + entries->size());
      for (auto& entry : *entries) {
        // A link or an entry of unknown type is followed to see what it is.
        if (entry.regular) {
          keys.push_back(entry.canonical);
          support::remember_canonical(entry.path, std::move(entry.canonical));
          files.push_back(std::move(entry.path));
        } else if (is_regular_followed(entry.path)) {
          files.push_back(std::move(entry.path));
          keys.emplace_back();
        }
      }
    } else {
      return fail(unusable_path_message(path));
    }
  }
  // Sorted, each entry beside its key.
  const std::vector<uint32_t> order = support::stable_path_order(files);
  std::vector<fs::path> sorted;
  std::vector<std::string> sorted_keys;
  sorted.reserve(order.size());
  sorted_keys.reserve(order.size());
  for (uint32_t i : order) {
    sorted.push_back(std::move(files[i]));
    sorted_keys.push_back(std::move(keys[i]));
  }
  dedup_paths(sorted, std::move(sorted_keys));
  return sorted;
}

}  // namespace brevant::cli
