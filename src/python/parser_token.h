// The parser's view of a token: keywords told apart, comments and
// non-logical line breaks left out. The tokenizer builds this list beside the
// full token list when it tokenizes for the parser.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "python/token.h"

namespace brevant::python::detail {

enum class Kw : uint8_t {
  None,
  False_,
  None_,
  True_,
  And,
  As,
  Assert,
  Async,
  Await,
  Break,
  Class,
  Continue,
  Def,
  Del,
  Elif,
  Else,
  Except,
  Finally,
  For,
  From,
  Global,
  If,
  Import,
  In,
  Is,
  Lambda,
  Nonlocal,
  Not,
  Or,
  Pass,
  Raise,
  Return,
  Try,
  While,
  With,
  Yield,
  // soft keywords: names unless their context makes them keywords
  Match,
  Case,
  Type,
  Underscore,
};

// A significant token (comments and non-logical line breaks dropped).
struct PTok {
  TokenKind kind;
  Op op;
  Kw kw;
  // A Name: it has a character beyond ASCII (and may need normalising). A String: its text holds
  // a backslash or a carriage return (and may need decoding); clear, its value is its body.
  bool marked = false;
  TextRange range;
};

namespace keywords {

// Keywords and soft keywords by a perfect hash of their first two letters,
// last letter and length (checked when the table is built), then one compare.
struct KeywordEntry {
  uint64_t word = 0;  // the letters, the first in the lowest byte, zeros after the last
  uint8_t size = 0;
  Kw kw = Kw::None;
};

inline constexpr unsigned keyword_slot(unsigned char first, unsigned char second, unsigned char last, size_t size) {
  const uint64_t key = first | (uint64_t{second} << 8) | (uint64_t{last} << 16) | (uint64_t{size} << 24);
  return static_cast<unsigned>((key * 0xfdd340bc1a9716cbULL) >> 58);
}

struct KeywordTable {
  KeywordEntry slots[64];
  bool perfect = true;
  constexpr KeywordTable() {
    const std::pair<std::string_view, Kw> words[] = {
        {"False", Kw::False_},
        {"None", Kw::None_},
        {"True", Kw::True_},
        {"and", Kw::And},
        {"as", Kw::As},
        {"assert", Kw::Assert},
        {"async", Kw::Async},
        {"await", Kw::Await},
        {"break", Kw::Break},
        {"class", Kw::Class},
        {"continue", Kw::Continue},
        {"def", Kw::Def},
        {"del", Kw::Del},
        {"elif", Kw::Elif},
        {"else", Kw::Else},
        {"except", Kw::Except},
        {"finally", Kw::Finally},
        {"for", Kw::For},
        {"from", Kw::From},
        {"global", Kw::Global},
        {"if", Kw::If},
        {"import", Kw::Import},
        {"in", Kw::In},
        {"is", Kw::Is},
        {"lambda", Kw::Lambda},
        {"nonlocal", Kw::Nonlocal},
        {"not", Kw::Not},
        {"or", Kw::Or},
        {"pass", Kw::Pass},
        {"raise", Kw::Raise},
        {"return", Kw::Return},
        {"try", Kw::Try},
        {"while", Kw::While},
        {"with", Kw::With},
        {"yield", Kw::Yield},
        {"match", Kw::Match},
        {"case", Kw::Case},
        {"type", Kw::Type},
    };
    for (const auto& [word, kw] : words) {
      KeywordEntry& e = slots[keyword_slot(static_cast<unsigned char>(word[0]), static_cast<unsigned char>(word[1]),
                                           static_cast<unsigned char>(word.back()), word.size())];
      if (e.size != 0) perfect = false;
      for (size_t i = 0; i < word.size(); ++i) e.word |= uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
      e.size = static_cast<uint8_t>(word.size());
      e.kw = kw;
    }
  }
};
inline constexpr KeywordTable kKeywords;
static_assert(kKeywords.perfect, "two keywords share a slot: choose another multiplier");

}  // namespace keywords

// The keyword that the name of `size` letters at `p` spells, Kw::None for
// other names. Eight bytes from `p` on must be readable (the lexer's text is
// padded): the name is compared as one word.
inline Kw keyword_at(const char* p, size_t size) {
  if (size - 2 > 6) return size == 1 && p[0] == '_' ? Kw::Underscore : Kw::None;  // 2 to 8 letters
  const keywords::KeywordEntry& e =
      keywords::kKeywords
          .slots[keywords::keyword_slot(static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]),
                                        static_cast<unsigned char>(p[size - 1]), size)];
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (size < 8) w &= (uint64_t{1} << (8 * size)) - 1;
    return e.size == size && w == e.word ? e.kw : Kw::None;
  } else {
    for (size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(p[i]) != ((e.word >> (8 * i)) & 0xFF)) return Kw::None;
    }
    return e.size == size ? e.kw : Kw::None;
  }
}

}  // namespace brevant::python::detail
