// The typed [tool.brevant] table and the settings types it yields.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace brevant::cli {

enum class Enforcement : uint8_t { All = 0, Private = 1, None = 2 };

// The classes whose subclasses' fields are checked like dataclass fields.
struct FieldBaseClasses {
  std::vector<std::string> names;         // as configured, in order, duplicates kept
  std::set<std::string> last_components;  // the part after the last "."
};

}  // namespace brevant::cli
