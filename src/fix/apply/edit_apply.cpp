// The edits are applied to one copy of the text in a single pass from the end
// backwards, so no offset ever needs recomputing; that holds only while each
// edit ends at or before the start of the one applied before it, which is
// checked before anything is applied.
#include "fix/apply/edit_apply.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brevant::fix {
namespace {

struct Range {
  uint32_t start, end;
};

// Sorted, and merged where they share bytes. Ranges that only touch stay
// apart: an insertion where one ends and the next starts lies in neither.
std::vector<Range> merged(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
  std::vector<Range> out;
  for (const Range& r : ranges) {
    if (r.start == r.end) continue;
    if (!out.empty() && r.start < out.back().end) {
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// The deletions' whole ranges (text edits inside them are dropped), and the
// bytes they remove: each range without the spans it keeps.
void deletion_ranges(std::span<const Edit> edits, std::span<const Edit> more, std::vector<Range>& whole,
                     std::vector<Range>& removed) {
  std::vector<Range> all, pieces;
  for (std::span<const Edit> part : {edits, more}) {
    for (const Edit& e : part) {
      if (!e.text.empty()) continue;
      all.push_back({e.start, e.end});
      uint32_t at = e.start;
      for (const TextRange& k : e.kept) {
        if (k.start > at) pieces.push_back({at, std::min(k.start, e.end)});
        at = std::max(at, k.end);
      }
      if (at < e.end) pieces.push_back({at, e.end});
    }
  }
  whole = merged(std::move(all));
  removed = merged(std::move(pieces));
}

// The merged range that holds the offset with bytes of it on both sides: an
// insertion at a deletion's start goes before it, one at its end after it.
const Range* strictly_inside(const std::vector<Range>& ranges, uint32_t offset) {
  auto it = std::lower_bound(ranges.begin(), ranges.end(), offset,
                             [](const Range& r, uint32_t value) { return r.start < value; });
  if (it == ranges.begin()) return nullptr;
  const Range& r = *std::prev(it);
  return offset < r.end ? &r : nullptr;
}

bool on_character_boundary(std::string_view text, uint32_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

Edit deletion(const Range& r) {
  return Edit{.text = {}, .start = r.start, .end = r.end, .site = r.start, .supplies = {}};
}

// A text edit inside a deletion goes with the call it belongs to, which the
// deletion removes whole. Anything else would leave the call in place without
// its edit: an edit that the file cannot take, reported as overlapping.
std::optional<OverlappingEdits> lost_edit(std::span<const Edit> edits, std::span<const Edit> more,
                                          const std::vector<Range>& whole) {
  std::map<uint32_t, Range> dropped_sites;  // site -> the deletion that takes it
  for (std::span<const Edit> part : {edits, more}) {
    for (const Edit& e : part) {
      if (e.text.empty()) continue;
      const Range* in = strictly_inside(whole, e.start);
      if (in == nullptr) continue;
      if (e.site < in->start || e.site >= in->end) return OverlappingEdits{deletion(*in), e};
      dropped_sites.emplace(e.site, *in);
    }
  }
  if (dropped_sites.empty()) return std::nullopt;
  for (std::span<const Edit> part : {edits, more}) {
    for (const Edit& e : part) {
      auto site = dropped_sites.find(e.site);
      if (e.text.empty() || site == dropped_sites.end() || strictly_inside(whole, e.start) != nullptr) continue;
      return OverlappingEdits{deletion(site->second), e};
    }
  }
  return std::nullopt;
}

// The edits that are applied, in the order they are: the removed pieces and
// the surviving text edits, by start descending; at one start a deletion
// comes first (so that an insertion there lands before it), then the text
// edits in plan order. The deletions are kept in `deletions`, which the list
// points into.
std::vector<const Edit*> edits_to_apply(std::span<const Edit> edits, std::span<const Edit> more,
                                        const std::vector<Range>& whole, const std::vector<Range>& removed,
                                        std::vector<Edit>& deletions, size_t& call_sites) {
  std::vector<const Edit*> list;
  deletions.reserve(removed.size());
  for (const Range& r : removed) {
    deletions.push_back(deletion(r));
    list.push_back(&deletions.back());
  }
  std::vector<uint32_t> sites;
  for (std::span<const Edit> part : {edits, more}) {
    for (const Edit& e : part) {
      if (e.text.empty() || strictly_inside(whole, e.start) != nullptr) continue;
      sites.push_back(e.site);
      list.push_back(&e);
    }
  }
  std::sort(sites.begin(), sites.end());
  call_sites = static_cast<size_t>(std::unique(sites.begin(), sites.end()) - sites.begin());
  std::stable_sort(list.begin(), list.end(), [](const Edit* a, const Edit* b) { return a->start > b->start; });
  return list;
}

}  // namespace

EditOutcome apply_edits(std::string_view text, std::span<const Edit> edits, std::span<const Edit> more) {
  std::vector<Range> whole, removed;
  deletion_ranges(edits, more, whole, removed);
  if (auto lost = lost_edit(edits, more, whole)) return *std::move(lost);
  size_t call_sites = 0;
  std::vector<Edit> deletions;
  std::vector<const Edit*> list = edits_to_apply(edits, more, whole, removed, deletions, call_sites);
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
