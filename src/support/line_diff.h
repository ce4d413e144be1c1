// A minimal line diff of two texts in linear memory, and its rendering as a
// unified diff. Lines end after every "\n" (the terminator belongs to the
// line); the last line may have none. Only "\n" ends a line, because that is
// where patch tools split a diff: a lone "\r" stays inside its line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::support {

// The lines of a text, each with its terminator.
std::vector<std::string_view> split_lines(std::string_view text);

// Which lines a minimal edit script removes from `old_lines` and adds from
// `new_lines`; every other line is paired, in order, with an equal line of
// the other side.
struct LineChanges {
  std::vector<bool> removed;  // one flag per old line
  std::vector<bool> added;    // one flag per new line
};

// Myers' O((N+M)D) algorithm with the linear-space refinement: fast when the
// texts are alike, never more memory than a few words per line.
LineChanges diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines);

// The hunks of a unified diff of two texts, with `context` unchanged lines on
// each side; changes separated by at most 2 * context unchanged lines share a
// hunk. Empty when the texts are equal. A line without a final "\n" is
// followed by the "\ No newline at end of file" marker.
std::string unified_hunks(std::string_view old_text, std::string_view new_text, size_t context = 3);

}  // namespace brevant::support
