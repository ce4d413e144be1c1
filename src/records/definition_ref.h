// Shared by several subsystems; kept in the namespace of the one that first defined it.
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
