// The records of one fix run: the edits of one file, what the call-site pass
// reports for each file, and the merged plan that is applied and written.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/fix_target.h"
#include "support/path_order.h"
#include "support/text_range.h"

namespace brevant::fix {

// One change to one file's text; offsets are bytes into the text as read_source
// returns it (a leading byte-order mark already removed).
struct Edit {
  std::string text;    // replacement; empty deletes start..end
  uint32_t start = 0;  // first byte replaced
  uint32_t end = 0;    // first byte after the replaced bytes; start == end inserts
  uint32_t site = 0;   // the call or decorator the edit belongs to (its start); a deletion's own start
  // The removed defaults whose values this edit passes explicitly. When the
  // file cannot take its edits (its new text does not parse), these defaults
  // must stay, since the file's calls keep relying on them.
  std::vector<model::DefaultKey> supplies;
  // Of a deletion: spans inside start..end that stay, in text order (the
  // comments inside a removed default, with the blanks and line breaks
  // around them). An insertion inside one still counts as inside the deletion.
  std::vector<TextRange> kept = {};
  bool operator==(const Edit&) const = default;
};

// What the call-site pass yields for one file.
struct FileFix {
  std::vector<Edit> edits;                  // in the order the pass produced them
  std::vector<model::SkippedCall> skipped;  // in the order it recorded them
  std::set<model::DefaultKey> vetoed;       // defaults that must stay
  std::string text;                         // the text the edits were made for; kept only with edits
};

// When any of `triggers` stays in the source, every key of `implied` must stay too.
struct VetoRule {
  std::vector<model::DefaultKey> triggers;
  std::vector<model::DefaultKey> implied;
};

// The call-site pass merged over every file, before the deletions of the
// diagnostics' fix ranges are added.
struct CallSitePlan {
  // Checked file as collected -> its call-site edits, in file order.
  support::PathMap<std::vector<Edit>> edits_by_path;
  // Sorted by path, line and column; the pass's entries before the check's at one place.
  std::vector<model::SkippedCall> skipped;
  std::set<model::DefaultKey> vetoed;
  // Checked file as collected -> the text its call-site edits were made for.
  support::PathMap<std::string> texts;
  // Checked file as collected -> the fingerprint of the text the check read
  // (support::text_fingerprint): a file's edits go only into that text.
  support::PathMap<uint64_t> checked_fingerprints;
  // Applied to the vetoes added after the pass (a file whose calls keep
  // relying on defaults because its own edits could not be applied).
  std::vector<VetoRule> veto_rules;
};

}  // namespace brevant::fix
