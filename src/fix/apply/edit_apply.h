// Applying one file's edits to its text: deletions merged, call-site edits
// inside a deleted range dropped, and everything applied from the end of the
// text backwards with the offsets of the original text.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fix/fix_records.h"
#include "support/line_diff.h"
#include "support/path_order.h"

namespace brevant::fix {

// The edited text, where it differs from the original (in text order), and
// how many call sites (distinct `site`s of the text edits that survived the
// deletions) it updates.
struct EditedText {
  std::string text;
  std::vector<support::ChangedSpan> changes;
  size_t call_sites = 0;
};

// Two surviving edits that touch the same bytes: applying one on top of the
// other would corrupt the text, so the file must be left alone.
struct OverlappingEdits {
  Edit first;   // the edit that starts later
  Edit second;  // an edit that reaches into it
};

// An edit whose range does not fit the text (past its end, or splitting a
// character): the text is not the one the edits were planned for.
struct EditOutsideText {
  Edit edit;
};

using EditOutcome = std::variant<EditedText, OverlappingEdits, EditOutsideText>;

// `edits` in the order they were planned, followed by `more`, as one list; an
// empty `text` is a deletion.
EditOutcome apply_edits(std::string_view text, std::span<const Edit> edits, std::span<const Edit> more = {});

// A file whose edited text parsed: the text as read (no byte-order mark) and
// the text to write.
struct Rewrite {
  std::string old_text;
  std::string new_text;
  std::vector<support::ChangedSpan> changes;  // where the two differ, in text order
};

// By path as collected, in path order.
using Rewrites = support::PathMap<Rewrite>;

}  // namespace brevant::fix
