// Ordering diagnostics and rendering them in the four output formats (full,
// concise, json, github) with the summary line.
#pragma once
#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/diagnostic.h"
#include "report/output_format.h"
#include "support/path_order.h"
#include "support/result.h"

namespace brevant::report {

// By path (component by component), then line, then column.
std::strong_ordering compare_diagnostics(const Diagnostic& a, const Diagnostic& b);

// Stable: diagnostics at the same place keep the order they were produced in.
void sort_diagnostics(std::vector<Diagnostic>& diagnostics);

// For source excerpts: a tab stays; "\n" and "\r" become "\\n" and "\\r"; any
// other control character (U+0000-U+001F, U+007F-U+009F) becomes "\\u{hex}".
std::string escape_control_chars(std::string_view text);

// For workflow annotations: "%" -> "%25", then CR -> "%0D", then LF -> "%0A".
std::string escape_annotation(std::string_view text);

// The json output record; members are written in the order path, line,
// column, code, message.
struct JsonDiagnostic {
  std::string path;  // display form
  std::string code;
  std::string message;
  uint64_t line = 0;
  uint64_t column = 0;
};

std::vector<JsonDiagnostic> to_json_diagnostics(std::span<const Diagnostic> diagnostics);

// Where rendered text goes; render_diagnostics writes to standard output.
using TextSink = std::function<void(std::string_view)>;

// Texts that the full format shows excerpts from instead of reading the files
// again, by path as collected: after a fix has rewritten files, the excerpts
// must still show the text that the diagnostics' lines and columns refer to.
using SourceTexts = support::PathMap<std::string_view>;

// Renders to `sink`. Fails, having written nothing, only when the json text
// cannot be produced. The full format reads each file again for its excerpt
// (unless `texts` holds it); a file that cannot be read just loses its excerpts.
Status render_diagnostics_to(const TextSink& sink, std::span<const Diagnostic> diagnostics, OutputFormat format,
                             bool show_summary, const SourceTexts* texts = nullptr);

// The one way diagnostics are printed (check runs and the fixer alike).
Status render_diagnostics(std::span<const Diagnostic> diagnostics, OutputFormat format, bool show_summary,
                          const SourceTexts* texts = nullptr);

}  // namespace brevant::report
