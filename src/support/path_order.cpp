#include "support/path_order.h"

#include <algorithm>
#include <cstdint>

namespace brevant::support {
namespace {

enum class Kind : uint8_t { Root, CurDir, ParentDir, Name };

struct Component {
  Kind kind;
  std::string_view text;
};

// Yields the components of a POSIX path one by one.
class Components {
 public:
  explicit Components(std::string_view path) : path_(path) {
    if (!path_.empty() && path_[0] == '/') {
      pending_root_ = true;
    } else if (path_ == "." || path_.starts_with("./")) {
      pending_cur_ = true;
    }
  }

  bool next(Component& out) {
    if (pending_root_) {
      pending_root_ = false;
      pos_ = 1;
      out = {Kind::Root, "/"};
      return true;
    }
    if (pending_cur_) {
      pending_cur_ = false;
      pos_ = 1;
      out = {Kind::CurDir, "."};
      return true;
    }
    while (pos_ < path_.size()) {
      while (pos_ < path_.size() && path_[pos_] == '/') ++pos_;
      size_t end = pos_;
      while (end < path_.size() && path_[end] != '/') ++end;
      std::string_view part = path_.substr(pos_, end - pos_);
      pos_ = end;
      if (part.empty() || part == ".") continue;
      out = {part == ".." ? Kind::ParentDir : Kind::Name, part};
      return true;
    }
    return false;
  }

 private:
  std::string_view path_;
  size_t pos_ = 0;
  bool pending_root_ = false;
  bool pending_cur_ = false;
};

}  // namespace

// Components of such a path are exactly its separator-split parts, so
// comparing two of them byte by byte, with the separator below every other
// byte, orders them as the component walk does.
bool plainly_written(std::string_view path) {
  if (path.empty()) return true;
  if (path.back() == '/') return false;
  size_t start = path[0] == '/' ? 1 : 0;
  while (true) {
    const size_t end = path.find('/', start);
    const size_t length = (end == std::string_view::npos ? path.size() : end) - start;
    if (length == 0) return false;
    if (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::strong_ordering compare_plain_paths(std::string_view a, std::string_view b) {
  const size_t shared = shared_prefix_length(a, b);
  if (shared == a.size() || shared == b.size()) return a.size() <=> b.size();
  const auto x = static_cast<unsigned char>(a[shared]);
  const auto y = static_cast<unsigned char>(b[shared]);
  if (x == '/') return std::strong_ordering::less;
  if (y == '/') return std::strong_ordering::greater;
  return x <=> y;
}

std::vector<uint32_t> stable_path_order(const std::vector<std::filesystem::path>& paths) {
  std::vector<uint32_t> order(paths.size());
  std::vector<char> plain(paths.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    plain[i] = plainly_written(paths[i].native());
  }
  auto less = [&](uint32_t a, uint32_t b) {
    const std::string_view x = paths[a].native(), y = paths[b].native();
    if (x == y) return false;
    return (plain[a] && plain[b] ? compare_plain_paths(x, y) : compare_path_components(x, y)) < 0;
  };
  // A walk lists each directory's entries in order already; checking that
  // costs one comparison a path.
  if (std::is_sorted(order.begin(), order.end(), less)) return order;
  std::stable_sort(order.begin(), order.end(), less);
  return order;
}

std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
  // One spelling has one list of components; sets keyed by path compare a
  // path with itself all the time.
  if (a == b) return std::strong_ordering::equal;
  if (plainly_written(a) && plainly_written(b)) return compare_plain_paths(a, b);
  return compare_path_components(a, b);
}

std::string_view component_spelling_view(std::string_view path, std::string& storage) {
  if (plainly_written(path)) return path;
  storage = component_spelling(path);
  return storage;
}

std::string component_spelling(std::string_view path) {
  if (plainly_written(path)) return std::string(path);
  // The root and a leading "." are the only kinds a name cannot spell; names
  // hold no separator, so joining them keeps them apart.
  std::string out;
  Components components(path);
  Component part{};
  bool first = true;
  while (components.next(part)) {
    if (part.kind == Kind::Root) {
      out += '/';
      continue;
    }
    if (part.kind == Kind::CurDir) {
      out += "./";
      continue;
    }
    if (!first) out += '/';
    out.append(part.text);
    first = false;
  }
  return out;
}

std::strong_ordering compare_path_components(std::string_view a, std::string_view b) {
  Components ca(a), cb(b);
  Component x{}, y{};
  while (true) {
    bool has_x = ca.next(x);
    bool has_y = cb.next(y);
    if (!has_x || !has_y) return has_x <=> has_y;
    if (x.kind != y.kind) return x.kind <=> y.kind;
    if (auto c = x.text.compare(y.text); c != 0) return c <=> 0;
  }
}

}  // namespace brevant::support
