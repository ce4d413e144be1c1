// A definition in a checked module: the module file and the qualified name
// of the definition inside it.
#pragma once
#include <compare>
#include <filesystem>
#include <string>

#include "support/path_order.h"

namespace brevant::model {

struct DefinitionRef {
  std::filesystem::path path;  // the checked module file
  std::string qualname;        // "Outer.Inner", "make.<locals>.Local"

  // Paths written alike are equal without walking their components: the
  // index compares refs of one module with each other all the time.
  bool operator==(const DefinitionRef& other) const {
    return qualname == other.qualname &&
           (path.native() == other.path.native() || support::compare_paths(path, other.path) == 0);
  }
  // By path component by component, then by qualified name.
  std::strong_ordering operator<=>(const DefinitionRef& other) const {
    if (path.native() != other.path.native()) {
      if (auto by_path = support::compare_paths(path, other.path); by_path != 0) return by_path;
    }
    return qualname <=> other.qualname;
  }
};

}  // namespace brevant::model
