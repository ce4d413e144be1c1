// Path and name helpers of the environment code.
#include "environment/path_helpers.h"

#include <vector>

#include "support/json_io.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

// Trailing separators disappear here: `/a/b/` iterates as `/`, `a`, `b` and an empty part, so it
// yields the same list as `/a/b`.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const auto& part : path) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

}  // namespace

bool path_is_within(const fs::path& path, const fs::path& base) {
  auto inner = components(path);
  auto outer = components(base);
  if (outer.size() > inner.size()) return false;
  // Whole components are compared, so `/a/bc` is not within `/a/b`. The test is lexical: `..` and
  // links stay unresolved, and an empty base contains every path.
  for (size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return true;
}

bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

std::string file_name_text(const fs::path& path) {
  // Walking backwards skips the empty part of `pkg/`, giving `pkg`.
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
