// The typed [tool.brevant] table and the settings types it yields.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/glob.h"
#include "support/result.h"

namespace brevant::settings {

enum class Enforcement : uint8_t { All = 0, Private = 1, None = 2 };

// The classes whose subclasses' fields are checked like dataclass fields.
struct FieldBaseClasses {
  std::vector<std::string> names;         // as configured, in order, duplicates kept
  std::set<std::string> last_components;  // the part after the last "."
};

// "pydantic.BaseModel", the default field base class.
std::vector<std::string> default_field_base_classes();

// The part of a dotted name after its last "."; the whole name when it has none.
std::string last_name_component(std::string_view name);

// Builds `last_components` from the names.
FieldBaseClasses make_field_base_classes(std::vector<std::string> names);

// "all", "private" or "none".
std::string_view enforcement_name(Enforcement mode);

// The typed content of one [tool.brevant] table (read by read_config in cli/config_read.h).
struct Config {
  bool private_only = false;
  bool respect_reexports = false;
  std::map<std::string, Enforcement> per_file_enforcement;  // ascending byte order of the patterns
  std::vector<std::string> field_base_classes = default_field_base_classes();
};

// One compiled entry of per-file-enforcement.
struct EnforcementPattern {
  support::Glob matcher;
  std::string text;          // the key without its leading "!"
  uint64_t specificity = 0;  // characters of `text` other than * ? [ ] { }
  bool negated = false;
  Enforcement mode = Enforcement::All;
};

// Fails with "per-file enforcement pattern must not be empty" or
// "invalid per-file enforcement pattern `{}`: {}".
Result<EnforcementPattern> compile_enforcement_pattern(std::string_view key, Enforcement mode);

}  // namespace brevant::settings
