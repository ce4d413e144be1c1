// JSON text in and out for protocol messages: the compact writer (no white space, members of
// every object in ascending byte order of their names, as nlohmann's `json` keeps them) and
// a reader of exactly one value with a bounded nesting depth.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace brevant::support {

using Json = nlohmann::json;

// Objects and arrays nested deeper than this are refused by read_json.
inline constexpr int kMaxJsonDepth = 128;

// Compact text; invalid UTF-8 in strings comes out as U+FFFD.
std::string write_json(const Json& value);

// Exactly one value; only space, tab, LF and CR may follow it. Fails on anything else,
// on invalid UTF-8 inside strings and on nesting deeper than kMaxJsonDepth.
Result<Json> read_json(std::string_view text);

// The value as a signed 64-bit integer when it is one: a number written without fraction
// or exponent that fits; nothing for floats, larger numbers and every other kind.
std::optional<int64_t> json_int64(const Json& value);

// The member of an object, nullptr when the value is not an object or has no such member.
const Json* json_member(const Json& value, std::string_view name);

// Text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid
// subpart, as Unicode recommends and Rust's lossy decoding does).
std::string utf8_lossy(std::string_view bytes);

}  // namespace brevant::support
