// Lines are first replaced by small integers (equal lines, equal numbers), so
// the search compares words, not strings. The search finds the middle snake
// of the shortest edit script from both ends and recurses on the two halves;
// each level strips the common head and tail first.
//
// It runs in two passes. The first is the plain search over all lines, as
// long as its work (diagonals visited and lines compared) stays within
// `work`; most diffs end there, and the first pass alone decides them. Past
// that budget the second pass starts over: it strips the common head and
// tail, and sets aside as changed the lines of the rest that the other side
// lacks (no common subsequence holds them, so the script stays minimal), then
// searches the remaining lines with a bound per box. A search that takes more
// than L = max(min_steps, work / (n + m)) steps in a box of n + m lines stops
// and splits the box at the point one of its ends reached furthest (as xdiff
// does). That point lies at most L edits from its corner, so the corner's
// part is then solved minimally in O(L * size of the part); and the stopped
// search cost as much, as its snakes follow at most 4L diagonals, none
// further from its corner than the point is. The parts cut off add up to the
// box, which bounds the whole at O((N + M) * min_steps + work * log(N + M)).
#include "support/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

namespace brevant::support {
namespace {

class MiddleSnakeSearch {
 public:
  // `a` and `b` are the lines the search sees; `a_lines[x]` and `b_lines[y]`
  // say which old and new lines they are (none: the same). A search with a
  // budget never stops a box early, but gives up once its work exceeds the
  // budget; one without stops each box after its allowance of steps.
  MiddleSnakeSearch(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                    const std::vector<uint32_t>* a_lines, const std::vector<uint32_t>* b_lines,
                    const SearchLimits& limits, std::optional<size_t> budget, LineChanges& changes)
      : a_(a), b_(b), a_lines_(a_lines), b_lines_(b_lines), limits_(limits), budget_(budget), changes_(changes) {
    const size_t diagonals = a.size() + b.size() + 3;
    forward_.resize(diagonals);
    backward_.resize(diagonals);
    offset_ = static_cast<ptrdiff_t>(b.size()) + 1;
  }

  // False when the budget ran out; the changes are then incomplete.
  bool run() {
    compare(0, static_cast<ptrdiff_t>(a_.size()), 0, static_cast<ptrdiff_t>(b_.size()));
    return !exhausted_;
  }

 private:
  void compare(ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim) {
    while (!exhausted_) {
      while (xoff < xlim && yoff < ylim && a_[xoff] == b_[yoff]) ++xoff, ++yoff;
      while (xoff < xlim && yoff < ylim && a_[xlim - 1] == b_[ylim - 1]) --xlim, --ylim;
      if (xoff == xlim) {
        for (ptrdiff_t y = yoff; y < ylim; ++y) changes_.added[b_lines_ ? (*b_lines_)[y] : y] = true;
        return;
      }
      if (yoff == ylim) {
        for (ptrdiff_t x = xoff; x < xlim; ++x) changes_.removed[a_lines_ ? (*a_lines_)[x] : x] = true;
        return;
      }
      auto [xmid, ymid] = split(xoff, xlim, yoff, ylim);
      if (exhausted_) return;
      // Recurse into the smaller half and loop on the other, so the stack
      // stays shallow whatever the input.
      if ((xmid - xoff) + (ymid - yoff) < (xlim - xmid) + (ylim - ymid)) {
        compare(xoff, xmid, yoff, ymid);
        xoff = xmid;
        yoff = ymid;
      } else {
        compare(xmid, xlim, ymid, ylim);
        xlim = xmid;
        ylim = ymid;
      }
    }
  }

  ptrdiff_t& fd(ptrdiff_t k) { return forward_[k + offset_]; }
  ptrdiff_t& bd(ptrdiff_t k) { return backward_[k + offset_]; }

  // A point on a shortest edit script of the box, found where a forward and a
  // backward furthest-reaching path meet; or, once the search has taken its
  // allowance of steps, the furthest point either end reached. The box has no
  // common head or tail, so the point is strictly inside and both halves are
  // smaller. Sets `exhausted_` instead when the budget runs out.
  std::pair<ptrdiff_t, ptrdiff_t> split(ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim) {
    constexpr ptrdiff_t kNone = std::numeric_limits<ptrdiff_t>::max();
    const ptrdiff_t dmin = xoff - ylim, dmax = xlim - yoff;
    const ptrdiff_t fmid = xoff - yoff, bmid = xlim - ylim;
    ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    const size_t box = static_cast<size_t>((xlim - xoff) + (ylim - yoff));
    const size_t max_steps =
        budget_ ? std::numeric_limits<size_t>::max() : std::max(limits_.min_steps, limits_.work / box);
    fd(fmid) = xoff;
    bd(bmid) = xlim;
    for (size_t steps = 1;; ++steps) {
      if (fmin > dmin) {
        fd(--fmin - 1) = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        fd(++fmax + 1) = -1;
      } else {
        --fmax;
      }
      for (ptrdiff_t d = fmax; d >= fmin; d -= 2) {
        ptrdiff_t lo = fd(d - 1), hi = fd(d + 1);
        ptrdiff_t x = lo >= hi ? lo + 1 : hi;
        ptrdiff_t y = x - d, start = x;
        while (x < xlim && y < ylim && a_[x] == b_[y]) ++x, ++y;
        work_ += static_cast<size_t>(1 + x - start);
        fd(d) = x;
        if (odd && bmin <= d && d <= bmax && bd(d) <= x) return {x, y};
      }
      if (bmin > dmin) {
        bd(--bmin - 1) = kNone;
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        bd(++bmax + 1) = kNone;
      } else {
        --bmax;
      }
      for (ptrdiff_t d = bmax; d >= bmin; d -= 2) {
        ptrdiff_t lo = bd(d - 1), hi = bd(d + 1);
        ptrdiff_t x = lo < hi ? lo : hi - 1;
        ptrdiff_t y = x - d, start = x;
        while (xoff < x && yoff < y && a_[x - 1] == b_[y - 1]) --x, --y;
        work_ += static_cast<size_t>(1 + start - x);
        bd(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd(d)) return {x, y};
      }
      if (budget_ && work_ > *budget_) {
        exhausted_ = true;
        return {xoff, yoff};
      }
      if (steps >= max_steps) return furthest(xoff, xlim, yoff, ylim, fmin, fmax, bmin, bmax);
    }
  }

  // The point, among the ends of the forward paths and of the backward ones,
  // that leaves its corner furthest behind (counted in lines of both sides).
  std::pair<ptrdiff_t, ptrdiff_t> furthest(ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim,
                                           ptrdiff_t fmin, ptrdiff_t fmax, ptrdiff_t bmin, ptrdiff_t bmax) {
    ptrdiff_t forward_sum = -1, forward_x = xoff;
    for (ptrdiff_t d = fmax; d >= fmin; d -= 2) {
      ptrdiff_t x = std::min(fd(d), xlim), y = x - d;
      if (y > ylim) x = ylim + d, y = ylim;
      if (x + y > forward_sum) forward_sum = x + y, forward_x = x;
    }
    ptrdiff_t backward_sum = std::numeric_limits<ptrdiff_t>::max(), backward_x = xlim;
    for (ptrdiff_t d = bmax; d >= bmin; d -= 2) {
      ptrdiff_t x = std::max(bd(d), xoff), y = x - d;
      if (y < yoff) x = yoff + d, y = yoff;
      if (x + y < backward_sum) backward_sum = x + y, backward_x = x;
    }
    if ((xlim + ylim) - backward_sum < forward_sum - (xoff + yoff)) return {forward_x, forward_sum - forward_x};
    return {backward_x, backward_sum - backward_x};
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  const std::vector<uint32_t>* a_lines_;
  const std::vector<uint32_t>* b_lines_;
  const SearchLimits& limits_;
  const std::optional<size_t> budget_;
  LineChanges& changes_;
  size_t work_ = 0;
  bool exhausted_ = false;
  std::vector<ptrdiff_t> forward_, backward_;
  ptrdiff_t offset_ = 0;
};

enum class Op : uint8_t { Equal, Remove, Add };

std::string range_text(size_t first, size_t length) {
  if (length == 1) return fmt::format("{}", first + 1);
  if (length == 0) return fmt::format("{},0", first);
  return fmt::format("{},{}", first + 1, length);
}

void append_line(std::string& out, char tag, std::string_view line) {
  out += tag;
  out.append(line);
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

LineChanges diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
                       const SearchLimits& limits) {
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(old_lines.size() + new_lines.size());
  auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<uint32_t> out;
    out.reserve(lines.size());
    for (std::string_view line : lines)
      out.push_back(ids.emplace(line, static_cast<uint32_t>(ids.size())).first->second);
    return out;
  };
  const std::vector<uint32_t> a = number(old_lines), b = number(new_lines);
  LineChanges changes{std::vector<bool>(a.size()), std::vector<bool>(b.size())};
  if (MiddleSnakeSearch(a, b, nullptr, nullptr, limits, limits.work, changes).run()) return changes;
  changes = {std::vector<bool>(a.size()), std::vector<bool>(b.size())};

  size_t head = 0, a_end = a.size(), b_end = b.size();
  while (head < a_end && head < b_end && a[head] == b[head]) ++head;
  while (head < a_end && head < b_end && a[a_end - 1] == b[b_end - 1]) --a_end, --b_end;

  // Between head and tail, which lines each side holds.
  std::vector<bool> in_a(ids.size()), in_b(ids.size());
  for (size_t x = head; x < a_end; ++x) in_a[a[x]] = true;
  for (size_t y = head; y < b_end; ++y) in_b[b[y]] = true;
  std::vector<uint32_t> kept_a, kept_b, a_lines, b_lines;
  auto keep = [&](const std::vector<uint32_t>& side, size_t end, const std::vector<bool>& other,
                  std::vector<bool>& changed, std::vector<uint32_t>& kept, std::vector<uint32_t>& lines) {
    for (size_t i = head; i < end; ++i) {
      if (other[side[i]]) {
        kept.push_back(side[i]);
        lines.push_back(static_cast<uint32_t>(i));
      } else {
        changed[i] = true;
      }
    }
  };
  keep(a, a_end, in_b, changes.removed, kept_a, a_lines);
  keep(b, b_end, in_a, changes.added, kept_b, b_lines);
  MiddleSnakeSearch(kept_a, kept_b, &a_lines, &b_lines, limits, std::nullopt, changes).run();
  return changes;
}

namespace {

// Whether the texts are the same outside the changes, each change lying in
// its text and after the one before it, and the lengths between them alike.
bool describe_the_texts(std::string_view old_text, std::string_view new_text, std::span<const ChangedSpan> changes) {
  size_t old_at = 0, new_at = 0;
  for (const ChangedSpan& c : changes) {
    if (c.old_start < old_at || c.old_end < c.old_start || c.old_end > old_text.size()) return false;
    if (c.new_start < new_at || c.new_end < c.new_start || c.new_end > new_text.size()) return false;
    if (c.old_start - old_at != c.new_start - new_at) return false;
    if (old_text.substr(old_at, c.old_start - old_at) != new_text.substr(new_at, c.new_start - new_at)) return false;
    old_at = c.old_end;
    new_at = c.new_end;
  }
  return old_text.substr(old_at) == new_text.substr(new_at);
}

// The number of "\n" in [data, data + size): sixteen bytes at a time, each
// byte of the sum counting its lane's line feeds for up to 255 blocks.
size_t count_line_feeds(const char* data, size_t size) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  size_t count = 0, at = 0;
  while (size - at >= sizeof(Bytes)) {
    const size_t blocks = std::min<size_t>((size - at) / sizeof(Bytes), 255);
    Bytes sums = {};
    for (size_t i = 0; i < blocks; ++i, at += sizeof(Bytes)) {
      Bytes block;
      std::memcpy(&block, data + at, sizeof(Bytes));
      sums -= reinterpret_cast<Bytes>(block == '\n');  // a line feed's lane compares as all ones
    }
    for (size_t lane = 0; lane < sizeof(Bytes); ++lane) count += sums[lane];
  }
  for (; at < size; ++at) count += data[at] == '\n';
  return count;
}

// Which line holds an offset, for offsets asked in increasing order: the
// line feeds before it, counted from the offset asked before.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  size_t line_of(size_t offset) {
    lines_ += count_line_feeds(text_.data() + at_, offset - at_);
    at_ = offset;
    return lines_;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  size_t lines_ = 0;
};

// The first byte of the line holding `offset`.
size_t line_start(std::string_view text, size_t offset) {
  const size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

// The first byte after the line feed at or after `offset`; the text's end
// when there is none.
size_t end_of_line_at(std::string_view text, size_t offset) {
  const size_t feed = text.find('\n', offset);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

bool open_end(std::string_view text) { return !text.empty() && text.back() != '\n'; }

// The edit script in text order, with each run of unchanged lines as one
// step: the lines' text, and how many.
struct Segment {
  Op op;
  size_t old_index;  // the old line (Equal, Remove), or the old lines before it (Add)
  size_t new_index;  // the new line (Equal, Add), or the new lines before it (Remove)
  size_t count;           // lines: 1 unless Equal
  std::string_view text;  // the lines
};

void add_equal(std::vector<Segment>& script, size_t old_index, size_t new_index, size_t count, std::string_view text) {
  if (count == 0) return;
  if (!script.empty() && script.back().op == Op::Equal) {
    Segment& last = script.back();
    last.count += count;
    last.text = std::string_view(last.text.data(), last.text.size() + text.size());
    return;
  }
  script.push_back({Op::Equal, old_index, new_index, count, text});
}

// The first `count` lines of a run of whole lines, and its last.
std::string_view first_lines(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t i = 0; i < count; ++i) end = end_of_line_at(text, end);
  return text.substr(0, end);
}
std::string_view last_lines(std::string_view text, size_t count) {
  size_t start = text.size();
  for (size_t i = 0; i < count; ++i) start = line_start(text, start - 1);
  return text.substr(start);
}

void append_lines(std::string& out, char tag, std::string_view lines) {
  for (size_t at = 0; at < lines.size();) {
    const size_t end = end_of_line_at(lines, at);
    append_line(out, tag, lines.substr(at, end - at));
    at = end;
  }
}

// Lines of both texts and which of them changed (regions with no unchanged
// line between them, or the whole texts): their steps go into the script in
// text order, between two equal lines the removed ones before the added.
struct ChangedBlock {
  size_t old_first = 0, new_first = 0;
  std::vector<std::string_view> old_lines, new_lines;
  LineChanges changes;

  void flush(std::vector<Segment>& script) {
    const size_t n = old_lines.size(), m = new_lines.size();
    for (size_t i = 0, j = 0; i < n || j < m;) {
      if (i < n && changes.removed[i]) {
        script.push_back({Op::Remove, old_first + i, new_first + j, 1, old_lines[i]});
        ++i;
      } else if (j < m && changes.added[j]) {
        script.push_back({Op::Add, old_first + i, new_first + j, 1, new_lines[j]});
        ++j;
      } else {
        add_equal(script, old_first + i, new_first + j, 1, old_lines[i]);
        ++i, ++j;
      }
    }
    old_first += n, new_first += m;
    old_lines.clear(), new_lines.clear();
    changes.removed.clear(), changes.added.clear();
  }
};

// The hunks of a script: changes that at most 2 * context unchanged lines
// separate share a hunk, which shows up to `context` unchanged lines on each
// side.
std::string format_script(const std::vector<Segment>& script, size_t context) {
  std::string out;
  for (size_t at = 0; at < script.size();) {
    if (script[at].op == Op::Equal) {
      ++at;
      continue;
    }
    const Segment* before = at > 0 ? &script[at - 1] : nullptr;  // unchanged lines, if any
    const size_t lead = before != nullptr ? std::min(context, before->count) : 0;
    size_t end = at + 1;  // one past the hunk's last change
    while (end < script.size()) {
      if (script[end].op != Op::Equal) {
        ++end;
      } else if (end + 1 < script.size() && script[end].count <= 2 * context) {
        end += 2;  // the unchanged lines and the change after them
      } else {
        break;
      }
    }
    const Segment* after = end < script.size() ? &script[end] : nullptr;  // unchanged lines, if any
    const size_t trail = after != nullptr ? std::min(context, after->count) : 0;

    size_t old_first = script[at].old_index, new_first = script[at].new_index;
    if (lead != 0) {
      old_first = before->old_index + before->count - lead;
      new_first = before->new_index + before->count - lead;
    }
    size_t old_length = lead + trail, new_length = lead + trail;
    for (size_t k = at; k < end; ++k) {
      if (script[k].op != Op::Add) old_length += script[k].count;
      if (script[k].op != Op::Remove) new_length += script[k].count;
    }
    out += fmt::format("@@ -{} +{} @@\n", range_text(old_first, old_length), range_text(new_first, new_length));
    if (lead != 0) append_lines(out, ' ', last_lines(before->text, lead));
    for (size_t k = at; k < end; ++k) {
      const Segment& s = script[k];
      append_lines(out, s.op == Op::Equal ? ' ' : s.op == Op::Remove ? '-' : '+', s.text);
    }
    if (trail != 0) append_lines(out, ' ', first_lines(after->text, trail));
    at = end;
  }
  return out;
}

}  // namespace

std::string unified_hunks(std::string_view old_text, std::string_view new_text, size_t context) {
  ChangedBlock all;
  all.old_lines = split_lines(old_text);
  all.new_lines = split_lines(new_text);
  all.changes = diff_lines(all.old_lines, all.new_lines);
  std::vector<Segment> script;
  all.flush(script);
  return format_script(script, context);
}

std::string unified_hunks(std::string_view old_text, std::string_view new_text, std::span<const ChangedSpan> changes,
                          size_t context) {
  if (!describe_the_texts(old_text, new_text, changes)) return unified_hunks(old_text, new_text, context);
  // Line indices count the line feeds before an offset; the end of the text
  // is where a line after the last would start.
  const size_t old_line_count = count_line_feeds(old_text.data(), old_text.size()) + (open_end(old_text) ? 1 : 0);
  LineCounter old_counter(old_text), new_counter(new_text);
  auto new_index_at = [&](size_t start) {
    return start == new_text.size() ? new_counter.line_of(start) + (open_end(new_text) ? 1 : 0)
                                    : new_counter.line_of(start);
  };
  std::vector<Segment> script;
  ChangedBlock block;
  size_t old_done = 0, new_done = 0, old_done_at = 0;  // lines (and old bytes) already in the script
  // Changes that touch a line in common go into one region of whole lines.
  // A change that takes a line's terminator joins the next line to it, so
  // that line belongs to the region too. The text before a region is then the
  // same on both sides up to a shift, and so is the text after it: a region
  // starts and ends at line boundaries of the new text as well.
  ptrdiff_t shift = 0;  // new offset minus old offset before the region
  for (size_t k = 0; k < changes.size();) {
    const size_t old_from = line_start(old_text, changes[k].old_start);
    const size_t first_line = old_counter.line_of(changes[k].old_start);
    size_t old_to = old_from;  // one past the region's last old line
    size_t end_line = first_line;
    ptrdiff_t grown = 0;
    for (bool first = true; k < changes.size(); ++k, first = false) {
      const ChangedSpan& c = changes[k];
      if (!first && old_counter.line_of(c.old_start) >= end_line) break;
      const size_t to = end_of_line_at(old_text, c.old_end);
      const size_t to_line = to == old_text.size() ? old_line_count : old_counter.line_of(c.old_end) + 1;
      if (to > old_to) old_to = to, end_line = to_line;
      grown += static_cast<ptrdiff_t>(c.new_end - c.new_start) - static_cast<ptrdiff_t>(c.old_end - c.old_start);
    }
    const size_t new_from = static_cast<size_t>(static_cast<ptrdiff_t>(old_from) + shift);
    const size_t new_to = static_cast<size_t>(static_cast<ptrdiff_t>(old_to) + shift + grown);
    shift += grown;
    auto starts_line = [&](size_t offset) {
      return offset == 0 || offset == new_text.size() || new_text[offset - 1] == '\n';
    };
    if (!starts_line(new_from) || !starts_line(new_to)) {
      return unified_hunks(old_text, new_text, context);  // not whole lines after all: compare everything
    }
    const size_t new_first = new_index_at(new_from);
    if (first_line != old_done) {
      block.flush(script);
      add_equal(script, old_done, new_done, first_line - old_done,
                old_text.substr(old_done_at, old_from - old_done_at));
      block.old_first = first_line, block.new_first = new_first;
    }
    const std::vector<std::string_view> a = split_lines(old_text.substr(old_from, old_to - old_from));
    const std::vector<std::string_view> b = split_lines(new_text.substr(new_from, new_to - new_from));
    const LineChanges region = diff_lines(a, b);
    block.old_lines.insert(block.old_lines.end(), a.begin(), a.end());
    block.new_lines.insert(block.new_lines.end(), b.begin(), b.end());
    block.changes.removed.insert(block.changes.removed.end(), region.removed.begin(), region.removed.end());
    block.changes.added.insert(block.changes.added.end(), region.added.begin(), region.added.end());
    old_done = end_line;
    old_done_at = old_to;
    new_done = new_first + b.size();
  }
  block.flush(script);
  add_equal(script, old_done, new_done, old_line_count - old_done, old_text.substr(old_done_at));
  return format_script(script, context);
}

}  // namespace brevant::support
