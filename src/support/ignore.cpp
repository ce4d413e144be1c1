// Parsing gitignore files and matching paths against them the way git does.
#include "support/ignore.h"

#include <cctype>
#include <cstring>

namespace brevant::support {
namespace {

using uchar = unsigned char;

// The two abort values let nested star attempts stop early. `kAbortAll` means that trying later
// start positions cannot help, because the text ran out or the pattern is malformed.
// `kAbortToStarStar` means a single star was stopped by a slash, so only an enclosing star that
// may cross slashes should go on.
enum WildResult { kMatch = 0, kNoMatch = 1, kAbortAll = -1, kAbortToStarStar = -2 };

bool is_glob_special(uchar c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Tests `c` against a named class such as `digit`. The name is a slice of the pattern with no
// terminator, hence the explicit length. `known` separates an unrecognised name from a character
// that is simply not in the class.
bool class_matches(const uchar* name, size_t len, uchar c, bool& known) {
  auto is = [&](const char* cls) { return std::strlen(cls) == len && std::memcmp(name, cls, len) == 0; };
  known = true;
  if (is("alnum")) return std::isalnum(c);
  if (is("alpha")) return std::isalpha(c);
  if (is("blank")) return c == ' ' || c == '\t';
  if (is("cntrl")) return std::iscntrl(c);
  if (is("digit")) return std::isdigit(c);
  if (is("graph")) return std::isgraph(c);
  if (is("lower")) return std::islower(c);
  if (is("print")) return std::isprint(c);
  if (is("punct")) return std::ispunct(c);
  if (is("space")) return std::isspace(c);
  if (is("upper")) return std::isupper(c);
  if (is("xdigit")) return std::isxdigit(c);
  known = false;
  return false;
}

// A port of git's dowild(); both strings are NUL-terminated.
int dowild(const uchar* p, const uchar* text, bool pathname) {
  const uchar* pattern = p;
  uchar p_ch;
  for (; (p_ch = *p) != '\0'; text++, p++) {
    uchar t_ch = *text;
    // Text is used up but the pattern still wants a character. Only a star can match nothing, so
    // it alone gets past this point.
    if (t_ch == '\0' && p_ch != '*') return kAbortAll;
    switch (p_ch) {
      case '\\':
        // The escaped character is compared literally. If the backslash ends the pattern, this
        // reads the terminator, which cannot equal `t_ch`, so the function returns before stepping
        // beyond it.
        p_ch = *++p;
        if (t_ch != p_ch) return kNoMatch;
        continue;
      default:
        if (t_ch != p_ch) return kNoMatch;
        continue;
      case '?':
        if (pathname && t_ch == '/') return kNoMatch;
        continue;
      case '*': {
        bool match_slash;
        if (*++p == '*') {
          // `p` is on the second star here, so this points at the character before the first one,
          // or before the pattern when the stars open it.
          const uchar* prev_p = p - 2;
          while (*++p == '*') {
          }
          if ((prev_p < pattern || *prev_p == '/') && (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
            if (p[0] == '/' && dowild(p + 1, text, pathname) == kMatch) return kMatch;
            match_slash = true;
          } else {
            // Stars that do not fill a whole component behave like a single star.
            match_slash = !pathname;
          }
        } else {
          match_slash = !pathname;
        }
        if (*p == '\0') {
          // A final star takes everything left, unless it may not cross a slash and one remains:
          // `*` rejects `a/b` in pathname mode.
          if (!match_slash && std::strchr(reinterpret_cast<const char*>(text), '/')) return kNoMatch;
          return kMatch;
        }
        if (!match_slash && *p == '/') {
          // A single star before a slash has to consume exactly up to the next slash, so no other
          // positions need trying.
          const char* slash = std::strchr(reinterpret_cast<const char*>(text), '/');
          if (!slash) return kNoMatch;
          text = reinterpret_cast<const uchar*>(slash);
          break;  // the loop consumes the slash
        }
        while (true) {
          if (t_ch == '\0') break;
          // When a literal follows the star, the text is skipped to its next occurrence instead of
          // recursing at each position. For `*c` on `abc`, the first recursive call starts at `c`.
          if (!is_glob_special(*p)) {
            p_ch = *p;
            while ((t_ch = *text) != '\0' && (match_slash || t_ch != '/')) {
              if (t_ch == p_ch) break;
              text++;
            }
            if (t_ch != p_ch) return kNoMatch;
          }
          int matched = dowild(p, text, pathname);
          if (matched != kNoMatch) {
            // A star that may cross slashes ignores `kAbortToStarStar` and keeps trying further
            // on; any other final result goes straight up.
            if (!match_slash || matched != kAbortToStarStar) return matched;
          } else if (!match_slash && t_ch == '/') {
            return kAbortToStarStar;
          }
          t_ch = *++text;
        }
        return kAbortAll;
      }
      case '[': {
        p_ch = *++p;
        if (p_ch == '^') p_ch = '!';
        bool negated = p_ch == '!';
        if (negated) p_ch = *++p;
        // Left end of a possible range. Zero means there is none, as at the start of the set or
        // after a range or named class.
        uchar prev_ch = 0;
        bool matched = false;
        // The body runs before the closing bracket is tested, so a `]` in first place is a member:
        // `[]a]` holds `]` and `a`.
        do {
          if (!p_ch) return kAbortAll;
          if (p_ch == '\\') {
            p_ch = *++p;
            if (!p_ch) return kAbortAll;
            if (t_ch == p_ch) matched = true;
          } else if (p_ch == '-' && prev_ch && p[1] && p[1] != ']') {
            p_ch = *++p;
            if (p_ch == '\\') {
              p_ch = *++p;
              if (!p_ch) return kAbortAll;
            }
            if (t_ch <= p_ch && t_ch >= prev_ch) matched = true;
            p_ch = 0;  // a range does not start another
          } else if (p_ch == '[' && p[1] == ':') {
            const uchar* s = p += 2;
            while ((p_ch = *p) && p_ch != ']') p++;
            if (!p_ch) return kAbortAll;
            // Name length without the closing colon: for `[:digit:]`, `p` is 6 past `s`, giving 5.
            // It is -1 for `[[:]`, where one colon would have to serve as both opener and closer.
            long n = p - s - 1;
            if (n < 0 || p[-1] != ':') {
              // No ":]": an ordinary "[" in the set.
              p = s - 2;
              p_ch = '[';
              if (t_ch == p_ch) matched = true;
              continue;
            }
            bool known = false;
            if (class_matches(s, static_cast<size_t>(n), t_ch, known)) matched = true;
            if (!known) return kAbortAll;
            p_ch = 0;
          } else if (t_ch == p_ch) {
            matched = true;
          }
        } while (prev_ch = p_ch, (p_ch = *++p) != ']');
        // In pathname mode even a negated set such as `[!a]` refuses a slash.
        if (matched == negated || (pathname && t_ch == '/')) return kNoMatch;
        continue;
      }
    }
  }
  return *text ? kNoMatch : kMatch;
}

// Drops trailing spaces that no backslash escapes, as git does.
std::string_view trim_trailing_spaces(std::string_view line) {
  // Remembers where the current run of spaces began; any other character cancels it. A backslash
  // skips the character after it, so `foo\` followed by two spaces loses only the second space.
  size_t keep = line.size();
  bool in_spaces = false;
  size_t spaces_start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      if (!in_spaces) {
        in_spaces = true;
        spaces_start = i;
      }
    } else {
      in_spaces = false;
      if (c == '\\' && i + 1 < line.size()) ++i;
    }
  }
  if (in_spaces) keep = spaces_start;
  return line.substr(0, keep);
}

}  // namespace

// The views need not end in a NUL, so both are copied into strings first.
bool wildmatch(std::string_view pattern, std::string_view text, bool pathname) {
  std::string p(pattern), t(text);
  return dowild(reinterpret_cast<const uchar*>(p.c_str()), reinterpret_cast<const uchar*>(t.c_str()), pathname) ==
         kMatch;
}

// Turns each usable line into one pattern, keeping file order because matching depends on it.
// Markers are stripped from the outside in: `!/out/` becomes the glob `out`, negated, directories
// only and anchored.
IgnoreFile IgnoreFile::parse(std::string_view text, std::string base) {
  IgnoreFile file;
  file.base_ = std::move(base);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Goes before the space trimming, since a trailing carriage return would hide the spaces in
    // front of it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    line = trim_trailing_spaces(line);
    Pattern pat;
    if (line.starts_with('!')) {
      pat.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      pat.dir_only = true;
      line.remove_suffix(1);
    }
    if (line.empty()) continue;
    // Decided after the trailing slash is gone but before the leading one is: `build/` still
    // matches at any depth, while `/build` is anchored.
    pat.basename_only = line.find('/') == std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    pat.glob = std::string(line);
    file.patterns_.push_back(std::move(pat));
  }
  return file;
}

IgnoreMatch IgnoreFile::match(std::string_view path, bool is_dir) const {
  if (patterns_.empty()) return IgnoreMatch::None;
  std::string_view rel;
  // The root already ends in a slash, so the general check below, which expects one after the
  // base, does not fit it.
  if (base_ == "/") {
    if (!path.starts_with('/')) return IgnoreMatch::None;
    rel = path.substr(1);
  } else {
    // Checking for the slash keeps `/repository/x` from counting as inside `/repo`. The base
    // directory itself is rejected too.
    if (!path.starts_with(base_) || path.size() <= base_.size() + 1 || path[base_.size()] != '/')
      return IgnoreMatch::None;
    rel = path.substr(base_.size() + 1);
  }
  return match_relative(rel, is_dir);
}

// Judges this path alone, not its parents: with only the pattern `build/`, `build` as a directory
// is ignored, but `build/x` gives None.
IgnoreMatch IgnoreFile::match_relative(std::string_view relative, bool is_dir) const {
  if (patterns_.empty() || relative.empty()) return IgnoreMatch::None;
  // The matcher wants a terminated string; a walk asks for every entry, so
  // each thread keeps one buffer.
  thread_local std::string rel;
  rel.assign(relative);
  size_t slash = rel.rfind('/');
  // Points into `rel`, so it is valid only until the next call on this thread refills the buffer.
  const char* basename = rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  // Walking backwards means the first hit is the last matching line, so the search can stop there.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const uchar* subject = reinterpret_cast<const uchar*>(it->basename_only ? basename : rel.c_str());
    if (dowild(reinterpret_cast<const uchar*>(it->glob.c_str()), subject, !it->basename_only) == kMatch)
      return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
  }
  return IgnoreMatch::None;
}

}  // namespace brevant::support
