// The words of a text, as the hook collection reads names out of source and strings: runs of
// ASCII letters, digits and "_" and of non-ASCII bytes (a UTF-8 identifier's), whatever
// surrounds them (code, strings, comments).
#pragma once
#include <cstddef>
#include <string_view>

namespace brevant::support {

constexpr bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// Calls `word(view)` for each word of the text, in order; the views point into the text.
template <class Word>
void for_each_word(std::string_view text, Word&& word) {
  size_t at = 0;
  while (at < text.size()) {
    if (!is_word_byte(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && is_word_byte(static_cast<unsigned char>(text[end]))) ++end;
    word(text.substr(at, end - at));
    at = end;
  }
}

}  // namespace brevant::support
