// Lines are first replaced by small integers (equal lines, equal numbers), so
// the search compares words, not strings. The search itself finds the middle
// snake of the shortest edit script from both ends and recurses on the two
// halves; each level strips the common head and tail first.
#include "support/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

namespace brevant::support {
namespace {

class MiddleSnakeSearch {
 public:
  MiddleSnakeSearch(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, LineChanges& changes)
      : a_(a), b_(b), changes_(changes) {
    const size_t diagonals = a.size() + b.size() + 3;
    forward_.resize(diagonals);
    backward_.resize(diagonals);
    offset_ = static_cast<ptrdiff_t>(b.size()) + 1;
  }

  void compare(ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim) {
    while (true) {
      while (xoff < xlim && yoff < ylim && a_[xoff] == b_[yoff]) ++xoff, ++yoff;
      while (xoff < xlim && yoff < ylim && a_[xlim - 1] == b_[ylim - 1]) --xlim, --ylim;
      if (xoff == xlim) {
        for (ptrdiff_t y = yoff; y < ylim; ++y) changes_.added[y] = true;
        return;
      }
      if (yoff == ylim) {
        for (ptrdiff_t x = xoff; x < xlim; ++x) changes_.removed[x] = true;
        return;
      }
      auto [xmid, ymid] = split(xoff, xlim, yoff, ylim);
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

 private:
  ptrdiff_t& fd(ptrdiff_t k) { return forward_[k + offset_]; }
  ptrdiff_t& bd(ptrdiff_t k) { return backward_[k + offset_]; }

  // A point on a shortest edit script of the box, found where a forward and a
  // backward furthest-reaching path meet. The box has no common head or tail,
  // so the point is strictly inside and both halves are smaller.
  std::pair<ptrdiff_t, ptrdiff_t> split(ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim) {
    constexpr ptrdiff_t kNone = std::numeric_limits<ptrdiff_t>::max();
    const ptrdiff_t dmin = xoff - ylim, dmax = xlim - yoff;
    const ptrdiff_t fmid = xoff - yoff, bmid = xlim - ylim;
    ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    const bool odd = ((fmid - bmid) & 1) != 0;
    fd(fmid) = xoff;
    bd(bmid) = xlim;
    while (true) {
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
        ptrdiff_t y = x - d;
        while (x < xlim && y < ylim && a_[x] == b_[y]) ++x, ++y;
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
        ptrdiff_t y = x - d;
        while (xoff < x && yoff < y && a_[x - 1] == b_[y - 1]) --x, --y;
        bd(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= fd(d)) return {x, y};
      }
    }
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  LineChanges& changes_;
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

LineChanges diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines) {
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(old_lines.size() + new_lines.size());
  auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<uint32_t> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(ids.emplace(line, static_cast<uint32_t>(ids.size())).first->second);
    return out;
  };
  std::vector<uint32_t> a = number(old_lines), b = number(new_lines);
  LineChanges changes{std::vector<bool>(a.size()), std::vector<bool>(b.size())};
  MiddleSnakeSearch(a, b, changes)
      .compare(0, static_cast<ptrdiff_t>(a.size()), 0, static_cast<ptrdiff_t>(b.size()));
  return changes;
}

std::string unified_hunks(std::string_view old_text, std::string_view new_text, size_t context) {
  std::vector<std::string_view> old_lines = split_lines(old_text), new_lines = split_lines(new_text);
  LineChanges changes = diff_lines(old_lines, new_lines);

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
        case Op::Equal:
          append_line(out, ' ', old_lines[s.old_index]);
          break;
        case Op::Remove:
          append_line(out, '-', old_lines[s.old_index]);
          break;
        case Op::Add:
          append_line(out, '+', new_lines[s.new_index]);
          break;
      }
    }
    at = end;
  }
  return out;
}

}  // namespace brevant::support
