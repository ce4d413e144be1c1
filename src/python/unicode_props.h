// Unicode services of the syntax layer: UTF-8 decoding, identifier and
// printable classes as CPython 3.13 defines them, character names for \N{...}.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/utf8.h"

namespace brevant::python::detail {

// Decodes one UTF-8 sequence at text[pos]; returns the code point and sets
// `size` to its length. Invalid sequences return nullopt (size = 1).
std::optional<char32_t> decode_utf8(std::string_view text, uint32_t pos, uint32_t& size);

// Appends the (generalized) UTF-8 form of a code point: surrogates are
// encoded as three bytes like any other code point below 0x10000 (WTF-8).
using support::append_utf8;

bool is_identifier_start(char32_t cp);     // XID_Start or "_"
bool is_identifier_continue(char32_t cp);  // XID_Continue
bool is_printable(char32_t cp);            // str.isprintable()

// The code point named `name` as "\N{name}" accepts it (case-insensitive,
// aliases included, CJK ideographs and Hangul syllables computed).
std::optional<char32_t> lookup_character_name(std::string_view name);

}  // namespace brevant::python::detail
