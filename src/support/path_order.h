// Ordering paths component by component, as files and diagnostics are listed.
#pragma once
#include <compare>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

namespace brevant::support {

// Components are the parts between separators; repeated separators, inner "." parts and a
// trailing separator are ignored, a leading "." counts. Kinds order as root, ".", "..", name;
// names compare byte by byte; a list that begins another comes first.
std::strong_ordering compare_paths(std::string_view a, std::string_view b);

// The same order found by walking the components of any spelling; compare_paths
// takes a shortcut for plainly written paths and answers exactly as this does.
std::strong_ordering compare_path_components(std::string_view a, std::string_view b);

inline std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_paths(std::string_view(a.native()), std::string_view(b.native()));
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
