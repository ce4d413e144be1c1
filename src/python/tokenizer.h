// Splits Python source into tokens as CPython 3.14's tokenizer does.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/token.h"

namespace brevant::python {

struct TokenizeResult {
  std::vector<Token> tokens;
  std::optional<SyntaxError> error;
};

// Tokens in text order up to the first error; the error, if any, is returned
// beside them (its message is CPython's, its range starts where CPython places
// it and covers the offending character, empty at the end of the text).
// Tokenizing stops at the first error, so a parser that fails on an earlier
// token reports its own error first, as CPython does.
//
// A leading UTF-8 byte-order mark is skipped (no token covers it), so callers
// may pass the file's bytes as read. Ranges are byte offsets into `text`.
// The stream is that of Python's tokenize module (3.12+): Comment and
// NonLogicalNewline included, Indent covering the indentation, Dedent empty at
// the first token of its line, a final empty Newline when the text lacks a
// last line break, then Dedents and the EndMarker. Differences: each run of
// literal text in an f-/t-string is one Middle token ("{{", "}}" and
// "\N{...}" stay inside it) and empty Middles are not emitted (f"{x:}" has
// no format-spec Middle). A line break is "\n", "\r\n" or a lone "\r".
//
// Errors that CPython raises only when the parser reaches the end of the
// text: "'(' was never closed" (at the innermost open bracket) and
// "unexpected EOF while parsing" (after a final backslash). Checked before
// any token: NUL bytes, malformed UTF-8 (CPython's decoder message, empty
// range at the first bad byte) and a PEP 263 coding declaration naming an
// unknown codec (the text is read as UTF-8 whatever it declares).
TokenizeResult tokenize(std::string_view text);

// NFKC form of an identifier, as CPython normalises non-ASCII names. ASCII
// names come back unchanged.
std::string normalize_identifier(std::string_view name);

// Source text of an operator, e.g. "**=" for Op::DoubleStarEqual.
std::string_view op_text(Op op);

}  // namespace brevant::python
