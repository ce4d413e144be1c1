// libFuzzer entry: parse_module and tokenize must never crash, and every
// range they return must lie inside the text on character boundaries, with
// tokens in text order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "python/parser.h"
#include "python/tokenizer.h"

namespace {

// Looks only at the pattern of lead and continuation bytes, which is what the boundary test in
// check_range relies on.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte such as 0x80 matches no pattern and gives 0.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// Aborts instead of using assert, so the check also works with NDEBUG, and libFuzzer reports the
// input.
void require(bool ok) {
  if (!ok) std::abort();
}

void check_range(std::string_view text, bool utf8, brevant::TextRange r) {
  require(r.start <= r.end && r.end <= text.size());
  auto boundary = [&](uint32_t p) {
    // The end of the text counts as a boundary and must be tested before text[p], which would read
    // past the view.
    return !utf8 || p == text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80;
  };
  require(boundary(r.start) && boundary(r.end));
}

void check_tokens(std::string_view text, bool utf8, const std::vector<brevant::python::Token>& tokens) {
  uint32_t last = 0;
  for (const auto& t : tokens) {
    check_range(text, utf8, t.range);
    // Tokens may touch or be empty, but must not overlap.
    require(t.range.start >= last);
    last = t.range.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = valid_utf8(text);
  auto tokens = brevant::python::tokenize(text);
  check_tokens(text, utf8, tokens.tokens);
  if (tokens.error) check_range(text, utf8, tokens.error->range);
  auto parsed = brevant::python::parse_module(text);
  if (parsed) {
    check_tokens(text, utf8, parsed->tokens);
  } else {
    check_range(text, utf8, parsed.error().range);
  }
  return 0;
}
