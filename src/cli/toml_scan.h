// A lexical pass over TOML text, ahead of the TOML reader: it finds how deep
// the document's keys nest (a table header or a dotted key of many parts, or
// values nested inside each other), so that a document too deep to read
// safely is refused before the reader, which builds and frees the tree
// recursively, runs out of stack; and it names the key at a place the reader
// reports a redefinition at, since the reader's own text for that can be
// garbled.
//
// The pass knows only as much TOML as that needs. Where the text is not TOML
// it gives up quietly (no depth error, no key): the reader then reports the
// syntax error in its own words.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::cli {

// Levels of keys and nested values a document may hold: a value's level is
// the number of keys from the document's root down to it, plus one for each
// array or inline table around it.
inline constexpr size_t kMaxTomlDepth = 512;

struct TomlPlace {
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based, in characters
};

// Where the first value or key deeper than `max_depth` levels starts, if any.
std::optional<TomlPlace> find_too_deep(std::string_view text, size_t max_depth = kMaxTomlDepth);

// The dotted path, from the document's root, of the key whose value starts at
// `place` (the whole key of its key/value pair), or of the part of a dotted
// key that starts at `place` (the key up to that part). Parts are joined with
// "." as written, quoted parts without their quotes.
std::optional<std::string> key_at(std::string_view text, TomlPlace place);

}  // namespace brevant::cli
