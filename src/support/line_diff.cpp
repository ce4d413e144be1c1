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

struct Step {
  Op op;
  size_t old_index;  // the old line (Equal, Remove), or the old lines before it (Add)
  size_t new_index;  // the new line (Equal, Add), or the new lines before it (Remove)
};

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

// The hunks of an edit script over the two line lists.
std::string format_hunks(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
                         const LineChanges& changes, size_t context) {
  // The edit script in text order; between two equal lines the removed lines
  // come before the added ones.
  std::vector<Step> steps;
  steps.reserve(old_lines.size() + new_lines.size());
  for (size_t i = 0, j = 0; i < old_lines.size() || j < new_lines.size();) {
    if (i < old_lines.size() && changes.removed[i]) {
      steps.push_back({Op::Remove, i++, j});
    } else if (j < new_lines.size() && changes.added[j]) {
      steps.push_back({Op::Add, i, j++});
    } else {
      steps.push_back({Op::Equal, i++, j++});
    }
  }

  std::string out;
  size_t at = 0;
  while (true) {
    while (at < steps.size() && steps[at].op == Op::Equal) ++at;
    if (at == steps.size()) break;
    // Extend the hunk over every later change that an unchanged run of at
    // most 2 * context lines separates from it.
    size_t first = at >= context ? at - context : 0;
    size_t last_change = at;
    for (size_t k = at + 1; k < steps.size(); ++k) {
      if (steps[k].op == Op::Equal) {
        if (k - last_change > 2 * context) break;
      } else {
        last_change = k;
      }
    }
    size_t end = std::min(steps.size(), last_change + 1 + context);

    size_t old_first = steps[first].old_index, new_first = steps[first].new_index;
    size_t old_length = 0, new_length = 0;
    for (size_t k = first; k < end; ++k) {
      if (steps[k].op != Op::Add) ++old_length;
      if (steps[k].op != Op::Remove) ++new_length;
    }
    out += fmt::format("@@ -{} +{} @@\n", range_text(old_first, old_length), range_text(new_first, new_length));
    for (size_t k = first; k < end; ++k) {
      const Step& s = steps[k];
      switch (s.op) {
        case Op::Equal: append_line(out, ' ', old_lines[s.old_index]); break;
        case Op::Remove: append_line(out, '-', old_lines[s.old_index]); break;
        case Op::Add: append_line(out, '+', new_lines[s.new_index]); break;
      }
    }
    at = end;
  }
  return out;
}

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

// Each line's first byte, then the text's length (where a line after the
// last would start).
std::vector<size_t> line_starts_of(const std::vector<std::string_view>& lines, std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(lines.size() + 1);
  for (std::string_view line : lines) starts.push_back(static_cast<size_t>(line.data() - text.data()));
  starts.push_back(text.size());
  return starts;
}

// The index of the line holding byte `offset`; the end of a text belongs to
// its last line when that has no terminator, and is the lines' count else.
size_t line_holding(const std::vector<size_t>& starts, size_t offset, bool open_end) {
  auto end = open_end ? starts.end() - 1 : starts.end();
  auto after = std::upper_bound(starts.begin(), end, offset);
  return after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin()) - 1;
}

bool open_end(std::string_view text) { return !text.empty() && text.back() != '\n'; }

}  // namespace

std::string unified_hunks(std::string_view old_text, std::string_view new_text, size_t context) {
  std::vector<std::string_view> old_lines = split_lines(old_text), new_lines = split_lines(new_text);
  return format_hunks(old_lines, new_lines, diff_lines(old_lines, new_lines), context);
}

std::string unified_hunks(std::string_view old_text, std::string_view new_text, std::span<const ChangedSpan> changes,
                          size_t context) {
  if (!describe_the_texts(old_text, new_text, changes)) return unified_hunks(old_text, new_text, context);
  std::vector<std::string_view> old_lines = split_lines(old_text), new_lines = split_lines(new_text);
  const std::vector<size_t> old_starts = line_starts_of(old_lines, old_text);
  const std::vector<size_t> new_starts = line_starts_of(new_lines, new_text);
  const bool old_open = open_end(old_text);
  LineChanges found{std::vector<bool>(old_lines.size()), std::vector<bool>(new_lines.size())};
  // Changes that touch a line in common go into one region of whole lines.
  // A change that takes a line's terminator joins the next line to it, so
  // that line belongs to the region too. The text before a region is then the
  // same on both sides up to a shift, and so is the text after it: a region
  // starts and ends at line boundaries of the new text as well.
  ptrdiff_t shift = 0;  // new offset minus old offset before the region
  for (size_t k = 0; k < changes.size();) {
    const size_t first_line = line_holding(old_starts, changes[k].old_start, old_open);
    size_t end_line = first_line;  // one past the region's last old line
    ptrdiff_t grown = 0;
    for (bool first = true; k < changes.size(); ++k, first = false) {
      const ChangedSpan& c = changes[k];
      const size_t start_line = line_holding(old_starts, c.old_start, old_open);
      if (!first && start_line >= end_line) break;
      size_t last = start_line;
      if (c.old_end > c.old_start) {
        last = line_holding(old_starts, c.old_end - 1, old_open);
        if (c.old_end == old_starts[last + 1]) ++last;
      }
      end_line = std::max(end_line, std::min(last + 1, old_lines.size()));
      grown += static_cast<ptrdiff_t>(c.new_end - c.new_start) - static_cast<ptrdiff_t>(c.old_end - c.old_start);
    }
    const size_t old_from = old_starts[first_line], old_to = old_starts[end_line];
    const size_t new_from = static_cast<size_t>(static_cast<ptrdiff_t>(old_from) + shift);
    const size_t new_to = static_cast<size_t>(static_cast<ptrdiff_t>(old_to) + shift + grown);
    shift += grown;
    auto starting_at = [&](size_t offset) {
      return static_cast<size_t>(std::lower_bound(new_starts.begin(), new_starts.end(), offset) - new_starts.begin());
    };
    const size_t new_first = starting_at(new_from), new_end = starting_at(new_to);
    if (new_first == new_starts.size() || new_starts[new_first] != new_from || new_end == new_starts.size() ||
        new_starts[new_end] != new_to) {
      return unified_hunks(old_text, new_text, context);  // not whole lines after all: compare everything
    }
    const std::vector<std::string_view> a(old_lines.begin() + static_cast<ptrdiff_t>(first_line),
                                          old_lines.begin() + static_cast<ptrdiff_t>(end_line));
    const std::vector<std::string_view> b(new_lines.begin() + static_cast<ptrdiff_t>(new_first),
                                          new_lines.begin() + static_cast<ptrdiff_t>(new_end));
    const LineChanges region = diff_lines(a, b);
    for (size_t i = 0; i < a.size(); ++i) found.removed[first_line + i] = region.removed[i];
    for (size_t j = 0; j < b.size(); ++j) found.added[new_first + j] = region.added[j];
  }
  return format_hunks(old_lines, new_lines, found, context);
}

}  // namespace brevant::support
