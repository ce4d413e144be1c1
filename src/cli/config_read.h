// Reading the [tool.brevant] value of a parsed pyproject.toml into a Config.
//
// The error texts are those users know from serde-based tools: a reason line, then, for a
// failure inside a key's value, "in `{key path}`"; each line ends with a line break. Keys are
// read in ascending byte order, so which of two problems is reported is deterministic.
#pragma once
#include <toml++/toml.h>

#include "settings/config.h"
#include "support/result.h"

namespace brevant::cli {

// The value under tool -> brevant (a table, or the array form of the four fields in order).
Result<settings::Config> read_config(const toml::node& value);

// One value of the per-file-enforcement table; the error is the reason line alone.
Result<settings::Enforcement> read_enforcement(const toml::node& value);

// How a value shows in "invalid type" errors: "boolean `true`", "string \"x\"", "map", ...
std::string describe_value(const toml::node& value);

}  // namespace brevant::cli
