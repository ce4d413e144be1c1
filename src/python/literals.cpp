// Literal decoding: string and bytes escapes as CPython decodes them, the
// literal pieces of f-strings, number values, and Python's float repr.
#include "python/literals.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "python/unicode_props.h"

namespace brevant::python {

namespace {

using detail::append_utf8;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr int kLineContinuation = -1;  // a backslash before a line break: nothing
constexpr int kOwnEscape = -2;         // an escape of str or bytes alone, or an unknown one

// The value of an escape that str and bytes literals share (\\, \', \", \a, \b,
// \f, \n, \r, \t, \v and octal escapes), or one of the two codes above. `c` is
// the character after the backslash and s[i] the one after it; i moves past
// what else the escape takes: the "\n" of an escaped "\r\n", or up to two more
// octal digits.
constexpr int shared_escape(char c, std::string_view s, std::size_t& i) {
  switch (c) {
    case '\n': return kLineContinuation;
    case '\r':
      if (i < s.size() && s[i] == '\n') ++i;
      return kLineContinuation;
    case '\\': return '\\';
    case '\'': return '\'';
    case '"': return '"';
    case 'b': return '\b';
    case 'f': return '\f';
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'v': return '\v';
    case 'a': return '\a';
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      int value = c - '0';
      for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) value = value * 8 + (s[i++] - '0');
      return value;
    }
    default: return kOwnEscape;
  }
}

// CPython decodes str escapes after rewriting every non-ASCII character as a
// ten-byte \UXXXXXXXX escape (and a backslash before one as \u005c); error
// positions count in that rewritten text, so this tracks both.
// Bytes that stand for themselves in a str literal (bit 0) and in an
// f-string's literal text (bit 1): ASCII other than "\\", "\r" and, in an
// f-string, braces.
struct PlainTable {
  uint8_t v[256] = {};
  constexpr PlainTable() {
    for (int c = 0; c < 0x80; ++c) v[c] = 3;
    v['\\'] = v['\r'] = 0;
    v['{'] = v['}'] = 1;
  }
};
inline constexpr PlainTable kPlain;

class EscapeDecoder {
 public:
  EscapeDecoder(std::string_view body, bool fstring) : s_(body), fstring_(fstring) {}

  Result<std::string> run() {
    out_.reserve(s_.size());
    const uint8_t plain = fstring_ ? 2 : 1;
    while (i_ < s_.size()) {
      // Runs of plain characters (most of the text) are copied at once.
      std::size_t j = i_;
      while (j < s_.size() && (kPlain.v[static_cast<unsigned char>(s_[j])] & plain)) ++j;
      if (j != i_) {
        out_.append(s_.data() + i_, j - i_);
        pos_ += j - i_;
        i_ = j;
        if (i_ == s_.size()) break;
      }
      char c = s_[i_];
      if (fstring_ && (c == '{' || c == '}')) {
        out_.push_back(c);
        i_ += (i_ + 1 < s_.size() && s_[i_ + 1] == c) ? 2 : 1;
        pos_ += 1;
        continue;
      }
      if (c == '\r') {
        newline();
        continue;
      }
      if (c != '\\') {
        copy_char();
        continue;
      }
      const std::size_t start = pos_;
      ++i_;
      if (i_ >= s_.size()) return error(start, pos_ + 1, "\\ at end of string");
      c = s_[i_];
      if (static_cast<unsigned char>(c) >= 0x80) {
        // An unknown escape of a non-ASCII character: both stay.
        out_.push_back('\\');
        pos_ += 6;
        copy_char();
        continue;
      }
      if (fstring_ && (c == '{' || c == '}')) {
        // "\{" keeps the backslash; the brace (or "{{") is read next.
        out_.push_back('\\');
        pos_ += 1;
        continue;
      }
      pos_ += 2;
      ++i_;
      const std::size_t after = i_;
      const int shared = shared_escape(c, s_, i_);
      if (shared == kLineContinuation) continue;
      if (shared >= 0) {
        pos_ += i_ - after;  // an octal escape's further digits
        if (shared < 0x80) {
          out_.push_back(static_cast<char>(shared));
        } else {
          append_utf8(out_, static_cast<char32_t>(shared));  // above 0o377 CPython only warns
        }
        continue;
      }
      switch (c) {
        case 'x':
        case 'u':
        case 'U': {
          const int count = c == 'x' ? 2 : c == 'u' ? 4 : 8;
          const char* message = c == 'x'   ? "truncated \\xXX escape"
                                : c == 'u' ? "truncated \\uXXXX escape"
                                           : "truncated \\UXXXXXXXX escape";
          char32_t v = 0;
          for (int k = 0; k < count; ++k) {
            int d = i_ < s_.size() ? hex_value(s_[i_]) : -1;
            if (d < 0) return error(start, pos_, message);
            v = v * 16 + static_cast<char32_t>(d);
            ++i_;
            ++pos_;
          }
          if (v > 0x10FFFF) return error(start, pos_, "illegal Unicode character");
          append_utf8(out_, v);  // lone surrogates too: the value is WTF-8
          break;
        }
        case 'N': {
          const char* message = "malformed \\N character escape";
          if (i_ >= s_.size() || s_[i_] != '{') return error(start, pos_, message);
          std::size_t close = s_.find('}', i_ + 1);
          if (close == std::string_view::npos) {
            for (; i_ < s_.size(); ++i_) pos_ += static_cast<unsigned char>(s_[i_]) >= 0x80 ? 0 : 1;
            return error(start, pos_, message);
          }
          std::string_view name = s_.substr(i_ + 1, close - i_ - 1);
          pos_ += name.size() + 1;
          i_ = close;
          if (name.empty()) return error(start, pos_, message);
          ++i_;
          ++pos_;
          auto cp = detail::lookup_character_name(name);
          if (!cp) return error(start, pos_, "unknown Unicode character name");
          append_utf8(out_, *cp);
          break;
        }
        default:
          // Unknown escapes stay as written (CPython warns).
          out_.push_back('\\');
          out_.push_back(c);
          break;
      }
    }
    return std::move(out_);
  }

 private:
  void newline() {
    out_.push_back('\n');
    i_ += (i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ? 2 : 1;
    pos_ += 1;
  }
  void copy_char() {
    unsigned char b = static_cast<unsigned char>(s_[i_]);
    if (b < 0x80) {
      out_.push_back(static_cast<char>(b));
      ++i_;
      ++pos_;
      return;
    }
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    len = std::min(len, s_.size() - i_);
    out_.append(s_.substr(i_, len));
    i_ += len;
    pos_ += 10;
  }
  std::unexpected<std::string> error(std::size_t start, std::size_t end, std::string_view reason) {
    if (end <= start + 1) {
      return fail(fmt::format("(unicode error) 'unicodeescape' codec can't decode byte 0x5c in position {}: {}", start,
                              reason));
    }
    return fail(fmt::format("(unicode error) 'unicodeescape' codec can't decode bytes in position {}-{}: {}", start,
                            end - 1, reason));
  }

  std::string_view s_;
  bool fstring_;
  std::size_t i_ = 0;    // in the body
  std::size_t pos_ = 0;  // in CPython's rewritten body
  std::string out_;
};

Result<std::string> decode_bytes_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i;
    c = s[i + 1];
    i += 2;
    const int shared = shared_escape(c, s, i);
    if (shared == kLineContinuation) continue;
    if (shared >= 0) {
      out.push_back(static_cast<char>(shared & 0xFF));  // above 0o377 CPython warns and keeps the low byte
      continue;
    }
    switch (c) {
      case 'x': {
        int d1 = i < s.size() ? hex_value(s[i]) : -1;
        int d2 = i + 1 < s.size() ? hex_value(s[i + 1]) : -1;
        if (d1 < 0 || d2 < 0) return fail(fmt::format("(value error) invalid \\x escape at position {}", start));
        out.push_back(static_cast<char>(d1 * 16 + d2));
        i += 2;
        break;
      }
      default:
        out.push_back('\\');
        out.push_back(c);
        break;
    }
  }
  return out;
}

std::string normalize_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Exact decimal text of digits in base 2, 8 or 16 (no underscores). Digits
// are taken in groups whose value stays below 2^30, so that long literals
// cost a few passes over the limbs per group rather than per digit.
std::string to_decimal(std::string_view digits, unsigned base) {
  const unsigned bits = base == 16 ? 4 : base == 8 ? 3 : 1;
  const std::size_t group = 30 / bits;
  std::vector<uint32_t> limbs;  // base 10^9, least significant first
  for (std::size_t i = 0; i < digits.size();) {
    const std::size_t n = std::min(group, digits.size() - i);
    uint64_t carry = 0;
    for (std::size_t k = 0; k < n; ++k) carry = (carry << bits) | static_cast<uint64_t>(hex_value(digits[i + k]));
    const uint64_t scale = uint64_t{1} << (bits * n);
    i += n;
    for (uint32_t& limb : limbs) {
      uint64_t v = static_cast<uint64_t>(limb) * scale + carry;
      limb = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    while (carry) {
      limbs.push_back(static_cast<uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  if (limbs.empty()) return "0";
  std::string out = fmt::format("{}", limbs.back());
  for (std::size_t k = limbs.size() - 1; k-- > 0;) out += fmt::format("{:09}", limbs[k]);
  return out;
}

double parse_double(std::string_view s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinity, too small is zero: decide by the magnitude.
    std::size_t e = s.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view x = s.substr(e + 1);
      if (!x.empty() && x[0] == '+') x.remove_prefix(1);
      std::from_chars(x.data(), x.data() + x.size(), exponent);
      if (x.size() > 12) exponent = x[0] == '-' ? -1000000000L : 1000000000L;
    }
    std::string_view mantissa = s.substr(0, e);
    std::size_t first = mantissa.find_first_not_of("0.");
    std::size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos) dot = mantissa.size();
    long magnitude =
        first == std::string_view::npos ? -1000000000L : static_cast<long>(dot) - static_cast<long>(first) + exponent;
    return magnitude > 0 ? HUGE_VAL : 0.0;
  }
  return v;
}

}  // namespace

StringDelimiters string_delimiters(std::string_view text) {
  StringDelimiters d;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '\'' && text[i] != '"'; ++i) {
    switch (text[i] | 0x20) {
      case 'r': d.prefix.raw = true; break;
      case 'b': d.prefix.bytes = true; break;
      case 'u': d.prefix.unicode = true; break;
      case 'f': d.prefix.fstring = true; break;
      case 't': d.prefix.tstring = true; break;
      default: break;
    }
  }
  d.prefix_size = static_cast<uint32_t>(i);
  if (i + 2 < text.size() && text[i + 1] == text[i] && text[i + 2] == text[i]) d.quote_size = 3;
  return d;
}

Result<std::string> decode_string(std::string_view text) {
  const StringDelimiters d = string_delimiters(text);
  const std::size_t open = d.prefix_size + d.quote_size;
  if (text.size() < open + d.quote_size) return fail("malformed string literal");
  std::string_view body = text.substr(open, text.size() - open - d.quote_size);
  if (d.prefix.bytes) {
    for (char c : body) {
      if (static_cast<unsigned char>(c) >= 0x80) return fail("bytes can only contain ASCII literal characters");
    }
    if (d.prefix.raw) return normalize_newlines(body);
    return decode_bytes_escapes(body);
  }
  if (d.prefix.raw) return normalize_newlines(body);
  return EscapeDecoder(body, false).run();
}

Result<std::string> decode_fstring_middle(std::string_view text, bool raw) {
  if (!raw) return EscapeDecoder(text, true).run();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      ++i;
    } else if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    out.push_back(c);
  }
  return out;
}

NumberValue decode_number(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '_') clean.push_back(c);
  }
  NumberValue n;
  if (!clean.empty() && (clean.back() == 'j' || clean.back() == 'J')) {
    clean.pop_back();
    n.kind = NumberKind::Imaginary;
    n.value = parse_double(clean);
    return n;
  }
  if (clean.size() > 1 && clean[0] == '0') {
    const char b = static_cast<char>(clean[1] | 0x20);
    if (b == 'x' || b == 'o' || b == 'b') {
      n.digits = to_decimal(std::string_view(clean).substr(2), b == 'x' ? 16 : b == 'o' ? 8 : 2);
      n.value = parse_double(n.digits);
      return n;
    }
  }
  if (clean.find_first_of(".eE") != std::string::npos) {
    n.kind = NumberKind::Float;
    n.value = parse_double(clean);
    return n;
  }
  std::size_t first = clean.find_first_not_of('0');
  n.digits = first == std::string::npos ? "0" : clean.substr(first);
  n.value = parse_double(n.digits);
  return n;
}

std::string float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (s[0] == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int decpt = exponent + 1;  // digits[0] sits just before this decimal position
  const int nd = static_cast<int>(digits.size());
  if (decpt > -4 && decpt <= 16) {
    if (decpt <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-decpt), '0');
      out += digits;
    } else if (decpt >= nd) {
      out += digits;
      out.append(static_cast<std::size_t>(decpt - nd), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(decpt));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(decpt));
    }
    return out;
  }
  out += digits[0];
  if (nd > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out;
}

}  // namespace brevant::python
