// The glob matcher behind per-file enforcement patterns.
//
// Syntax: `?` one character, `*` any run of characters, `**` as a whole path component
// (`**/x`, `x/**`, `x/**/y`) any number of components, `[...]` classes (`!` or `^` negates,
// ranges, a leading `]` or `-` is literal), `{a,b}` alternatives (nested groups allowed,
// empty alternatives dropped). Matching is case-sensitive, `*` and `?` also match "/", and a
// backslash stands for "/" instead of escaping. Subjects are written with "/" separators.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brevant::support {

class Glob {
 public:
  // Fails with a description of the problem (unclosed class, bad range, unbalanced braces).
  static Result<Glob> compile(std::string_view pattern);

  // Whether the whole subject matches.
  bool matches(std::string_view subject) const;

  const std::string& pattern() const { return pattern_; }

  // One step of the compiled automaton; public only so the compiler in the .cpp can build it.
  struct Inst {
    enum class Op : uint8_t { Char, Any, Class, Split, Jump, Match };
    Inst(Op o) : op(o) {}  // NOLINT: implicit so the compiler can emit `{Op::Split}`
    Op op = Op::Match;
    bool negated = false;
    char32_t ch = 0;
    uint32_t x = 0, y = 0;      // targets of Split / Jump
    uint32_t ranges_begin = 0;  // Class: [begin, end) into ranges_
    uint32_t ranges_end = 0;
  };

 private:
  std::string pattern_;
  std::vector<Inst> program_;
  std::vector<std::pair<char32_t, char32_t>> ranges_;
  friend class GlobCompiler;
};

// Decodes UTF-8 into code points; a byte that starts no valid sequence becomes a value above
// U+10FFFF, so that it matches only wildcards and negated classes.
std::vector<char32_t> decode_code_points(std::string_view text);

}  // namespace brevant::support
