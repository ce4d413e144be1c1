// The four output formats, formatted in pieces on the pool and written in order
// as they are done. Diagnostics arrive sorted, so the full format reads each
// file once per run of diagnostics on it, and holds only the texts of the
// files the pieces under way show.
#include "report/output.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tbb/task_group.h>

#include "report/console.h"
#include "support/display_width.h"
#include "support/path_order.h"
#include "support/source_text.h"
#include "support/utf8.h"
#include "support/worker_pool.h"

namespace brevant::report {
namespace {

// The output is formatted in pieces on the pool and written in order as each
// is done, so that only the pieces under way are held. A piece ends once its
// estimated text, with the texts of the files it was the first to read, passes
// kPieceBytes, or at kPieceDiagnostics diagnostics: a few hundred, so that a
// run's usual ten thousand make pieces for every thread of the pool.
constexpr size_t kPieceBytes = size_t{1} << 20;
constexpr size_t kPieceDiagnostics = 256;
constexpr size_t kPiecesInFlight = 16;

void append_concise_line(std::string& out, const std::string& shown_path, const Diagnostic& d) {
  fmt::format_to(std::back_inserter(out), "{}:{}:{}: {} {}\n", shown_path, d.line, d.column, d.code, d.message);
}

// A file's text and line table for the full format's excerpts, read once for
// each run of diagnostics on it and shared by the pieces they fall into. It is
// read by whichever comes first: the read started ahead on the pool, or the
// piece cutter that needs it.
struct Source {
  Source(const std::filesystem::path& path, const SourceTexts* texts) : path(path), texts(texts) {}

  void load() {
    std::call_once(loaded, [&] {
      if (auto it = texts ? texts->find(path) : SourceTexts::const_iterator(); texts && it != texts->end()) {
        text = it->second;
      } else {
        Result<std::string> got = support::read_source(path);
        if (!got) return;
        read = std::move(*got);
        text = read;
      }
      readable = true;
      starts = support::line_starts(text);
      while (!starts.empty() && starts.back() >= text.size()) starts.pop_back();
    });
  }

  const std::filesystem::path& path;
  const SourceTexts* texts;
  std::once_flag loaded;
  bool readable = false;
  std::string read;  // the text when it was read here
  std::string_view text;
  support::LineStarts starts;  // only the starts inside the text: one per line
};

// The bytes of line `line` (1-based), none when there is no such line.
size_t line_length(const Source& source, uint64_t line) {
  if (!source.readable || line < 1 || line > source.starts.size()) return 0;
  size_t end = line < source.starts.size() ? source.starts[line] : source.text.size();
  return end - source.starts[line - 1];
}

// Diagnostics [first, end) and, for the full format, the sources of the files
// they are on, in order: a new one wherever the path changes.
struct Piece {
  size_t first = 0;
  size_t end = 0;
  std::vector<std::shared_ptr<const Source>> sources;
};

// Files read ahead of the piece cutter, on the pool: the cutter waits for
// each file in turn, and with only a few reads under way it waits for most.
constexpr size_t kSourcesAhead = 32;

// Cuts the diagnostics into pieces, one after the other, and for the full
// format reads each run's file, the next few ahead on the pool.
class PieceCutter {
 public:
  PieceCutter(std::span<const Diagnostic> diagnostics, bool excerpts, const SourceTexts* texts)
      : diagnostics_(diagnostics), excerpts_(excerpts), texts_(texts) {
    if (excerpts_) find_run_starts();
  }
  PieceCutter(const PieceCutter&) = delete;
  PieceCutter& operator=(const PieceCutter&) = delete;
  ~PieceCutter() {
    // A read that failed to allocate is met again by the cutter, or no longer needed.
    try {
      reads_.wait();
    } catch (...) {
    }
  }

  std::optional<Piece> operator()() {
    if (next_ == diagnostics_.size()) return std::nullopt;
    Piece piece;
    piece.first = next_;
    size_t bytes = 0;
    while (next_ < diagnostics_.size() && next_ - piece.first < kPieceDiagnostics && bytes < kPieceBytes) {
      const Diagnostic& d = diagnostics_[next_++];
      bytes += d.path.native().size() + d.message.size() + 48;
      if (!excerpts_) continue;
      if (!current_ || run_starts_[next_ - 1]) {
        current_ = next_source();
        bytes += current_->read.size();
        piece.sources.push_back(current_);
      } else if (piece.sources.empty()) {
        piece.sources.push_back(current_);
      }
      // The line and the caret's padding, each about as long as the line.
      bytes += 2 * line_length(*current_, d.line);
    }
    piece.end = next_;
    return piece;
  }

 private:
  // The source of the next run of diagnostics on one file, read.
  std::shared_ptr<Source> next_source() {
    while (ahead_.size() < kSourcesAhead && scanned_ < diagnostics_.size()) {
      const std::filesystem::path& path = diagnostics_[scanned_].path;
      do {
        ++scanned_;
      } while (scanned_ < diagnostics_.size() && !run_starts_[scanned_]);
      auto source = std::make_shared<Source>(path, texts_);
      reads_.run([source] { source->load(); });
      ahead_.push_back(std::move(source));
    }
    std::shared_ptr<Source> source = std::move(ahead_.front());
    ahead_.pop_front();
    source->load();
    return source;
  }

  // Marks each diagnostic on another file than the one before. The paths'
  // texts were written on the pool's threads and sit in their caches, so they
  // are compared there, a block at a time, rather than one by one as the
  // cutter goes.
  void find_run_starts() {
    constexpr size_t kBlock = 1024;
    run_starts_.assign(diagnostics_.size(), 0);
    support::parallel_for_index((diagnostics_.size() + kBlock - 1) / kBlock, [&](size_t block) {
      const size_t end = std::min(diagnostics_.size(), (block + 1) * kBlock);
      for (size_t i = block * kBlock; i < end; ++i)
        run_starts_[i] = i == 0 || support::compare_paths(diagnostics_[i - 1].path, diagnostics_[i].path) != 0;
    });
  }

  std::span<const Diagnostic> diagnostics_;
  std::vector<char> run_starts_;
  bool excerpts_;
  const SourceTexts* texts_;
  size_t next_ = 0;
  std::shared_ptr<const Source> current_;
  size_t scanned_ = 0;  // the diagnostics whose files are read or being read
  std::deque<std::shared_ptr<Source>> ahead_;
  tbb::task_group reads_;
};

// Formats every piece of `diagnostics`, `render(piece, text)` appending a
// piece's text, and hands the texts to `sink` in order.
template <class Render>
void render_in_pieces(const TextSink& sink, std::span<const Diagnostic> diagnostics, bool excerpts,
                      const SourceTexts* texts, const Render& render) {
  PieceCutter cutter(diagnostics, excerpts, texts);
  support::format_pieces_in_order(
      kPiecesInFlight, cutter,
      [&](const Piece& piece) {
        std::string text;
        render(piece, text);
        return text;
      },
      [&](const std::string& text) { sink(text); });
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
    // Printable ASCII is one column a character.
    size_t run = pos;
    while (run < shown.size() && shown[run] >= 0x20 && shown[run] < 0x7F) ++run;
    padding.append(run - pos, ' ');
    terminal_column += run - pos;
    pos = run;
    if (pos == shown.size()) break;
    support::DecodedChar c = support::decode_utf8(shown, pos);
    pos += c.length;
    size_t spaces = c.value == U'\t' ? 8 - terminal_column % 8 : support::display_width(c.value);
    padding.append(spaces, ' ');
    terminal_column += spaces;
  }
  return padding;
}

void render_excerpt(std::string& out, const Source& source, uint64_t line, uint64_t column) {
  if (!source.readable || line < 1 || line > source.starts.size()) return;
  size_t start = source.starts[line - 1];
  size_t end = line < source.starts.size() ? source.starts[line] : source.text.size();
  std::string_view text = source.text.substr(start, end - start);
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
  render_in_pieces(sink, diagnostics, full, texts, [&](const Piece& piece, std::string& out) {
    support::ShownPath shown;
    size_t source = 0;
    for (size_t i = piece.first; i < piece.end; ++i) {
      const Diagnostic& d = diagnostics[i];
      append_concise_line(out, shown.of(d.path), d);
      if (!full) continue;
      if (support::compare_paths(piece.sources[source]->path, d.path) != 0) ++source;
      render_excerpt(out, *piece.sources[source], d.line, d.column);
    }
  });
  if (show_summary && !diagnostics.empty()) {
    sink(fmt::format("Found {} error{}.\n", diagnostics.size(), diagnostics.size() == 1 ? "" : "s"));
  }
}

std::string json_string(const std::string& text) {
  // Printable ASCII other than the quote and the backslash is written as it
  // is, as the writer writes it; most paths, codes and messages are only that.
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (plain) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
  }
  return nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The array of objects as a JSON writer lays it out with an indent of two.
Status render_json(const TextSink& sink, std::span<const Diagnostic> diagnostics) {
  if (diagnostics.empty()) {
    sink("[]\n");
    return {};
  }
  try {
    render_in_pieces(sink, diagnostics, false, nullptr, [&](const Piece& piece, std::string& out) {
      if (piece.first == 0) out += "[\n";
      for (size_t i = piece.first; i < piece.end; ++i) {
        const Diagnostic& d = diagnostics[i];
        fmt::format_to(std::back_inserter(out),
                       "{}  {{\n    \"path\": {},\n    \"line\": {},\n    \"column\": {},\n    \"code\": {},\n    "
                       "\"message\": {}\n  }}",
                       i == 0 ? "" : ",\n", json_string(support::display_path(d.path)), d.line, d.column,
                       json_string(d.code), json_string(d.message));
      }
    });
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  sink("\n]\n");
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
    // A run of printable ASCII and tabs is copied as it is.
    size_t run = pos;
    while (run < text.size() && ((text[run] >= 0x20 && text[run] < 0x7F) || text[run] == '\t')) ++run;
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size()) break;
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
      render_in_pieces(sink, diagnostics, false, nullptr, [&](const Piece& piece, std::string& out) {
        support::ShownPath file(github_file);
        for (const Diagnostic& d : diagnostics.subspan(piece.first, piece.end - piece.first)) {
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
