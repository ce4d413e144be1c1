// The pieces of a definition query that need no server: where a byte offset lies in LSP
// terms, and which parts of an answer name a definition.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "support/json_io.h"
#include "ty_resolver/ty_client.h"

namespace brevant::ty {

// A 0-based line and a 0-based character counted in UTF-16 code units.
struct LspPosition {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const LspPosition&) const = default;
};

// The position of a byte offset; an offset past the end or inside a character stands for
// the end of the text. Lines end at LF, CR LF and a lone CR.
LspPosition lsp_position(std::string_view text, uint32_t offset);

// A location or location link: `uri` (else `targetUri`) and the start line of `range` (else
// `targetRange`); nothing when either is missing or malformed, or the URI is not a file URI.
std::optional<DefinitionLocation> parse_location(const support::Json& value);

// The usable locations among the candidates, in their order.
std::vector<DefinitionLocation> parse_locations(const std::vector<support::Json>& candidates);

}  // namespace brevant::ty
