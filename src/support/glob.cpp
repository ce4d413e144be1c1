// Glob parsing into tokens, compilation into a small automaton, and linear-time matching.
//
// The parser follows the usual globset rules for `**`: it is recursive only as a whole
// component (start of the pattern or of an alternative, or after a separator, and followed
// by a separator, the end, or the end of an alternative); anywhere else it is two stars.
#include "support/glob.h"

#include <memory>
#include <optional>

#include <fmt/format.h>

#include "support/utf8.h"

namespace brevant::support {

// Turns UTF-8 into one value per character, so the matcher can step by characters rather than
// bytes. Bytes C3 A9, for example, give length 2, a leading value of 3, then (3 << 6) | 0x29 =
// 0xE9. Malformed input never fails: the offending byte is kept as a value of its own and decoding
// resumes at the very next byte. Patterns and subjects both go through here, so they are compared
// on the same terms.
std::vector<char32_t> decode_code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b0 = static_cast<unsigned char>(text[i]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // The length test comes first, so a sequence cut off by the end of the text is rejected before
    // its missing bytes are read.
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not characters either.
    if (ok) {
      // Smallest value that needs each length, indexed by length. C0 80 decodes to 0, which is
      // below 0x80, so it is rejected as overlong.
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      // Only the first byte is consumed. The bytes after it are decoded afresh, so a valid
      // character following a bad byte is not lost.
      out.push_back(0x110000 + b0);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

namespace {

// Inverse of the decoding for one value, used to quote characters in error messages. A raw byte
// comes back as that same byte: 0x1100FF gives FF.
std::string encode(char32_t c) {
  std::string s;
  // Values past U+10FFFF stand for raw bytes that were not UTF-8.
  if (c > 0x10FFFF) {
    s.push_back(static_cast<char>(c - 0x110000));
  } else {
    append_utf8(s, c);
  }
  return s;
}

bool is_separator(char32_t c) { return c == '/' || c == '\\'; }

// Declared ahead because a token holds lists of tokens: each alternative of a group is a full
// Tokens list.
struct Token;
using Tokens = std::vector<Token>;

// One parsed element of a pattern. Only Literal uses `ch`, only Class uses `negated` and `ranges`
// (both ends inclusive), and only Alternates uses `alternatives`.
struct Token {
  enum class Kind : uint8_t {
    Literal,
    Any,
    ZeroOrMore,
    RecursivePrefix,
    RecursiveSuffix,
    RecursiveZeroOrMore,
    Class,
    Alternates
  };
  Token(Kind k) : kind(k) {}  // NOLINT: implicit on purpose, tokens are built from kinds
  Kind kind;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<Tokens> alternatives;
};

// Single-pass parser that keeps its unfinished token lists on a stack. The last entry of
// `branches_` is the list being filled, and entry 0 is the top level of the pattern, so
// `branches_` is never empty.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : chars_(decode_code_points(pattern)) { branches_.emplace_back(); }

  // Consumes one character per turn; the star and class handlers consume the rest of their own
  // syntax. Once no group is open, only entry 0 remains in `branches_`, and that is the result.
  Result<Tokens> parse() {
    while (auto c = bump()) {
      Status step;
      switch (*c) {
        case '?': push({Token::Kind::Any}); break;
        case '*': step = parse_star(); break;
        case '[': step = parse_class(); break;
        case '{': open_alternates(); break;
        case '}': step = close_alternates(); break;
        case ',':
          if (open_.empty()) {
            push(literal(','));
          } else {
            // Inside a group a comma ends the current alternative by starting a new list. The
            // finished one stays on the stack until the closing brace collects it.
            branches_.emplace_back();
          }
          break;
        case '\\': push(literal('/')); break;
        default: push(literal(*c)); break;
      }
      if (!step) return std::unexpected(step.error());
    }
    if (!open_.empty()) return fail("unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)");
    return std::move(branches_.back());
  }

 private:
  static Token literal(char32_t c) {
    Token t{Token::Kind::Literal};
    t.ch = c;
    return t;
  }

  // Besides advancing, this remembers the character before the current one, which `parse_star`
  // needs to tell whether `**` follows a separator.
  std::optional<char32_t> bump() {
    if (pos_ >= chars_.size()) return std::nullopt;
    prev_ = cur_;
    cur_ = chars_[pos_++];
    return cur_;
  }
  std::optional<char32_t> peek() const {
    if (pos_ >= chars_.size()) return std::nullopt;
    return chars_[pos_];
  }

  void push(Token t) { branches_.back().push_back(std::move(t)); }

  void open_alternates() {
    open_.push_back(branches_.size());
    branches_.emplace_back();
  }

  // Folds the lists of the innermost open group into one token. For `a{b,c}` the stack is [a],
  // [b], [c] with a recorded start of 1; entries 1 and 2 move into the token, the stack shrinks to
  // [a], and the token is appended there.
  Status close_alternates() {
    if (open_.empty()) return fail("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
    size_t start = open_.back();
    open_.pop_back();
    Token t{Token::Kind::Alternates};
    for (size_t i = start; i < branches_.size(); ++i) t.alternatives.push_back(std::move(branches_[i]));
    branches_.resize(start);
    push(std::move(t));
    return {};
  }

  void push_two_stars() {
    push({Token::Kind::ZeroOrMore});
    push({Token::Kind::ZeroOrMore});
  }

  // Called with the first star already consumed. Decides between `*`, a recursive `**` and two
  // plain stars by looking at what was parsed before and at the next character.
  Status parse_star() {
    // Has to be saved before the second star is consumed, since that call overwrites `prev_` with
    // the first star.
    std::optional<char32_t> prev = prev_;
    if (peek() != std::optional<char32_t>('*')) {
      push({Token::Kind::ZeroOrMore});
      return {};
    }
    bump();
    if (branches_.back().empty()) {
      // `**` opening the pattern or an alternative.
      if (peek() && !is_separator(*peek())) {
        push_two_stars();
      } else {
        push({Token::Kind::RecursivePrefix});
        // Swallows the separator after `**`, if there is one. The compiled form of the prefix
        // token supplies its own slash.
        bump();
      }
      return {};
    }
    if (!(prev && is_separator(*prev))) {
      if (open_.empty() || (prev != std::optional<char32_t>(',') && prev != std::optional<char32_t>('{'))) {
        push_two_stars();
        return {};
      }
    }
    bool is_suffix;
    auto next = peek();
    if (!next) {
      is_suffix = true;
    } else if ((*next == ',' || *next == '}') && !open_.empty()) {
      // The comma or brace is only peeked at, so the main loop still sees it and ends the
      // alternative.
      is_suffix = true;
    } else if (is_separator(*next)) {
      bump();
      is_suffix = false;
    } else {
      push_two_stars();
      return {};
    }
    // The separator before `**` becomes part of the recursive token.
    Token last = std::move(branches_.back().back());
    branches_.back().pop_back();
    if (last.kind == Token::Kind::RecursivePrefix || last.kind == Token::Kind::RecursiveSuffix) {
      push(std::move(last));
    } else {
      push({is_suffix ? Token::Kind::RecursiveSuffix : Token::Kind::RecursiveZeroOrMore});
    }
    return {};
  }

  // Reads up to the closing bracket, with `[` already consumed. Single characters are stored as
  // ranges of length one, so `[a-cx]` becomes (a,a), widened to (a,c), then (x,x).
  Status parse_class() {
    Token t{Token::Kind::Class};
    if (peek() == std::optional<char32_t>('!') || peek() == std::optional<char32_t>('^')) {
      bump();
      t.negated = true;
    }
    bool first = true;
    bool in_range = false;
    // Widens the most recent range to end at `c`. It needs at least one range, which holds because
    // a dash starts a range only after the first member. `[z-a]` fails here.
    auto extend = [&](char32_t c) -> Status {
      auto& r = t.ranges.back();
      r.second = c;
      if (r.second < r.first) return fail(fmt::format("invalid range; '{}' > '{}'", encode(r.first), encode(r.second)));
      return {};
    };
    while (true) {
      auto c = bump();
      if (!c) return fail("unclosed character class; missing ']'");
      if (*c == ']') {
        // A bracket closes the class only after at least one member, so `[]a]` contains `]` and
        // `a`.
        if (!first) break;
        t.ranges.emplace_back(']', ']');
      } else if (*c == '-') {
        if (first) {
          t.ranges.emplace_back('-', '-');
        } else if (in_range) {
          if (auto s = extend('-'); !s) return s;
          in_range = false;
        } else {
          in_range = true;
        }
      } else {
        if (in_range) {
          if (auto s = extend(*c); !s) return s;
        } else {
          t.ranges.emplace_back(*c, *c);
        }
        in_range = false;
      }
      first = false;
    }
    // A dash still waiting for its right end when the class closes is a literal, as in `[a-]`.
    if (in_range) t.ranges.emplace_back('-', '-');
    push(std::move(t));
    return {};
  }

  std::vector<char32_t> chars_;
  size_t pos_ = 0;
  std::optional<char32_t> prev_, cur_;
  std::vector<Tokens> branches_;
  std::vector<size_t> open_;  // index in branches_ where each open group's alternatives start
};

// Whether a token list contributes nothing (only groups whose alternatives are all empty).
bool emits_nothing(const Tokens& tokens) {
  // An empty list returns true, which makes `{,}` and nested groups of empties count as nothing.
  // Any other token kind makes the list count.
  for (const auto& t : tokens) {
    if (t.kind != Token::Kind::Alternates) return false;
    for (const auto& alt : t.alternatives)
      if (!emits_nothing(alt)) return false;
  }
  return true;
}

}  // namespace

// Translates tokens into a flat instruction list. Splits and jumps are emitted first and get their
// targets once the later addresses are known. They are patched by index, because the program
// vector can reallocate as it grows.
class GlobCompiler {
 public:
  using Inst = Glob::Inst;
  using Op = Inst::Op;

  explicit GlobCompiler(Glob& g) : g_(g) {}

  void compile(const Tokens& tokens) {
    // Needed because the ordinary prefix form matches only an empty text or one that ends in a
    // slash when nothing follows it.
    if (tokens.size() == 1 && tokens[0].kind == Token::Kind::RecursivePrefix) {
      any_run();  // a lone `**` matches everything
    } else {
      sequence(tokens);
    }
    // Ends every program. Targets set to the address after a construct therefore always land on a
    // real instruction.
    emit({Op::Match});
  }

 private:
  uint32_t here() const { return static_cast<uint32_t>(g_.program_.size()); }
  uint32_t emit(Inst i) {
    g_.program_.push_back(i);
    return here() - 1;
  }
  void ch(char32_t c) {
    Inst i{Op::Char};
    i.ch = c;
    emit(i);
  }
  // `.*`
  void any_run() {
    // Starting at address s, the layout is s: Split to s+1 or s+3, s+1: Any, s+2: Jump to s. Each
    // loop consumes one character, and leaving consumes none.
    uint32_t split = emit({Op::Split});
    emit({Op::Any});
    Inst back{Op::Jump};
    back.x = split;
    emit(back);
    g_.program_[split].x = split + 1;
    g_.program_[split].y = here();
  }

  void sequence(const Tokens& tokens) {
    for (const auto& t : tokens) token(t);
  }

  void token(const Token& t) {
    switch (t.kind) {
      case Token::Kind::Literal: ch(t.ch); break;
      case Token::Kind::Any: emit({Op::Any}); break;
      case Token::Kind::ZeroOrMore: any_run(); break;
      case Token::Kind::RecursivePrefix: {
        // (?:/?|.*/)
        uint32_t split = emit({Op::Split});
        // From address 0 the block is 0: Split(1,4), 1: Split(2,8), 2: slash, 3: Jump 8, 4 to 6:
        // any run, 7: slash. Address 8 is whatever follows.
        uint32_t opt = emit({Op::Split});
        ch('/');
        uint32_t jump = emit({Op::Jump});
        uint32_t second = here();
        any_run();
        ch('/');
        g_.program_[split].x = opt;
        g_.program_[split].y = second;
        g_.program_[opt].x = opt + 1;
        g_.program_[opt].y = here();
        g_.program_[jump].x = here();
        break;
      }
      case Token::Kind::RecursiveSuffix:
        ch('/');
        any_run();
        break;
      case Token::Kind::RecursiveZeroOrMore: {
        // /(?:.*/)?
        ch('/');
        uint32_t split = emit({Op::Split});
        any_run();
        ch('/');
        g_.program_[split].x = split + 1;
        g_.program_[split].y = here();
        break;
      }
      case Token::Kind::Class: {
        Inst i{Op::Class};
        i.negated = t.negated;
        // All classes share one range table, and the instruction records its half-open slice of
        // it.
        i.ranges_begin = static_cast<uint32_t>(g_.ranges_.size());
        g_.ranges_.insert(g_.ranges_.end(), t.ranges.begin(), t.ranges.end());
        i.ranges_end = static_cast<uint32_t>(g_.ranges_.size());
        emit(i);
        break;
      }
      case Token::Kind::Alternates: {
        std::vector<const Tokens*> alts;
        for (const auto& a : t.alternatives)
          if (!emits_nothing(a)) alts.push_back(&a);
        if (alts.empty()) break;
        std::vector<uint32_t> jumps;
        // Each alternative but the last gets a split in front and a jump behind. `{a,b}` becomes
        // 0: Split(1,3), 1: a, 2: Jump 4, 3: b; the last one simply runs on into address 4.
        for (size_t k = 0; k < alts.size(); ++k) {
          bool last = k + 1 == alts.size();
          uint32_t split = last ? 0 : emit({Op::Split});
          sequence(*alts[k]);
          if (!last) {
            jumps.push_back(emit({Op::Jump}));
            g_.program_[split].x = split + 1;
            g_.program_[split].y = here();
          }
        }
        for (uint32_t j : jumps) g_.program_[j].x = here();
        break;
      }
    }
  }

  Glob& g_;
};

Result<Glob> Glob::compile(std::string_view pattern) {
  auto tokens = Parser(pattern).parse();
  if (!tokens) return std::unexpected(tokens.error());
  Glob g;
  g.pattern_ = std::string(pattern);
  GlobCompiler(g).compile(*tokens);
  return g;
}

// Runs all possible paths through the program side by side, with no backtracking. Each instruction
// is live at most once per character, so the cost is bounded by program size times text length,
// apart from scanning class ranges.
bool Glob::matches(std::string_view subject) const {
  std::vector<char32_t> text = decode_code_points(subject);
  // A Pike-style simulation: the set of live instructions advances one code point at a time.
  std::vector<uint32_t> current, next, stack;
  // The initial value differs from generation 0, so nothing counts as visited at the start.
  // Raising the generation later invalidates all marks without clearing the vector.
  std::vector<size_t> seen(program_.size(), SIZE_MAX);
  size_t generation = 0;
  // Adds an instruction, following splits and jumps to the ones that consume a character or
  // accept. The `seen` check also ends loops that consume nothing, as a group holding only stars
  // could otherwise cause no progress.
  auto add = [&](std::vector<uint32_t>& list, uint32_t start) {
    stack.push_back(start);
    while (!stack.empty()) {
      uint32_t pc = stack.back();
      stack.pop_back();
      if (seen[pc] == generation) continue;
      seen[pc] = generation;
      const Inst& in = program_[pc];
      if (in.op == Inst::Op::Jump) {
        stack.push_back(in.x);
      } else if (in.op == Inst::Op::Split) {
        stack.push_back(in.y);
        stack.push_back(in.x);
      } else {
        list.push_back(pc);
      }
    }
  };
  add(current, 0);
  for (char32_t c : text) {
    ++generation;
    next.clear();
    for (uint32_t pc : current) {
      const Inst& in = program_[pc];
      bool ok = false;
      switch (in.op) {
        case Inst::Op::Char: ok = in.ch == c; break;
        case Inst::Op::Any: ok = true; break;
        case Inst::Op::Class: {
          bool inside = false;
          for (uint32_t r = in.ranges_begin; r < in.ranges_end && !inside; ++r)
            inside = ranges_[r].first <= c && c <= ranges_[r].second;
          ok = inside != in.negated;
          break;
        }
        // A Match reached while characters remain is dropped here, which is why the whole subject
        // has to match and not just its beginning.
        default: break;
      }
      if (ok) add(next, pc + 1);
    }
    std::swap(current, next);
    if (current.empty()) return false;
  }
  // The text is used up, so a live Match means some path consumed exactly all of it.
  for (uint32_t pc : current)
    if (program_[pc].op == Inst::Op::Match) return true;
  return false;
}

}  // namespace brevant::support
