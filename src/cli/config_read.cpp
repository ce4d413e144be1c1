// Turning the TOML value tree of [tool.brevant] into a Config, with our own error texts.
#include "cli/config_read.h"

#include <algorithm>
#include <array>
#include <optional>
#include <sstream>

#include <fmt/format.h>

namespace brevant::cli {
namespace {

// A failure: the reason line and, when it lies inside a key's value, the key path.
struct ReadError {
  // One line without its line break: render adds that, so a text that already ends in one has to
  // lose it first.
  std::string reason;
  // Empty when the failure belongs to the whole value or comes from the array form, which has no
  // keys; render then prints the reason line alone.
  std::string key_path;
};

// The result type inside this file, where reason and key path are still apart; read_config joins
// them into the one text a Result carries.
template <class T>
using Read = std::expected<T, ReadError>;

std::unexpected<ReadError> error(std::string reason, std::string key_path = {}) {
  return std::unexpected(ReadError{std::move(reason), std::move(key_path)});
}

std::string render(const ReadError& e) {
  std::string out = e.reason + "\n";
  if (!e.key_path.empty()) out += fmt::format("in `{}`\n", e.key_path);
  return out;
}

// Rust's float display: shortest round-trip digits, never an exponent, ".0" when integral.
std::string float_text(double v) {
  // NaN is the one value that differs from itself. These three cases must leave before the last
  // step, which would turn "inf" into "inf.0" because it has no point.
  if (v != v) return "NaN";
  if (v == std::numeric_limits<double>::infinity()) return "inf";
  if (v == -std::numeric_limits<double>::infinity()) return "-inf";
  std::string s = fmt::format("{}", v);
  // fmt switches to an exponent for very large and very small values, so 1e16 arrives as "1e+16".
  // The block below spells such a number out from its digits and its exponent.
  size_t e = s.find('e');
  if (e != std::string::npos) {
    bool negative = s[0] == '-';
    std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    int exponent = std::stoi(s.substr(e + 1));
    size_t dot = mantissa.find('.');
    std::string digits = mantissa;
    int int_len = static_cast<int>(dot == std::string::npos ? mantissa.size() : dot);
    if (dot != std::string::npos) digits.erase(dot, 1);
    // Where the decimal point falls, counted from the start of `digits`. For "1.5e-07" the digits
    // are "15", int_len is 1 and the exponent -7, so point is -6: six zeros follow "0." and the
    // result is 0.00000015.
    int point = int_len + exponent;
    if (point <= 0) {
      s = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      // For "1e+16" point is 17 with one digit, so 16 zeros are appended; the ".0" comes from the
      // last step.
      s = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
      s = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    if (negative) s = "-" + s;
  }
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Used for dates and times, which toml++ writes through its stream operators.
template <class T>
std::string toml_text(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The views and pointers refer into `table`, so the entries are good only while the table lives
// unchanged. The sort is what fixes which of several errors is met first.
std::vector<std::pair<std::string_view, const toml::node*>> sorted_entries(const toml::table& table) {
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [key, node] : table) entries.emplace_back(key.str(), &node);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

// Two spellings per field, side by side, so index / 2 is the field number: "respect_reexports" at
// index 3 is field 1. The pairs must keep the order of kFieldNames and of the cases in read_field.
// The unknown-field message lists them in this order too.
constexpr std::array<std::string_view, 8> kKeys = {
    "private-only",         "private_only",         "respect-reexports",  "respect_reexports",
    "per-file-enforcement", "per_file_enforcement", "field-base-classes", "field_base_classes",
};

// Accepts a TOML boolean and nothing that merely looks like one: the string "true" and the integer
// 1 are both errors.
Read<bool> read_bool(const toml::node& v, std::string_view path) {
  if (auto b = v.as_boolean()) return b->get();
  return error(fmt::format("invalid type: {}, expected a boolean", describe_value(v)), std::string(path));
}

Read<std::map<std::string, settings::Enforcement>> read_patterns(const toml::node& v, std::string_view path) {
  const toml::table* table = v.as_table();
  if (!table) return error(fmt::format("invalid type: {}, expected a map", describe_value(v)), std::string(path));
  std::map<std::string, settings::Enforcement> out;
  for (const auto& [key, node] : sorted_entries(*table)) {
    auto mode = read_enforcement(*node);
    if (!mode) {
      std::string reason = mode.error();
      // read_enforcement ends its text with a line break and render adds another, which would
      // leave an empty line before the "in" line.
      if (reason.ends_with('\n')) reason.pop_back();
      // In the array form there is no outer key, so the pattern's own key is left out as well
      // rather than shown as a path starting with a dot.
      return error(std::move(reason), path.empty() ? std::string() : fmt::format("{}.{}", path, key));
    }
    out.emplace(std::string(key), *mode);
  }
  return out;
}

// Keeps order and duplicates; an empty array gives an empty list. A wrong element is reported
// under the key of the whole array, without its position.
Read<std::vector<std::string>> read_names(const toml::node& v, std::string_view path) {
  const toml::array* array = v.as_array();
  if (!array) return error(fmt::format("invalid type: {}, expected a sequence", describe_value(v)), std::string(path));
  std::vector<std::string> out;
  for (const auto& element : *array) {
    auto s = element.as_string();
    if (!s)
      return error(fmt::format("invalid type: {}, expected a string", describe_value(element)), std::string(path));
    out.push_back(s->get());
  }
  return out;
}

// Reads field `index` into `config`; an empty path leaves the error without a key line.
Read<void> read_field(settings::Config& config, size_t index, const toml::node& v, std::string_view path) {
  // The numbers are those of kFieldNames; the default case stands for field 3, so callers must
  // pass 0 to 3.
  switch (index) {
    case 0: {
      auto b = read_bool(v, path);
      if (!b) return std::unexpected(b.error());
      config.private_only = *b;
      return {};
    }
    case 1: {
      auto b = read_bool(v, path);
      if (!b) return std::unexpected(b.error());
      config.respect_reexports = *b;
      return {};
    }
    case 2: {
      auto p = read_patterns(v, path);
      if (!p) return std::unexpected(p.error());
      config.per_file_enforcement = std::move(*p);
      return {};
    }
    default: {
      auto n = read_names(v, path);
      if (!n) return std::unexpected(n.error());
      config.field_base_classes = std::move(*n);
      return {};
    }
  }
}

constexpr std::array<std::string_view, 4> kFieldNames = {"private_only", "respect_reexports", "per_file_enforcement",
                                                         "field_base_classes"};

// Takes the table form or the array form. Fields that are not given keep the values a fresh Config
// starts with.
Read<settings::Config> read_config_value(const toml::node& value) {
  settings::Config config;
  if (const toml::table* table = value.as_table()) {
    // Marks fields, not spellings: with both `private-only` and `private_only` in the table, the
    // second one read hits the mark of field 0 and is reported as a duplicate under its underscore
    // name.
    std::array<bool, 4> filled{};
    for (const auto& [key, node] : sorted_entries(*table)) {
      auto it = std::find(kKeys.begin(), kKeys.end(), key);
      if (it == kKeys.end()) {
        std::string expected;
        for (auto k : kKeys) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", k);
        return error(fmt::format("unknown field `{}`, expected one of {}", key, expected));
      }
      size_t field = static_cast<size_t>(it - kKeys.begin()) / 2;
      if (filled[field]) return error(fmt::format("duplicate field `{}`", kFieldNames[field]));
      filled[field] = true;
      // The key is passed as the user spelled it, so the "in" line shows what stands in the file.
      if (auto r = read_field(config, field, *node, key); !r) return std::unexpected(r.error());
    }
    return config;
  }
  // Element i is field i, as in kFieldNames. A shorter array leaves the remaining fields at their
  // defaults.
  if (const toml::array* array = value.as_array()) {
    size_t count = std::min<size_t>(array->size(), 4);
    for (size_t i = 0; i < count; ++i) {
      if (auto r = read_field(config, i, *array->get(i), {}); !r) return std::unexpected(r.error());
    }
    // Checked after the first four elements are read, so with five elements of which the first has
    // a wrong type, the type error is reported and not the length.
    if (array->size() > 4)
      return error(fmt::format("invalid length {}, expected fewer elements in array", array->size()));
    return config;
  }
  return error(fmt::format("invalid type: {}, expected struct Config", describe_value(value)));
}

// The match is exact, so "All" is not a mode.
std::optional<settings::Enforcement> variant(std::string_view name) {
  if (name == "all") return settings::Enforcement::All;
  if (name == "private") return settings::Enforcement::Private;
  if (name == "none") return settings::Enforcement::None;
  return std::nullopt;
}

// Ends with its own line break, as the other errors of read_enforcement do.
std::string unknown_variant(std::string_view name) {
  return fmt::format("unknown variant `{}`, expected one of `all`, `private`, `none`\n", name);
}

std::string_view kind_name(const toml::node& v) {
  switch (v.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::table: return "table";
    case toml::node_type::array: return "array";
    // Date, time and date-time share this one word.
    default: return "datetime";
  }
}

}  // namespace

// Dates and times are shown as quoted strings, and a table falls through to "map".
std::string describe_value(const toml::node& v) {
  switch (v.type()) {
    case toml::node_type::boolean: return fmt::format("boolean `{}`", v.as_boolean()->get());
    case toml::node_type::integer: return fmt::format("integer `{}`", v.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", float_text(v.as_floating_point()->get()));
    case toml::node_type::string: return fmt::format("string \"{}\"", v.as_string()->get());
    case toml::node_type::date: return fmt::format("string \"{}\"", toml_text(v.as_date()->get()));
    case toml::node_type::time: return fmt::format("string \"{}\"", toml_text(v.as_time()->get()));
    case toml::node_type::date_time: return fmt::format("string \"{}\"", toml_text(v.as_date_time()->get()));
    case toml::node_type::array: return "sequence";
    default: return "map";
  }
}

// A mode is written as a string, "private", or as a table with one entry whose key is the mode and
// whose value is an empty table or array, { private = {} }. Each error ends with a line break, on
// which read_patterns relies.
Result<settings::Enforcement> read_enforcement(const toml::node& value) {
  if (auto s = value.as_string()) {
    if (auto mode = variant(s->get())) return *mode;
    return fail(unknown_variant(s->get()));
  }
  if (const toml::table* table = value.as_table()) {
    if (table->empty()) return fail("wanted exactly 1 element, found 0 elements\n");
    if (table->size() > 1) return fail("wanted exactly 1 element, more than 1 element\n");
    // The table has exactly one entry here and each way through the body returns, so the final
    // error below is left for values that are neither string nor table.
    for (const auto& [key, inner] : *table) {
      auto mode = variant(key.str());
      // The name is checked before its value: { foo = 1 } is an unknown variant, while { all = 1 }
      // gives "expected table, found integer".
      if (!mode) return fail(unknown_variant(key.str()));
      if (const toml::table* t = inner.as_table()) {
        if (!t->empty()) return fail("expected empty table\n");
        return *mode;
      }
      if (const toml::array* a = inner.as_array()) {
        if (!a->empty()) return fail("expected empty array\n");
        return *mode;
      }
      return fail(fmt::format("expected table, found {}\n", kind_name(inner)));
    }
  }
  return fail(
      fmt::format("invalid type: {}, expected a string, one of `all`, `private`, `none`\n", describe_value(value)));
}

// Joins reason and key path into the finished text, which already ends with a line break.
Result<settings::Config> read_config(const toml::node& value) {
  auto config = read_config_value(value);
  if (!config) return fail(render(config.error()));
  return std::move(*config);
}

}  // namespace brevant::cli
