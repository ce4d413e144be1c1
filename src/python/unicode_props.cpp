// Lookups over the generated Unicode tables; see unicode_tables.cpp.
#include "python/unicode_props.h"

#include <algorithm>
#include <cstring>

#include "python/unicode_tables.h"

namespace brevant::python::detail {

namespace ut = unicode_tables;

std::optional<char32_t> decode_utf8(std::string_view text, uint32_t pos, uint32_t& size) {
  size = 1;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const uint32_t n = static_cast<uint32_t>(text.size());
  unsigned char b0 = s[pos];
  if (b0 < 0x80) return b0;
  uint32_t len;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (pos + len > n) return std::nullopt;
  for (uint32_t i = 1; i < len; ++i) {
    unsigned char b = s[pos + i];
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  size = len;
  return cp;
}

namespace {

bool in_ranges(const ut::CodeRange* ranges, std::size_t size, char32_t cp) {
  const ut::CodeRange* end = ranges + size;
  const ut::CodeRange* it =
      std::upper_bound(ranges, end, cp, [](char32_t c, const ut::CodeRange& r) { return c < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

// Hangul syllable names: "HANGUL SYLLABLE " + lead + vowel + trail jamo short names.
constexpr const char* kLeads[] = {"G",  "GG", "N", "D",  "DD", "R", "M", "B", "BB", "S",
                                  "SS", "",   "J", "JJ", "C",  "K", "T", "P", "H"};
constexpr const char* kVowels[] = {"A",  "AE", "YA", "YAE", "EO", "E",  "YEO", "YE", "O",  "WA", "WAE",
                                   "OE", "YO", "U",  "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
constexpr const char* kTrails[] = {"",   "G",  "GG", "GS", "N",  "NJ", "NH", "D",  "L", "LG", "LM", "LB", "LS", "LT",
                                   "LP", "LH", "M",  "B",  "BS", "S",  "SS", "NG", "J", "C",  "K",  "T",  "P",  "H"};

// Longest jamo short name of `table` that prefixes `s`; returns its index, advancing `s`.
int match_jamo(std::string_view& s, const char* const* table, int count) {
  int best = -1;
  std::size_t best_len = 0;
  for (int i = 0; i < count; ++i) {
    std::size_t len = std::strlen(table[i]);
    if (s.substr(0, len) == table[i] && (best < 0 || len > best_len)) {
      best = i;
      best_len = len;
    }
  }
  if (best >= 0) s.remove_prefix(best_len);
  return best;
}

std::optional<char32_t> lookup_hangul(std::string_view s) {
  int l = match_jamo(s, kLeads, 19);
  int v = match_jamo(s, kVowels, 21);
  int t = match_jamo(s, kTrails, 28);
  if (l < 0 || v < 0 || t < 0 || !s.empty()) return std::nullopt;
  return static_cast<char32_t>(0xAC00 + (l * 21 + v) * 28 + t);
}

std::optional<char32_t> lookup_cjk(std::string_view hex) {
  if (hex.size() != 4 && hex.size() != 5) return std::nullopt;
  char32_t cp = 0;
  for (char c : hex) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    cp = cp * 16 + static_cast<char32_t>(d);
  }
  if (!in_ranges(ut::kCjkIdeographs, ut::kCjkIdeographs_size, cp)) return std::nullopt;
  return cp;
}

// Name of the line that begins at or after `at` in the sorted name blob.
std::string_view line_name(std::size_t line_start) {
  const char* p = ut::kNames + line_start;
  const char* semi = static_cast<const char*>(std::memchr(p, ';', ut::kNames_size - line_start));
  return {p, static_cast<std::size_t>(semi - p)};
}

std::size_t next_line(std::size_t at) {
  const char* nl = static_cast<const char*>(std::memchr(ut::kNames + at, '\n', ut::kNames_size - at));
  return static_cast<std::size_t>(nl - ut::kNames) + 1;
}

}  // namespace

bool is_identifier_start(char32_t cp) { return in_ranges(ut::kIdentifierStart, ut::kIdentifierStart_size, cp); }
bool is_identifier_continue(char32_t cp) {
  return in_ranges(ut::kIdentifierContinue, ut::kIdentifierContinue_size, cp);
}
bool is_printable(char32_t cp) { return in_ranges(ut::kPrintable, ut::kPrintable_size, cp); }

std::optional<char32_t> lookup_character_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view key(upper);
  // Computed names must be written in capitals (CPython 3.13 matches them exactly).
  if (name.starts_with("CJK UNIFIED IDEOGRAPH-")) return lookup_cjk(name.substr(22));
  if (name.starts_with("HANGUL SYLLABLE ")) return lookup_hangul(name.substr(16));
  if (key.empty() || key.find(';') != std::string_view::npos || key.find('\n') != std::string_view::npos) {
    return std::nullopt;
  }
  // Bisect over byte offsets: each probe moves to the start of the next line.
  std::size_t lo = 0, hi = ut::kNames_size;  // invariant: lo is a line start, answer in [lo, hi)
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    std::size_t line = mid == 0 ? 0 : next_line(mid - 1);
    if (line >= hi) {
      // No line starts in [mid, hi): compare the line at lo directly.
      std::string_view n = line_name(lo);
      if (n == key) {
        line = lo;
      } else {
        if (n > key) return std::nullopt;
        lo = next_line(lo);
        continue;
      }
    }
    std::string_view n = line_name(line);
    if (n == key) {
      char32_t cp = 0;
      for (const char* p = ut::kNames + line + n.size() + 1; *p != '\n'; ++p) {
        cp = cp * 16 + static_cast<char32_t>(*p <= '9' ? *p - '0' : *p - 'A' + 10);
      }
      return cp;
    }
    if (n < key) {
      lo = next_line(line);
    } else {
      hi = line;
    }
  }
  return std::nullopt;
}

}  // namespace brevant::python::detail
