// Unicode data the tokenizer and the literal decoder need, generated from
// CPython 3.13's unicodedata by tools/gen_unicode_tables.py.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brevant::python::unicode_tables {

struct CodeRange {
  uint32_t first;
  uint32_t last;  // inclusive
};

extern const CodeRange kIdentifierStart[];  // XID_Start and "_"
extern const std::size_t kIdentifierStart_size;
extern const CodeRange kIdentifierContinue[];  // XID_Continue
extern const std::size_t kIdentifierContinue_size;
extern const CodeRange kPrintable[];  // str.isprintable()
extern const std::size_t kPrintable_size;
extern const CodeRange kCjkIdeographs[];  // named CJK UNIFIED IDEOGRAPH-XXXX
extern const std::size_t kCjkIdeographs_size;
// Lines "NAME;HEX\n" sorted by name: every stored character name and alias.
extern const char kNames[];
extern const std::size_t kNames_size;
// Codec names as Python normalizes them (see tools/gen_unicode_tables.py), sorted.
extern const char* const kCodecNames[];
extern const std::size_t kCodecNames_size;

}  // namespace brevant::python::unicode_tables
