// Decoding of literal token texts: strings, bytes, f-/t-string pieces and numbers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace brevant::python {

struct StringPrefix {
  bool raw = false;
  bool bytes = false;
  bool unicode = false;  // written with u/U: ast's Constant.kind == "u"
  bool fstring = false;
  bool tstring = false;
};

// How a String, FStringStart or TStringStart token's text begins: its prefix
// letters (any case, any legal order), their count and the quote length (1 or 3).
struct StringDelimiters {
  StringPrefix prefix;
  uint32_t prefix_size = 0;
  uint32_t quote_size = 1;
};
StringDelimiters string_delimiters(std::string_view token_text);

// The value of one whole String token (prefix and quotes included). A str
// value is UTF-8, generalized to WTF-8 so that lone surrogates written as
// \ud800 stay representable (each as its 3-byte encoding); a bytes value is
// the raw bytes. Line breaks inside the literal ("\r\n", lone "\r") read as
// "\n", as CPython reads them. The error is CPython's message, e.g. "bytes can
// only contain ASCII literal characters" or "(unicode error) 'unicodeescape'
// codec can't decode bytes in position 2-4: truncated \xXX escape".
Result<std::string> decode_string(std::string_view token_text);

// The text of an FStringMiddle / TStringMiddle token: escapes decoded unless
// the f-string is raw, "{{" and "}}" read as one brace. Same value rules and
// errors as decode_string.
Result<std::string> decode_fstring_middle(std::string_view middle_text, bool raw);

enum class NumberKind : uint8_t { Int, Float, Imaginary };

struct NumberValue {
  NumberKind kind = NumberKind::Int;
  std::string digits;  // Int: exact value in decimal, no sign, no leading zeros ("0" for zero)
  double value = 0;    // Float: the value; Imaginary: the imaginary part; Int: nearest double
};

// The value of a Number token as the tokenizer accepted it (underscores
// allowed, hex/octal/binary, big integers kept exact, floats correctly rounded).
NumberValue decode_number(std::string_view token_text);

// A double printed as Python's repr(float) prints it: shortest round trip,
// "1e+16", "1e-05", "0.1", "100.0", "inf", "-inf", "nan".
std::string float_repr(double value);

}  // namespace brevant::python
