// A line diff of two texts in linear memory, minimal unless that is costly,
// and its rendering as a unified diff. Lines end after every "\n" (the
// terminator belongs to the line); the last line may have none. Only "\n" ends a line, because that is
// where patch tools split a diff: a lone "\r" stays inside its line.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::support {

// The lines of a text, each with its terminator.
std::vector<std::string_view> split_lines(std::string_view text);

// Which lines an edit script removes from `old_lines` and adds from
// `new_lines`; every other line is paired, in order, with an equal line of
// the other side.
struct LineChanges {
  std::vector<bool> removed;  // one flag per old line
  std::vector<bool> added;    // one flag per new line
};

// How long the search for a minimal script may run. The plain search over
// all lines stops once its work (about one unit per line comparison) exceeds
// `work`. A second search then runs on the lines that might match and splits
// them into boxes; in a box of n + m lines it takes at most
// max(min_steps, work / (n + m)) edit steps from each end. A box that needs
// more is split at the point its search reached furthest, so the script stays
// valid but may no longer be minimal. With the defaults, a box of up to 8192
// lines, or whose script has up to 512 edits, keeps a minimal script.
struct SearchLimits {
  size_t min_steps = 256;
  size_t work = size_t{1} << 25;
};

// Myers' O((N+M)D) algorithm with the linear-space refinement, bounded by
// `limits`; the second search sets aside the lines found on one side only
// (no script can pair them), so that it sees only lines that might match.
// Fast when the texts are alike, never more memory than a few words per
// line, and O((N+M) * min_steps + work * log(N+M)) time whatever the texts.
LineChanges diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
                       const SearchLimits& limits = {});

// The hunks of a unified diff of two texts, with `context` unchanged lines on
// each side; changes separated by at most 2 * context unchanged lines share a
// hunk. Empty when the texts are equal. A line without a final "\n" is
// followed by the "\ No newline at end of file" marker.
std::string unified_hunks(std::string_view old_text, std::string_view new_text, size_t context = 3);

// A stretch of the old text (bytes [old_start, old_end)) that the new text
// holds as [new_start, new_end) instead.
struct ChangedSpan {
  size_t old_start = 0;
  size_t old_end = 0;
  size_t new_start = 0;
  size_t new_end = 0;
};

// The same hunks for two texts that differ only in `changes` (in text order,
// none overlapping another): only the lines a change touches are compared,
// the others pair up as they stand, and past a count of line feeds the work
// grows with the changed lines alone. When the texts outside the changes are
// not the same, every line is compared as above.
std::string unified_hunks(std::string_view old_text, std::string_view new_text, std::span<const ChangedSpan> changes,
                          size_t context = 3);

}  // namespace brevant::support
