// Suppression comments: which comments are `noqa` directives, the range the
// fixer deletes when one silenced nothing, and the one place that reports a
// BRV001 diagnostic, honouring the directives.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/token.h"
#include "support/text_range.h"

namespace brevant::detect {

struct DetectorState;

struct NoqaDirective {
  uint32_t line_start = 0;
  uint32_t line_end = 0;  // exclusive: the next line break, or the text's end
  uint32_t removal_start = 0;
  uint32_t removal_end = 0;
  uint32_t start = 0;       // the `#` that opens the directive
  bool names_code = false;  // lists BRV001; false for a blanket directive
  bool file_level = false;  // `flake8:` / `ruff:` form on a line of its own
  bool used = false;
  bool operator==(const NoqaDirective&) const = default;
};

// One directive per comment token at most, in token order.
std::vector<NoqaDirective> collect_noqa_directives(std::span<const python::Token> tokens, std::string_view text);

// `comment` is the range of one comment token (starting at its `#`).
std::optional<NoqaDirective> parse_noqa_comment(std::string_view text, TextRange comment);

// Where a further comment begins inside a piece of comment text.
std::optional<size_t> find_comment_start(std::string_view s);

// Appends a BRV001 diagnostic at `offset` unless a directive covers it.
// True exactly when a diagnostic carrying a fix was appended.
bool report_default(DetectorState& state, uint32_t offset, std::string message, std::optional<TextRange> fix);

}  // namespace brevant::detect
