// Documents and definition queries on a started client: each document is announced once,
// and each answer is awaited for the definition time-out.
#include "ty_resolver/definitions.h"

#include <algorithm>
#include <limits>

#include "ty_resolver/client_state.h"
#include "ty_resolver/file_uri.h"

namespace brevant::ty {

using support::Json;

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so masking the top two bits tells them from
// ASCII and lead bytes.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Counting runs in 64 bits because the whole text may be measured, and its size need not fit 32
// bits; a larger count sticks at the maximum instead of wrapping.
uint32_t clamp_u32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The key under which a document counts as announced: its absolute form, compared by
// components, so a trailing separator makes no difference.
std::string document_key(const std::filesystem::path& path) {
  std::string key = absolute_lexical(path).native();
  while (key.size() > 1 && key.ends_with('/')) key.pop_back();
  return key;
}

}  // namespace

LspPosition lsp_position(std::string_view text, uint32_t offset) {
  std::string_view prefix = text;
  // The whole text stays the prefix unless the offset falls on a character boundary. Testing for
  // the end first keeps text[offset] from being read one past the last byte.
  if (offset <= text.size() && (offset == text.size() || !is_continuation(static_cast<unsigned char>(text[offset])))) {
    prefix = text.substr(0, offset);
  }
  uint64_t line = 0;
  size_t line_start = 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i] == '\n') {
      ++line;
      line_start = i + 1;
    } else if (prefix[i] == '\r') {
      if (i + 1 < prefix.size() && prefix[i + 1] == '\n') continue;  // counted at its LF
      ++line;
      line_start = i + 1;
    }
  }
  // Only the last line is measured, one count per lead byte. For "é = x" and offset 5 the two
  // bytes of "é" count once, so `x` is at character 4.
  uint64_t character = 0;
  for (size_t i = line_start; i < prefix.size(); ++i) {
    const auto byte = static_cast<unsigned char>(prefix[i]);
    if (is_continuation(byte)) continue;
    character += byte >= 0xF0 ? 2 : 1;  // characters beyond U+FFFF take a surrogate pair
  }
  return {clamp_u32(line), clamp_u32(character)};
}

std::optional<DefinitionLocation> parse_location(const Json& value) {
  const Json* uri = support::json_member(value, "uri");
  if (!uri) uri = support::json_member(value, "targetUri");
  if (!uri || !uri->is_string()) return std::nullopt;
  const Json* range = support::json_member(value, "range");
  if (!range) range = support::json_member(value, "targetRange");
  const Json* start = range ? support::json_member(*range, "start") : nullptr;
  const Json* line = start ? support::json_member(*start, "line") : nullptr;
  const auto number = line ? support::json_int64(*line) : std::nullopt;
  // The range check comes before the narrowing cast below, so a negative or oversized line rejects
  // the location instead of wrapping to a wrong one.
  if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  auto path = file_uri_to_path(uri->get_ref<const std::string&>());
  if (!path) return std::nullopt;
  return DefinitionLocation{std::move(*path), static_cast<uint32_t>(*number)};
}

std::vector<DefinitionLocation> parse_locations(const std::vector<Json>& candidates) {
  std::vector<DefinitionLocation> locations;
  for (const auto& candidate : candidates) {
    if (auto location = parse_location(candidate)) locations.push_back(std::move(*location));
  }
  return locations;
}

Status TyClient::open_document(const std::filesystem::path& path, std::string_view text) {
  if (!state_) return fail("could not communicate with `ty server`: the conversation is closed");
  const std::string key = document_key(path);
  // The set remembers documents for the life of the state. A repeated call succeeds without
  // sending anything, and its `text` is ignored even if it differs from the first.
  if (!state_->opened.insert(key).second) return {};
  Json document = {{"languageId", "python"}, {"text", text}, {"uri", path_to_file_uri(path)}, {"version", 1}};
  return notify("textDocument/didOpen", Json{{"textDocument", std::move(document)}});
}

Result<std::vector<DefinitionLocation>> TyClient::definition(const std::filesystem::path& path, std::string_view text,
                                                             uint32_t offset) {
  const DefinitionQuery query{&path, text, offset};
  auto answers = definitions(std::span(&query, 1));
  if (!answers) return fail(answers.error());
  // One query gives exactly one answer list, possibly empty, so front() exists.
  return std::move(answers->front());
}

// Sends requests through a sliding window and collects the answers in query order, so answers[i]
// belongs to queries[i]. The first failure ends the batch and drops the answers already gathered.
// An empty span returns an empty result without touching the server.
Result<std::vector<std::vector<DefinitionLocation>>> TyClient::definitions(std::span<const DefinitionQuery> queries) {
  // Enough requests ahead to keep the server busy while an answer travels back, few enough
  // that neither pipe fills with work nobody waits for yet.
  constexpr size_t kInFlight = 32;
  std::vector<int64_t> ids;
  ids.reserve(queries.size());
  auto send = [&](const DefinitionQuery& query) -> Status {
    if (auto opened = open_document(*query.path, query.text); !opened) return opened;
    const LspPosition position = lsp_position(query.text, query.offset);
    Json params = {{"position", {{"character", position.character}, {"line", position.line}}},
                   {"textDocument", {{"uri", path_to_file_uri(*query.path)}}}};
    auto id = request("textDocument/definition", std::move(params));
    if (!id) return fail(id.error());
    ids.push_back(*id);
    return {};
  };
  std::vector<std::vector<DefinitionLocation>> answers;
  answers.reserve(queries.size());
  size_t sent = 0;
  while (answers.size() < queries.size()) {
    // With 40 queries, 32 go out before the first wait; each answer then lets one more go, until
    // all 40 are sent after the eighth. The window is at least one wide, so ids[answers.size()]
    // below has been filled.
    while (sent < queries.size() && sent < answers.size() + kInFlight) {
      if (auto written = send(queries[sent]); !written) return fail(written.error());
      ++sent;
    }
    auto result = wait_response(ids[answers.size()], state_->timeouts.definition);
    if (!result) return fail(result.error());
    // A lone object is one candidate and an array gives one per element. Anything else, such as
    // null, leaves the list empty, yet an empty answer is still pushed to keep the indexes
    // aligned.
    std::vector<Json> candidates;
    if (result->is_object()) {
      candidates.push_back(std::move(*result));
    } else if (result->is_array()) {
      candidates.assign(result->begin(), result->end());
    }
    answers.push_back(parse_locations(candidates));
  }
  return answers;
}

}  // namespace brevant::ty
