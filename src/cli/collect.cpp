// Turning the command line's paths into the run's sorted, de-duplicated file list.
#include "cli/collect.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "support/canonical.h"
#include "support/path_order.h"
#include "support/utf8.h"
#include "support/walk.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

bool is_regular_followed(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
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

void dedup_paths(std::vector<fs::path>& paths) {
  // Equal spellings of components are equal paths.
  std::unordered_set<std::string> seen;
  seen.reserve(paths.size());
  std::vector<fs::path> kept;
  kept.reserve(paths.size());
  for (auto& p : paths) {
    std::error_code ec;
    fs::path key = support::canonical(p, ec);
    if (ec) key = p;
    if (seen.insert(support::component_spelling(key.native())).second) kept.push_back(std::move(p));
  }
  paths = std::move(kept);
}

Result<std::vector<fs::path>> collect_files(const std::vector<fs::path>& paths) {
  std::vector<fs::path> files;
  for (const auto& path : paths) {
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (fs::is_regular_file(status)) {
      if (!is_python_file(path)) return fail(fmt::format("not a Python file: {}", support::display_path(path)));
      files.push_back(path);
    } else if (fs::is_directory(status)) {
      auto entries = support::walk_file_entries(path, is_python_name);
      if (!entries) return fail(fmt::format("could not walk {}: {}", support::display_path(path), entries.error()));
      for (auto& entry : *entries) {
        // A link or an entry of unknown type is followed to see what it is.
        if (entry.regular) {
          support::remember_canonical(entry.path, std::move(entry.canonical));
          files.push_back(std::move(entry.path));
        } else if (is_regular_followed(entry.path)) {
          files.push_back(std::move(entry.path));
        }
      }
    } else {
      return fail(fmt::format("path does not exist: {}", support::display_path(path)));
    }
  }
  support::stable_sort_paths(files);
  dedup_paths(files);
  return files;
}

}  // namespace brevant::cli
