// A definition in a checked module: the module file and the qualified name
// of the definition inside it.
#pragma once
#include <compare>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/interned_path.h"
#include "support/path_order.h"

namespace brevant::model {

// Component-wise order of two module paths, as support::compare_paths gives
// it, but without walking the components they share: the index orders refs
// of hundreds of modules under one root all the time. Past the common
// prefix, when both next components are plain names that differ, those two
// names decide; anything else is left to compare_paths.
inline std::strong_ordering compare_module_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifndef _WIN32
  std::string_view x = a.native();
  std::string_view y = b.native();
  if (x == y) return std::strong_ordering::equal;
  const size_t differ = support::shared_prefix_length(x, y);
  size_t slash = differ == 0 ? std::string_view::npos : x.rfind('/', differ - 1);
  if (slash != std::string_view::npos) {
    size_t start = slash + 1;
    std::string_view cx = x.substr(start, x.find('/', start) - start);
    std::string_view cy = y.substr(start, y.find('/', start) - start);
    auto plain = [](std::string_view c) { return !c.empty() && c != "." && c != ".."; };
    if (plain(cx) && plain(cy) && cx != cy) return cx.compare(cy) < 0 ? std::strong_ordering::less
                                                                      : std::strong_ordering::greater;
  }
#endif
  return support::compare_paths(a, b);
}

struct DefinitionRef {
  support::InternedPath path;  // the checked module file
  std::string qualname;        // "Outer.Inner", "make.<locals>.Local"

  bool operator==(const DefinitionRef& other) const {
    return qualname == other.qualname && support::compare_paths(path, other.path) == 0;
  }
  // By path component by component, then by qualified name.
  std::strong_ordering operator<=>(const DefinitionRef& other) const {
    if (auto by_path = support::compare_paths(path, other.path); by_path != 0) return by_path;
    return qualname <=> other.qualname;
  }
};

}  // namespace brevant::model
