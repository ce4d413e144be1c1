// Path and name helpers of the environment code.
#include "environment/path_helpers.h"

#include <system_error>

#include "support/json_io.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& part : path) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

}  // namespace

std::optional<fs::path> package_init_file(const fs::path& directory) {
  fs::path py = directory / "__init__.py";
  if (is_regular(py)) return py;
  fs::path pyi = directory / "__init__.pyi";
  if (is_regular(pyi)) return pyi;
  return std::nullopt;
}

std::vector<std::string> split_nonempty(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> split_search_path_variable(std::string_view value) {
#ifdef _WIN32
  // Windows: ";" separates entries outside double quotes; quotes are dropped.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
#else
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) {
      out.emplace_back(value.substr(start));
      return out;
    }
    out.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
#endif
}

bool path_is_within(const fs::path& path, const fs::path& base) {
  auto inner = components(path);
  auto outer = components(base);
  if (outer.size() > inner.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

bool is_private_name(std::string_view name) {
  if (!name.starts_with('_')) return false;
  return !(name.starts_with("__") && name.ends_with("__"));
}

std::string file_name_text(const fs::path& path) {
  for (auto it = path.end(); it != path.begin();) {
    --it;
    if (!it->empty()) {
      // The root directory itself has no name.
      if (*it == path.root_path() || *it == path.root_directory()) return {};
      return support::utf8_lossy(it->native());
    }
  }
  return {};
}

}  // namespace brevant::environment
