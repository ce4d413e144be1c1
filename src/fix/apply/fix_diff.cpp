// Headers are printed only above at least one hunk, so a rewrite that changes
// nothing prints nothing. A file that starts with a byte-order mark keeps it
// in the diff's first line on both sides, so that the diff applies to the
// file's bytes and yields exactly what --fix writes.
#include "fix/apply/fix_diff.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "report/console.h"
#include "support/line_diff.h"
#include "support/utf8.h"
#include "support/worker_pool.h"

namespace brevant::fix {
namespace {

// Patch tools read "a/<path>" relative to where they run and refuse "." among
// its components (`git apply` says "invalid path"), so the path as collected
// loses its leading separators and every leading "./" that walking "." put
// there.
std::string header_path(const std::filesystem::path& path) {
  std::string shown = support::display_path(path);
  constexpr std::string_view kSeparators = "/\\";
  size_t start = shown.find_first_not_of(kSeparators);
  while (start != std::string::npos && start + 1 < shown.size() && shown[start] == '.' &&
         kSeparators.find(shown[start + 1]) != std::string_view::npos)
    start = shown.find_first_not_of(kSeparators, start + 1);
  return start == std::string::npos ? std::string() : shown.substr(start);
}

bool holds_control_character(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// A name in double quotes with C-style escapes, as git writes a name that
// holds a control character: patch and git apply both read it back.
std::string c_quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (auto b = static_cast<unsigned char>(c); b < 0x20 || b == 0x7F) {
          out += fmt::format("\\{:03o}", b);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string file_diff(const std::filesystem::path& path, std::string_view old_text, std::string_view new_text,
                      std::span<const support::ChangedSpan> changes) {
  std::string hunks = changes.empty() ? support::unified_hunks(old_text, new_text, 3)
                                      : support::unified_hunks(old_text, new_text, changes, 3);
  if (hunks.empty()) return {};
  // GNU patch takes a header's name to end at its first space unless a tab ends it, as git
  // writes it for a name that holds a space.
  // A name that holds a tab, a line break or another control character is quoted.
  std::string shown = header_path(path);
  if (holds_control_character(shown)) {
    return fmt::format("--- {}\n+++ {}\n", c_quoted("a/" + shown), c_quoted("b/" + shown)) + hunks;
  }
  if (shown.find(' ') != std::string::npos) shown += '\t';
  return fmt::format("--- a/{}\n+++ b/{}\n", shown, shown) + hunks;
}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Read with plain system calls: a stream's set-up costs more than the read.
bool starts_with_byte_order_mark(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[3] = {};
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == sizeof head && std::string_view(head, sizeof head) == kByteOrderMark;
}

}  // namespace

void print_diffs(const Rewrites& rewritten) {
  std::vector<std::pair<const std::filesystem::path*, const Rewrite*>> files;
  for (const auto& [path, rewrite] : rewritten) files.emplace_back(&path, &rewrite);
  constexpr size_t kHeld = 64;  // diffs held at a time
  support::format_in_blocks(
      files.size(), 1, kHeld,
      [&](size_t first, size_t, std::string& text) {
        const auto& [path, rewrite] = files[first];
        if (!starts_with_byte_order_mark(*path)) {
          text = file_diff(*path, rewrite->old_text, rewrite->new_text, rewrite->changes);
          return;
        }
        // The mark goes in front of both texts, and every change moves with it.
        std::string mark(kByteOrderMark);
        std::vector<support::ChangedSpan> changes = rewrite->changes;
        for (support::ChangedSpan& c : changes) {
          c.old_start += mark.size(), c.old_end += mark.size();
          c.new_start += mark.size(), c.new_end += mark.size();
        }
        text = file_diff(*path, mark + rewrite->old_text, mark + rewrite->new_text, changes);
      },
      [](const std::string& text) { report::write_stdout(text); });
}

}  // namespace brevant::fix
