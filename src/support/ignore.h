// Gitignore rules: the patterns of one ignore file and how git matches a path against them.
//
// Lines follow gitignore(5): "#" comments, unescaped trailing spaces dropped, "!" negates,
// a trailing "/" restricts to directories, a pattern with a "/" elsewhere is anchored to the
// file's directory while one without matches the final name at any depth, and wildcards
// follow git's wildmatch with WM_PATHNAME ("*", "?" and classes never match "/"; "**" as a
// whole component spans directories). Within one file the last matching pattern decides.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::support {

enum class IgnoreMatch : uint8_t { None, Ignore, Whitelist };

class IgnoreFile {
 public:
  IgnoreFile() = default;

  // `base` is the directory the patterns are relative to, as an absolute path without a
  // trailing "/" (the root directory is "/").
  static IgnoreFile parse(std::string_view text, std::string base);

  // `path` is an absolute path; paths outside `base` never match.
  IgnoreMatch match(std::string_view path, bool is_dir) const;

  // `relative` is a path below `base`, with "/" between components and no leading "/".
  IgnoreMatch match_relative(std::string_view relative, bool is_dir) const;

  bool empty() const { return patterns_.empty(); }
  const std::string& base() const { return base_; }

 private:
  struct Pattern {
    std::string glob;  // without "!", the trailing "/" and a leading "/"
    bool negated = false;
    bool dir_only = false;
    bool basename_only = false;  // no "/" in the pattern: matched against the final name
  };
  std::string base_;
  std::vector<Pattern> patterns_;
};

// git's wildmatch on bytes; with `pathname`, wildcards do not match "/".
bool wildmatch(std::string_view pattern, std::string_view text, bool pathname);

}  // namespace brevant::support
