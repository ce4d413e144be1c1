// Field base classes, enforcement names and the compilation of per-file patterns.
#include "settings/config.h"

#include <fmt/format.h>

namespace brevant::settings {

std::vector<std::string> default_field_base_classes() { return {"pydantic.BaseModel"}; }

// "pydantic.BaseModel" gives "BaseModel"; a name ending in a dot gives an empty string.
std::string last_name_component(std::string_view name) {
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

FieldBaseClasses make_field_base_classes(std::vector<std::string> names) {
  FieldBaseClasses bases;
  // Runs before the move below, which takes the names away. "a.Base" and "b.Base" share the one
  // entry "Base".
  for (const auto& n : names) bases.last_components.insert(last_name_component(n));
  bases.names = std::move(names);
  return bases;
}

std::string_view enforcement_name(Enforcement mode) {
  switch (mode) {
    case Enforcement::All: return "all";
    case Enforcement::Private: return "private";
    case Enforcement::None: return "none";
  }
  // Reached only by a value outside the three enumerators.
  return "all";
}

Result<EnforcementPattern> compile_enforcement_pattern(std::string_view key, Enforcement mode) {
  // Only one "!" is taken off: "!!a" is negated with the text "!a".
  bool negated = key.starts_with('!');
  std::string_view rest = negated ? key.substr(1) : key;
  // Catches a lone "!" as well as an empty key.
  if (rest.empty()) return fail("per-file enforcement pattern must not be empty");
  auto glob = support::Glob::compile(rest);
  if (!glob) return fail(fmt::format("invalid per-file enforcement pattern `{}`: {}", rest, glob.error()));
  uint64_t specificity = 0;
  for (char32_t c : support::decode_code_points(rest)) {
    if (c != '*' && c != '?' && c != '[' && c != ']' && c != '{' && c != '}') ++specificity;
  }
  return EnforcementPattern{std::move(*glob), std::string(rest), specificity, negated, mode};
}

}  // namespace brevant::settings
