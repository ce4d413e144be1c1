// The edits are applied to one copy of the text in a single pass from the end
// backwards, so no offset ever needs recomputing; that holds only while each
// edit ends at or before the start of the one applied before it, which is
// checked before anything is applied.
#include "fix/edit_apply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace brevant::fix {
namespace {

struct Range {
  uint32_t start, end;
};

std::vector<Range> merged_deletions(std::span<const Edit> edits, std::span<const Edit> more) {
  std::vector<Range> ranges;
  for (std::span<const Edit> part : {edits, more}) {
    for (const Edit& e : part) {
      if (e.text.empty()) ranges.push_back({e.start, e.end});
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && r.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

bool inside_deletion(const std::vector<Range>& merged, uint32_t offset) {
  // The last merged range that starts at or before the offset.
  auto it = std::upper_bound(merged.begin(), merged.end(), offset,
                             [](uint32_t value, const Range& r) { return value < r.start; });
  return it != merged.begin() && offset < std::prev(it)->end;
}

bool on_character_boundary(std::string_view text, uint32_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The edits that are applied, in the order they are: the surviving text edits
// and the merged deletions, by start descending, ties in plan order. The
// merged deletions are kept in `deletions`, which the list points into.
std::vector<const Edit*> edits_to_apply(std::span<const Edit> edits, std::span<const Edit> more,
                                        std::vector<Edit>& deletions, size_t& call_sites) {
  std::vector<Range> merged = merged_deletions(edits, more);
  std::vector<const Edit*> list;
  std::vector<uint32_t> sites;
  for (std::span<const Edit> part : {edits, more}) {
    for (const Edit& e : part) {
      if (e.text.empty() || inside_deletion(merged, e.start)) continue;
      sites.push_back(e.site);
      list.push_back(&e);
    }
  }
  std::sort(sites.begin(), sites.end());
  call_sites = static_cast<size_t>(std::unique(sites.begin(), sites.end()) - sites.begin());
  deletions.reserve(merged.size());
  for (const Range& r : merged) {
    deletions.push_back(Edit{.text = {}, .start = r.start, .end = r.end, .site = r.start, .supplies = {}});
    list.push_back(&deletions.back());
  }
  std::stable_sort(list.begin(), list.end(), [](const Edit* a, const Edit* b) { return a->start > b->start; });
  return list;
}

}  // namespace

EditOutcome apply_edits(std::string_view text, std::span<const Edit> edits, std::span<const Edit> more) {
  size_t call_sites = 0;
  std::vector<Edit> deletions;
  std::vector<const Edit*> list = edits_to_apply(edits, more, deletions, call_sites);
  for (size_t i = 0; i < list.size(); ++i) {
    const Edit& e = *list[i];
    if (e.start > e.end || e.end > text.size() || !on_character_boundary(text, e.start) ||
        !on_character_boundary(text, e.end)) {
      return EditOutsideText{e};
    }
    // Each edit is applied after the one before it in the list and must only
    // touch bytes that are still the original ones: those before its start.
    if (i > 0 && e.end > list[i - 1]->start) return OverlappingEdits{*list[i - 1], e};
  }

  // Built forwards in one pass (replacing in place from the end would move the
  // rest of the text for every edit). The list runs by start descending, so it
  // is read backwards; edits at one place then land in the order that
  // applying the list from the end gives.
  std::string out;
  std::vector<support::ChangedSpan> changes;
  changes.reserve(list.size());
  size_t grown = text.size();
  for (const Edit* e : list) grown += e->text.size();
  out.reserve(grown);
  uint32_t copied = 0;  // the original text is copied up to here
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const Edit& e = **it;
    if (e.start < copied) {  // refused above; applying it would corrupt the text
      std::fputs("brevant: internal error: overlapping edits reached the text\n", stderr);
      std::abort();
    }
    out.append(text.substr(copied, e.start - copied));
    const size_t at = out.size();
    out.append(e.text);
    changes.push_back({e.start, e.end, at, out.size()});
    copied = e.end;
  }
  out.append(text.substr(copied));
  return EditedText{std::move(out), std::move(changes), call_sites};
}

}  // namespace brevant::fix
