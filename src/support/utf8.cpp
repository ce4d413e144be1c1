// UTF-8 decoding by the rules of Unicode's table 3-7 (well-formed byte
// sequences), so that overlong forms, surrogates and values past U+10FFFF are
// rejected exactly as Python and the other tools our users compare with do.
#include "support/utf8.h"

#include <cstring>

namespace brevant::support {
namespace {

inline bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

DecodedChar decode_utf8(std::string_view text, size_t pos) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests below.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  unsigned char lead = bytes[pos];
  if (lead < 0x80) return {lead, 1, true};

  uint32_t need = 0;
  char32_t value = 0;
  unsigned char second_low = 0x80, second_high = 0xBF;
  // C0 and C1 are left out because they could only spell values below 0x80, which already have a
  // one-byte form.
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 1;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    need = 2;
    value = lead & 0x0F;
    // After E0 a second byte below A0 would encode a value under 0x800 (overlong); after ED one
    // above 9F would give a surrogate, D800 to DFFF.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    need = 3;
    value = lead & 0x07;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kReplacementChar, 1, false};
  }

  uint32_t length = 1;
  for (uint32_t i = 0; i < need; ++i) {
    size_t at = pos + length;
    if (at >= size) return {kReplacementChar, length, false};
    unsigned char byte = bytes[at];
    bool ok = i == 0 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    // The offending byte is not counted, so the next decode starts on it: E2 41 gives one
    // replacement of length 1, and then "A" is still read.
    if (!ok) return {kReplacementChar, length, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (byte & 0x3F);
    ++length;
  }
  return {value, length, true};
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  const size_t size = text.size();
  while (pos < size) {
    // Source files are mostly ASCII: skip eight such bytes at a time.
    while (pos + 8 <= size) {
      uint64_t chunk;
      std::memcpy(&chunk, text.data() + pos, 8);
      // A byte outside ASCII has its top bit set, so the test holds in either byte order; the code
      // below then steps up to that byte singly.
      if (chunk & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= size) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    DecodedChar decoded = decode_utf8(text, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

size_t count_chars(std::string_view text) {
  size_t count = 0;
  // Continuation bytes have the form 10xxxxxx; every other byte begins a character and adds one.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

size_t prefix_bytes(std::string_view text, size_t chars) {
  size_t pos = 0;
  for (size_t seen = 0; pos < text.size(); ++pos) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
      // Stops at the first byte of the character after the wanted ones: for "héy" and 2 this is
      // offset 3, past both bytes of "é".
      if (seen == chars) return pos;
      ++seen;
    }
  }
  return pos;
}

void append_utf8(std::string& out, char32_t value) {
  // The value is not checked here, so surrogates and values past U+10FFFF must be kept out by the
  // caller. U+FFFD takes the three-byte branch and becomes EF BF BD.
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

std::string to_utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    DecodedChar decoded = decode_utf8(text, pos);
    if (decoded.valid) {
      out.append(text.substr(pos, decoded.length));
    } else {
      append_utf8(out, kReplacementChar);
    }
    // The length is at least 1 even for an invalid sequence, so the loop always advances.
    pos += decoded.length;
  }
  return out;
}

std::string display_path(const std::filesystem::path& path) { return to_utf8_lossy(path.native()); }

}  // namespace brevant::support
