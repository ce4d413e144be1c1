// The four output formats. The text formats are formatted in blocks on the pool
// and written in order. Diagnostics arrive sorted, so within a block the full
// format keeps only the previous file's text and line table: each file is read
// at most once per run of diagnostics on it in a block.
#include "report/output.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "report/console.h"
#include "support/display_width.h"
#include "support/path_order.h"
#include "support/source_text.h"
#include "support/utf8.h"
#include "support/worker_pool.h"

namespace brevant::report {
namespace {

// Diagnostics a block: blocks are formatted on the pool and written in order.
constexpr size_t kBlockSize = 2048;
// Blocks a wave: one wave's text is held at a time.
constexpr size_t kWaveBlocks = 32;

// Formats `diagnostics` in blocks, `render_block(block, text)` appending a
// block's text, and hands the texts to `sink` in order.
template <class RenderBlock>
void render_in_blocks(const TextSink& sink, std::span<const Diagnostic> diagnostics, const RenderBlock& render_block) {
  support::format_in_blocks(
      diagnostics.size(), kBlockSize, kWaveBlocks,
      [&](size_t first, size_t end, std::string& text) { render_block(diagnostics.subspan(first, end - first), text); },
      [&](const std::string& text) { sink(text); });
}

void append_concise_line(std::string& out, const std::string& shown_path, const Diagnostic& d) {
  fmt::format_to(std::back_inserter(out), "{}:{}:{}: {} {}\n", shown_path, d.line, d.column, d.code, d.message);
}

// The one-entry cache of the full format.
struct CachedSource {
  std::filesystem::path path;
  bool readable = false;
  std::string text;
  support::LineStarts starts;  // only the starts inside the text: one per line
};

void load_source(CachedSource& cache, const std::filesystem::path& path, const SourceTexts* texts) {
  cache.path = path;
  cache.text.clear();
  cache.starts.clear();
  const std::string_view* given = nullptr;
  if (texts) {
    if (auto it = texts->find(path); it != texts->end()) given = &it->second;
  }
  Result<std::string> text = given ? Result<std::string>(std::string(*given)) : support::read_source(path);
  cache.readable = text.has_value();
  if (!cache.readable) return;
  cache.text = std::move(*text);
  cache.starts = support::line_starts(cache.text);
  while (!cache.starts.empty() && cache.starts.back() >= cache.text.size()) cache.starts.pop_back();
}

size_t decimal_digits(uint64_t value) {
  size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// Spaces that put the caret under the first character of the reported column
// as a terminal shows the excerpt line after its gutter: tabs expand to the
// next multiple of 8, wide characters take two columns.
std::string caret_padding(std::string_view line_text, uint64_t column, size_t gutter_width) {
  size_t chars = column > 1 ? static_cast<size_t>(column - 1) : 0;
  std::string shown = escape_control_chars(line_text.substr(0, support::prefix_bytes(line_text, chars)));
  std::string padding;
  size_t terminal_column = gutter_width;
  for (size_t pos = 0; pos < shown.size();) {
    support::DecodedChar c = support::decode_utf8(shown, pos);
    pos += c.length;
    size_t spaces = c.value == U'\t' ? 8 - terminal_column % 8 : support::display_width(c.value);
    padding.append(spaces, ' ');
    terminal_column += spaces;
  }
  return padding;
}

void render_excerpt(std::string& out, const CachedSource& source, uint64_t line, uint64_t column) {
  if (!source.readable || line < 1 || line > source.starts.size()) return;
  size_t start = source.starts[line - 1];
  size_t end = line < source.starts.size() ? source.starts[line] : source.text.size();
  std::string_view text = std::string_view(source.text).substr(start, end - start);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);

  size_t w = decimal_digits(line);
  auto to = std::back_inserter(out);
  fmt::format_to(to, "{:{}} |\n", "", w);
  fmt::format_to(to, "{} | {}\n", line, escape_control_chars(text));
  fmt::format_to(to, "{:{}} | {}^\n", "", w, caret_padding(text, column, w + 3));
  fmt::format_to(to, "{:{}} |\n", "", w);
}

void render_text(const TextSink& sink, std::span<const Diagnostic> diagnostics, bool full, bool show_summary,
                 const SourceTexts* texts) {
  render_in_blocks(sink, diagnostics, [&](std::span<const Diagnostic> block, std::string& out) {
    support::ShownPath shown;
    std::optional<CachedSource> cache;
    for (const Diagnostic& d : block) {
      append_concise_line(out, shown.of(d.path), d);
      if (!full) continue;
      if (!cache || support::compare_paths(cache->path, d.path) != 0) {
        if (!cache) cache.emplace();
        load_source(*cache, d.path, texts);
      }
      render_excerpt(out, *cache, d.line, d.column);
    }
  });
  if (show_summary && !diagnostics.empty()) {
    sink(fmt::format("Found {} error{}.\n", diagnostics.size(), diagnostics.size() == 1 ? "" : "s"));
  }
}

Status render_json(const TextSink& sink, std::span<const Diagnostic> diagnostics) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const JsonDiagnostic& d : to_json_diagnostics(diagnostics)) {
    nlohmann::ordered_json object;
    object["path"] = d.path;
    object["line"] = d.line;
    object["column"] = d.column;
    object["code"] = d.code;
    object["message"] = d.message;
    array.push_back(std::move(object));
  }
  std::string text;
  try {
    text = array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  text += '\n';
  sink(text);
  return {};
}

std::string github_file(const std::filesystem::path& path) {
  std::string escaped = escape_annotation(support::display_path(path));
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == ':') {
      out += "%3A";
    } else if (c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::strong_ordering compare_diagnostics(const Diagnostic& a, const Diagnostic& b) {
  if (auto c = support::compare_paths(a.path, b.path); c != 0) return c;
  if (auto c = a.line <=> b.line; c != 0) return c;
  return a.column <=> b.column;
}

void sort_diagnostics(std::vector<Diagnostic>& diagnostics) {
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [](const Diagnostic& a, const Diagnostic& b) { return compare_diagnostics(a, b) < 0; });
}

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    support::DecodedChar c = support::decode_utf8(text, pos);
    char32_t v = c.value;
    if (!c.valid) {
      support::append_utf8(out, support::kReplacementChar);
    } else if (v == U'\t' || !(v < 0x20 || (v >= 0x7F && v <= 0x9F))) {
      out.append(text.substr(pos, c.length));
    } else if (v == U'\n') {
      out += "\\n";
    } else if (v == U'\r') {
      out += "\\r";
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(v));
    }
    pos += c.length;
  }
  return out;
}

std::string escape_annotation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<JsonDiagnostic> to_json_diagnostics(std::span<const Diagnostic> diagnostics) {
  std::vector<JsonDiagnostic> out;
  out.reserve(diagnostics.size());
  for (const Diagnostic& d : diagnostics) {
    out.push_back({support::display_path(d.path), d.code, d.message, d.line, d.column});
  }
  return out;
}

Status render_diagnostics_to(const TextSink& sink, std::span<const Diagnostic> diagnostics, OutputFormat format,
                             bool show_summary, const SourceTexts* texts) {
  switch (format) {
    case OutputFormat::Full: render_text(sink, diagnostics, true, show_summary, texts); return {};
    case OutputFormat::Concise: render_text(sink, diagnostics, false, show_summary, texts); return {};
    case OutputFormat::Json: return render_json(sink, diagnostics);
    case OutputFormat::Github:
      render_in_blocks(sink, diagnostics, [](std::span<const Diagnostic> block, std::string& out) {
        support::ShownPath file(github_file);
        for (const Diagnostic& d : block) {
          fmt::format_to(std::back_inserter(out), "::error file={},line={},col={},title={}::{}\n", file.of(d.path),
                         d.line, d.column, d.code, escape_annotation(d.message));
        }
      });
      return {};
  }
  return {};
}

Status render_diagnostics(std::span<const Diagnostic> diagnostics, OutputFormat format, bool show_summary,
                          const SourceTexts* texts) {
  return render_diagnostics_to([](std::string_view text) { write_stdout(text); }, diagnostics, format, show_summary,
                               texts);
}

}  // namespace brevant::report
