// Reading Python source files and the small text helpers built on them: line
// tables, offset-to-column conversion and qualified names. Stateless and safe
// to call from any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brevant::support {

// The operating system's description of an errno value ("No such file or
// directory"): the one form in which every OS error is shown to users.
std::string os_error_text(int error_number);

// Reads a whole file as UTF-8 text and drops one leading byte-order mark.
// Fails with "could not read {path}: {reason}"; the reason is the OS error
// text, "stream did not contain valid UTF-8", or "file is too large" for a
// file of 4 GiB or more, whose offsets would not fit 32 bits.
Result<std::string> read_source(const std::filesystem::path& path);

// A 64-bit fingerprint of a text: what a later read of the same file is
// compared by, to see that the file has not changed in between.
uint64_t text_fingerprint(std::string_view text);

// The files' indices, largest first, ties in list order: work on a file costs
// about its size, so a pool handed the files in this order does not end on a
// large file started last. A file that cannot be sized counts as empty (reading
// it reports why). The files are sized on the worker pool.
std::vector<uint32_t> largest_files_first(const std::vector<std::filesystem::path>& files);

// Offsets of line starts: 0, then the offset after every "\n", "\r\n" or lone
// "\r". A text ending in a terminator has a last entry equal to its length.
using LineStarts = std::vector<uint64_t>;

LineStarts line_starts(std::string_view text);

struct LineColumn {
  uint64_t line = 0;    // 1-based
  uint64_t column = 0;  // 1-based, in characters
  bool operator==(const LineColumn&) const = default;
};

// Converts a byte offset of `text` (on a character boundary, not past the end)
// to its 1-based line and character column. An offset past the end is taken
// as the end.
LineColumn line_column(const LineStarts& starts, std::string_view text, uint32_t offset);

// "Outer.Inner.name"; the bare name for an empty scope path.
std::string qualified_name(std::span<const std::string> scope, std::string_view name);
std::string qualified_name(std::span<const std::string_view> scope, std::string_view name);

// "outer.<locals>.inner"; the bare name for an empty scope path.
std::string locals_qualified_name(std::span<const std::string> scope, std::string_view name);
std::string locals_qualified_name(std::span<const std::string_view> scope, std::string_view name);

}  // namespace brevant::support
