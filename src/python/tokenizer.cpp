// Python tokenizer: the entry points, the checks CPython makes before
// tokenizing (NUL bytes, UTF-8, coding declarations) and the shared error
// helpers. The state machine follows CPython's own tokenizer (Parser/lexer) so
// that what it accepts, and the messages and places of its errors, are
// CPython's; tokenizer_lines.cpp, tokenizer_numbers.cpp,
// tokenizer_operators.cpp and tokenizer_fstring.cpp hold its parts.
#include "python/tokenizer.h"

#include <utf8proc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "python/lexer.h"
#include "python/unicode_props.h"
#include "python/unicode_tables.h"

namespace brevant::python {
namespace detail {

namespace {

bool has_ascii_only(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  }
  return true;
}

// CPython's decoder message for the malformed sequence at `i`.
std::string utf8_error(std::string_view text, uint32_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = b(i);
  if (b0 < 0xC2 || b0 > 0xF4) {
    return fmt::format("(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid start byte",
                       b0, i);
  }
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  std::size_t k = i + 1;
  while (k < text.size() && k < i + len && (b(k) & 0xC0) == 0x80) ++k;
  if (k == text.size() && k < i + len) {
    if (k - i == 1) {
      return fmt::format(
          "(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: unexpected end of data", b0, i);
    }
    return fmt::format("(unicode error) 'utf-8' codec can't decode bytes in position {}-{}: unexpected end of data", i,
                       k - 1);
  }
  return fmt::format(
      "(unicode error) 'utf-8' codec can't decode byte 0x{:02x} in position {}: invalid continuation byte", b0, i);
}

// CPython's spelling of the names it treats itself ("utf-8", "iso-8859-1");
// any other name comes back as written.
std::string normal_codec_name(std::string_view name) {
  std::string low;
  for (std::size_t i = 0; i < name.size() && i < 12; ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    low.push_back(c == '_' ? '-' : c);
  }
  auto is = [&](std::string_view base) {
    return low == base || (low.starts_with(base) && low.size() > base.size() && low[base.size()] == '-');
  };
  if (is("utf-8")) return "utf-8";
  if (is("latin-1") || is("iso-8859-1") || is("iso-latin-1")) return "iso-8859-1";
  return std::string(name);
}

// Whether Python's codec registry knows the name (as codecs.lookup normalizes it).
bool known_codec(std::string_view name) {
  std::string norm;
  bool punct = false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '.') {
      if (punct && !norm.empty()) norm.push_back('_');
      norm.push_back(static_cast<char>(std::tolower(u)));
      punct = false;
    } else {
      punct = true;
    }
  }
  auto has = [](const std::string& n) {
    namespace ut = unicode_tables;
    return std::binary_search(ut::kCodecNames, ut::kCodecNames + ut::kCodecNames_size, n,
                              [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
  };
  return has(norm);
}

// Which bytes that need a closer look a text holds.
struct TextScan {
  bool nul = false;
  bool cr = false;
  bool high = false;  // beyond ASCII
};

TextScan copy_and_scan(const char* from, char* to, std::size_t n) {
  std::size_t i = 0;
  TextScan scan;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i nuls = zero, crs = zero, high = zero;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    nuls = _mm_or_si128(nuls, _mm_cmpeq_epi8(v, zero));
    crs = _mm_or_si128(crs, _mm_cmpeq_epi8(v, cr));
    high = _mm_or_si128(high, v);
  }
  scan.nul = _mm_movemask_epi8(nuls) != 0;
  scan.cr = _mm_movemask_epi8(crs) != 0;
  scan.high = _mm_movemask_epi8(high) != 0;
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(from[i]);
    to[i] = static_cast<char>(c);
    scan.nul |= c == 0;
    scan.cr |= c == '\r';
    scan.high |= c >= 0x80;
  }
  return scan;
}

}  // namespace

Lexer::Lexer(std::string_view text) : text_(text) {}

TokenizeResult Lexer::run() {
  if (check_input()) {
    // Code averages a token per five or six bytes, and one file in ten needs more than one per four.
    if (significant_) {
      significant_->reserve(size_ / 4 + 16);
    } else if (!comments_only_) {
      tokens_.reserve(size_ / 4 + 16);
    }
    while (!done_) {
      if (!modes_.empty() && !modes_.back().in_expression) {
        next_fstring_text(modes_.back());
      } else {
        next_normal();
      }
    }
  }
  // Parsed modules keep their tokens: the list handed out holds exactly them.
  if (significant_) return TokenizeResult{merged_tokens(), std::move(error_)};
  return TokenizeResult{std::vector<Token>(tokens_.begin(), tokens_.end()), std::move(error_)};
}

namespace {

// Parser tokens read as the tokens they are (a forward iterator, so that a
// vector can insert a run of them without checking its capacity each time).
class AsTokens {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Token;
  using difference_type = std::ptrdiff_t;
  using pointer = const Token*;
  using reference = Token;
  AsTokens() = default;
  explicit AsTokens(const PTok* p) : p_(p) {}
  Token operator*() const { return Token{p_->kind, p_->op, p_->range}; }
  AsTokens& operator++() {
    ++p_;
    return *this;
  }
  AsTokens operator++(int) { return AsTokens(p_++); }
  bool operator==(const AsTokens&) const = default;

 private:
  const PTok* p_ = nullptr;
};

}  // namespace

// The parser's tokens and those set aside, back in text order (only the
// comments when no other token is kept).
std::vector<Token> Lexer::merged_tokens() const {
  std::vector<Token> out;
  if (comments_only_) {
    out.reserve(asides_.size());
    for (const Aside& a : asides_) out.push_back(a.token);
    return out;
  }
  out.reserve(significant_->size() + asides_.size());
  const PTok* next = significant_->begin();
  for (const Aside& a : asides_) {
    const PTok* upto = significant_->begin() + a.after;
    out.insert(out.end(), AsTokens(next), AsTokens(upto));
    next = upto;
    out.push_back(a.token);
  }
  out.insert(out.end(), AsTokens(next), AsTokens(significant_->end()));
  return out;
}

// Copies the text into the working buffer, rejecting what CPython rejects
// before tokenizing: NUL bytes and malformed UTF-8.
bool Lexer::check_input() {
  if (text_.size() > 0xFFFFFF00u) {
    fail("source code is too large", 0, 0);
    return false;
  }
  size_ = static_cast<uint32_t>(text_.size());
  // One pass copies the text and notes the bytes that need a closer look; text
  // without them (most of it) is not read again.
  TextScan scan;
  buf_.resize_and_overwrite(text_.size() + 1 + kBufferPadding, [&](char* out, std::size_t) {
    scan = copy_and_scan(text_.data(), out, text_.size());
    return text_.size();
  });
  if (scan.nul) {
    const void* nul = std::memchr(text_.data(), 0, text_.size());
    uint32_t at = static_cast<uint32_t>(static_cast<const char*>(nul) - text_.data());
    fail("source code cannot contain null bytes", at, at + 1);
    return false;
  }
  // Malformed UTF-8: CPython's decoder reports the first bad byte.
  for (uint32_t i = 0; scan.high && i < size_;) {
    std::size_t chunk = std::min<std::size_t>(size_ - i, 64);
    if (has_ascii_only(text_.data() + i, chunk)) {
      i += static_cast<uint32_t>(chunk);
      continue;
    }
    uint32_t end = i + static_cast<uint32_t>(chunk);
    while (i < end || (i < size_ && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80)) {
      if (static_cast<unsigned char>(text_[i]) < 0x80) {
        ++i;
        continue;
      }
      uint32_t len = 0;
      if (!decode_utf8(text_, i, len)) {
        fail(utf8_error(text_, i), i, i);
        return false;
      }
      i += len;
    }
  }
  // CPython reads a lone "\r" as a line break; "\r\n" stays two bytes here and
  // every reader of a "\r" treats it as the first half of that pair.
  had_cr_ = scan.cr;
  char* const text_end = buf_.data() + buf_.size();
  for (char* p = buf_.data(); scan.cr && (p = static_cast<char*>(std::memchr(p, '\r', text_end - p)));) {
    if (p + 1 == text_end || p[1] != '\n') *p = '\n';
    ++p;
  }
  if (buf_.size() >= 3 && buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;
  }
  // CPython ends the last line with an implied line break.
  if (buf_.size() > pos_ && buf_.back() != '\n') buf_.push_back('\n');
  end_ = static_cast<uint32_t>(buf_.size());
  // Zeros after the text: readers look one or two bytes ahead, a run of
  // blanks is measured eight bytes at a time and the scans of byte_scan.h read
  // sixteen.
  buf_.append(kBufferPadding, '\0');
  line_begin_ = pos_;
  return check_coding_declaration();
}

// PEP 263: "coding[:=] name" in a comment on line 1, or on line 2 when line 1
// holds nothing but a comment. The text is taken as UTF-8 whatever it names,
// but a name that no codec has, or one other than UTF-8 after a byte-order
// mark, is CPython's error.
bool Lexer::check_coding_declaration() {
  uint32_t line = pos_;
  for (int n = 0; n < 2 && line < end_; ++n) {
    uint32_t p = line;
    while (at(p) == ' ' || at(p) == '\t' || at(p) == '\f') ++p;
    const char* nl = static_cast<const char*>(std::memchr(buf_.data() + p, '\n', end_ - p));
    const uint32_t eol = nl ? static_cast<uint32_t>(nl - buf_.data()) : end_;
    if (at(p) != '#') {
      // A blank first line lets the second be read; code ends the search.
      if (n == 0 && (at(p) == '\n' || at(p) == '\r')) {
        line = (at(p) == '\r' ? p + 2 : p + 1);
        continue;
      }
      return true;
    }
    std::string_view comment(buf_.data() + p, eol - p);
    for (std::size_t k = comment.find("coding"); k != std::string_view::npos; k = comment.find("coding", k + 1)) {
      std::size_t t = k + 6;
      if (t >= comment.size() || (comment[t] != ':' && comment[t] != '=')) continue;
      do {
        ++t;
      } while (t < comment.size() && (comment[t] == ' ' || comment[t] == '\t'));
      std::size_t b = t;
      while (t < comment.size() && (std::isalnum(static_cast<unsigned char>(comment[t])) || comment[t] == '-' ||
                                    comment[t] == '_' || comment[t] == '.')) {
        ++t;
      }
      if (t == b) continue;
      const std::string_view name = comment.substr(b, t - b);
      const uint32_t at_name = p + static_cast<uint32_t>(b);
      const std::string normal = normal_codec_name(name);
      if (normal == "utf-8") return true;
      if (pos_ == 3) {  // after a byte-order mark only UTF-8 may be declared
        fail(fmt::format("encoding problem: {} with BOM", normal), at_name, at_name + static_cast<uint32_t>(t - b));
        return false;
      }
      if (!known_codec(normal)) {
        fail(fmt::format("unknown encoding: {}", name), at_name, at_name + static_cast<uint32_t>(t - b));
        return false;
      }
      return true;
    }
    line = eol + 1;
  }
  return true;
}

void Lexer::fail(std::string message, uint32_t start, uint32_t end) {
  if (end > size_) end = size_;
  if (start > end) start = end;
  error_ = SyntaxError{std::move(message), TextRange{start, end}};
  done_ = true;
}

uint32_t Lexer::char_end(uint32_t pos) const {
  if (pos >= size_) return size_;
  uint32_t e = pos + 1;
  while (e < size_ && (static_cast<unsigned char>(buf_[e]) & 0xC0) == 0x80) ++e;
  return e;
}

void Lexer::fail_at(std::string message, uint32_t pos) { fail(std::move(message), pos, char_end(pos)); }

void Lexer::fail_before(std::string message, uint32_t cur) {
  if (cur == 0) {
    fail_at(std::move(message), 0);
    return;
  }
  uint32_t start = cur - 1;
  while (start > 0 && (static_cast<unsigned char>(buf_[start]) & 0xC0) == 0x80) --start;
  fail(std::move(message), start, cur);
}

uint32_t Lexer::line_of(uint32_t pos) const {
  uint32_t line = 1;
  const char* p = buf_.data();
  const char* e = p + std::min(pos, end_);
  while ((p = static_cast<const char*>(std::memchr(p, '\n', e - p)))) {
    ++line;
    ++p;
  }
  return line;
}

void Lexer::finish() {
  emit(TokenKind::EndMarker, size_, size_);
  done_ = true;
}

// Measures the indentation of a new line and emits Indent / Dedent tokens.
}  // namespace detail

TokenizeResult tokenize(std::string_view text) { return detail::Lexer(text).run(); }

std::string normalize_identifier(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(name);
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  if (n < 0) return std::string(name);
  std::string result(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return result;
}

}  // namespace brevant::python
