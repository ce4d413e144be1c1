// Ordering paths component by component, as files and diagnostics are listed.
#pragma once
#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::support {

// Components are the parts between separators; repeated separators, inner "." parts and a
// trailing separator are ignored, a leading "." counts. Kinds order as root, ".", "..", name;
// names compare byte by byte; a list that begins another comes first.
std::strong_ordering compare_paths(std::string_view a, std::string_view b);

// The same order found by walking the components of any spelling; compare_paths
// takes a shortcut for plainly written paths and answers exactly as this does.
std::strong_ordering compare_path_components(std::string_view a, std::string_view b);

// Whether the path's components are exactly its separator-split parts (no
// doubled or trailing separator, no "." or ".." part).
bool plainly_written(std::string_view path);

// compare_paths for two plainly written paths.
std::strong_ordering compare_plain_paths(std::string_view a, std::string_view b);

// The indices of `paths` in the order of a stable sort by compare_paths,
// looking at each path's spelling once.
std::vector<uint32_t> stable_path_order(const std::vector<std::filesystem::path>& paths);

// One spelling of the path's components: two paths have the same one exactly
// when compare_paths finds them equal. A plainly written path is its own.
std::string component_spelling(std::string_view path);
// The same spelling without a copy for a plainly written path; `storage`
// holds the copy otherwise, and must outlive the view.
std::string_view component_spelling_view(std::string_view path, std::string& storage);

inline std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_paths(std::string_view(a.native()), std::string_view(b.native()));
}

// How many leading bytes two strings share; eight at a time, as paths under
// one root share long prefixes.
inline size_t shared_prefix_length(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// For ordered containers keyed by path.
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_paths(a, b) < 0;
  }
};

// Ordered sets and maps of paths compared component by component.
using PathSet = std::set<std::filesystem::path, PathLess>;
template <class Value>
using PathMap = std::map<std::filesystem::path, Value, PathLess>;

}  // namespace brevant::support
