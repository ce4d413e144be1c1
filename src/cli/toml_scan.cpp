// A recursive descent over TOML's lexical structure: table headers, keys
// (bare, quoted, dotted), strings of the four kinds, comments, arrays and
// inline tables, and the other values only as far as to skip them. It
// recurses once per array or inline table, and gives up beyond the depth
// limit, so its own stack stays small.
#include "cli/toml_scan.h"

#include <cstdint>
#include <vector>

#include "support/utf8.h"

namespace brevant::cli {
namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
 public:
  Scanner(std::string_view text, size_t max_depth, std::optional<size_t> target)
      : s_(text), max_depth_(max_depth), target_(target) {}

  void run() {
    while (!stopped()) {
      skip_blank_lines();
      if (i_ >= s_.size()) return;
      if (s_[i_] == '[') {
        if (!header()) return;
      } else {
        path_.clear();
        path_.insert(path_.end(), table_.begin(), table_.end());
        if (!key_value(table_.size())) return;
      }
      if (!stopped() && !end_of_line()) return;
    }
  }

  std::optional<size_t> too_deep;
  std::optional<std::string> key;

 private:
  bool stopped() const { return too_deep || key; }

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool at(std::string_view text) const { return i_ <= s_.size() && s_.substr(i_).starts_with(text); }

  void skip_spaces() {
    while (at(' ') || at('\t')) ++i_;
  }

  void skip_comment() {
    if (!at('#')) return;
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
  }

  // Spaces, comments and line breaks, as between array elements.
  void skip_blank_lines() {
    while (true) {
      skip_spaces();
      skip_comment();
      if (at('\n')) {
        ++i_;
      } else if (at("\r\n")) {
        i_ += 2;
      } else {
        return;
      }
    }
  }

  // After a header or a top-level key/value pair.
  bool end_of_line() {
    skip_spaces();
    skip_comment();
    return i_ >= s_.size() || at('\n') || at("\r\n");
  }

  bool deeper_than_allowed(size_t depth, size_t where) {
    if (depth <= max_depth_) return false;
    too_deep = where;
    return true;
  }

  // A quoted key part, decoded; the escapes a key may hold are few in practice.
  bool quoted_part(std::string& out) {
    const char quote = s_[i_++];
    while (i_ < s_.size() && s_[i_] != quote && s_[i_] != '\n') {
      char c = s_[i_++];
      if (quote == '\'' || c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'u':
        case 'U': {
          size_t digits = e == 'u' ? 4 : 8;
          uint32_t value = 0;
          for (size_t k = 0; k < digits; ++k, ++i_) {
            if (i_ >= s_.size()) return false;
            char h = s_[i_];
            uint32_t d = is_digit(h)              ? static_cast<uint32_t>(h - '0')
                         : (h >= 'a' && h <= 'f') ? static_cast<uint32_t>(h - 'a' + 10)
                         : (h >= 'A' && h <= 'F') ? static_cast<uint32_t>(h - 'A' + 10)
                                                  : 16;
            if (d == 16) return false;
            value = value * 16 + d;
          }
          support::append_utf8(out, static_cast<char32_t>(value));
          break;
        }
        default: out += e;
      }
    }
    if (!at(quote)) return false;
    ++i_;
    return true;
  }

  // A key of one or more parts; `starts` gets where each part begins. Stops
  // collecting beyond the depth limit (`depth` levels are above the key).
  bool dotted_key(size_t depth, std::vector<std::string>& parts, std::vector<size_t>& starts) {
    while (true) {
      skip_spaces();
      if (deeper_than_allowed(depth + parts.size() + 1, i_)) return false;
      starts.push_back(i_);
      std::string part;
      if (at('"') || at('\'')) {
        if (!quoted_part(part)) return false;
      } else {
        size_t begin = i_;
        while (i_ < s_.size() && is_bare_key_char(s_[i_])) ++i_;
        if (i_ == begin) return false;
        part.assign(s_.substr(begin, i_ - begin));
      }
      parts.push_back(std::move(part));
      skip_spaces();
      if (!at('.')) return true;
      ++i_;
    }
  }

  bool header() {
    const bool array = at("[[");
    i_ += array ? 2 : 1;
    std::vector<std::string> parts;
    std::vector<size_t> starts;
    if (!dotted_key(0, parts, starts)) return false;
    if (!at(array ? "]]" : "]")) return false;
    i_ += array ? 2 : 1;
    table_ = std::move(parts);
    return true;
  }

  // `key = value`, `path_` holding the keys above it and `above` the levels.
  bool key_value(size_t above_levels) {
    std::vector<std::string> parts;
    std::vector<size_t> starts;
    if (!dotted_key(above_levels, parts, starts)) return false;
    if (!at('=')) return false;
    ++i_;
    skip_spaces();
    const size_t above = path_.size();
    for (size_t k = 0; k < parts.size(); ++k) {
      path_.push_back(parts[k]);
      if (target_ && *target_ == starts[k]) key = joined();
    }
    if (target_ && *target_ == i_) key = joined();
    bool ok = !stopped() && value(above_levels + parts.size());
    path_.resize(above);
    return ok;
  }

  std::string joined() const {
    std::string out;
    for (const std::string& part : path_) {
      if (!out.empty()) out += '.';
      out += part;
    }
    return out;
  }

  bool string_value() {
    if (at("\"\"\"") || at("'''")) {
      const char quote = s_[i_];
      const std::string_view delimiter = s_.substr(i_, 3);
      i_ += 3;
      while (i_ < s_.size()) {
        if (quote == '"' && s_[i_] == '\\') {
          i_ += 2;
        } else if (at(delimiter)) {
          i_ += 3;
          // Up to two more quotes close the string as part of its content.
          for (int extra = 0; extra < 2 && at(quote); ++extra) ++i_;
          return true;
        } else {
          ++i_;
        }
      }
      return false;
    }
    std::string ignored;
    return quoted_part(ignored);
  }

  // A value `depth` levels down.
  bool value(size_t depth) {
    if (deeper_than_allowed(depth, i_) || i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"' || c == '\'') return string_value();
    if (c == '[') {
      ++i_;
      while (true) {
        skip_blank_lines();
        if (at(']')) break;
        if (!value(depth + 1)) return false;
        skip_blank_lines();
        if (at(']')) break;
        if (!at(',')) return false;
        ++i_;
      }
      ++i_;
      return true;
    }
    if (c == '{') {
      ++i_;
      skip_spaces();
      if (at('}')) {
        ++i_;
        return true;
      }
      while (true) {
        if (!key_value(depth + 1)) return false;
        skip_spaces();
        if (at('}')) break;
        if (!at(',')) return false;
        ++i_;
        skip_spaces();
      }
      ++i_;
      return true;
    }
    // A number, boolean or date: up to the next delimiter. A date may be
    // followed by a space and its time.
    const size_t begin = i_;
    auto scalar_end = [&] {
      while (i_ < s_.size()) {
        char d = s_[i_];
        if (d == ' ' || d == '\t' || d == ',' || d == ']' || d == '}' || d == '#' || d == '\n' || d == '\r') break;
        ++i_;
      }
    };
    scalar_end();
    if (i_ == begin) return false;
    if (i_ - begin == 10 && s_[begin + 4] == '-' && at(' ') && i_ + 1 < s_.size() && is_digit(s_[i_ + 1])) {
      ++i_;
      scalar_end();
    }
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t max_depth_;
  std::optional<size_t> target_;
  std::vector<std::string> table_;  // the current table header's keys
  std::vector<std::string> path_;   // the keys above the value being read
};

TomlPlace place_of(std::string_view text, size_t offset) {
  TomlPlace place{1, 1};
  for (size_t k = 0; k < offset && k < text.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    if (c == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

std::optional<size_t> offset_of(std::string_view text, TomlPlace place) {
  size_t k = 0;
  for (size_t line = 1; line < place.line; ++line) {
    k = text.find('\n', k);
    if (k == std::string_view::npos) return std::nullopt;
    ++k;
  }
  for (size_t column = 1; column < place.column; ++column) {
    if (k >= text.size() || text[k] == '\n') return std::nullopt;
    ++k;
    while (k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) ++k;
  }
  return k;
}

}  // namespace

std::optional<TomlPlace> find_too_deep(std::string_view text, size_t max_depth) {
  Scanner scanner(text, max_depth, std::nullopt);
  scanner.run();
  if (!scanner.too_deep) return std::nullopt;
  return place_of(text, *scanner.too_deep);
}

std::optional<std::string> key_at(std::string_view text, TomlPlace place) {
  std::optional<size_t> target = offset_of(text, place);
  if (!target) return std::nullopt;
  Scanner scanner(text, kMaxTomlDepth, target);
  scanner.run();
  return scanner.key;
}

}  // namespace brevant::cli
