// The argument texts a call must gain, from the target's removed defaults
// and what the call passes already.
#include <gtest/gtest.h>

#include "fix/pass/call_rewriting.h"

namespace brevant::fix::arguments_to_append_test {
namespace {

// Builds a target for a function `h` from just the parts that matter here. The first
// `positional_only` entries of `positional` take no keyword, and a name in `removed` that
// `positional` lacks stands for a keyword-only parameter. A text of `nullopt` marks a default that
// is not a literal.
model::FixTarget target(std::vector<std::string> positional, uint64_t positional_only,
                        std::vector<std::pair<std::string, std::optional<std::string>>> removed) {
  model::FixTarget t;
  t.qualname = "h";
  t.file = "/p/m.py";
  t.positional_names = std::move(positional);
  t.positional_only_count = positional_only;
  uint32_t at = 10;
  for (auto& [name, text] : removed) {
    // Ranges are made up but distinct: the first default gets 10 to 12, the second 20 to 22.
    t.removed_defaults.push_back(model::RemovedDefault{name, text, TextRange{at, at + 2}});
    at += 10;
  }
  t.kind = model::FunctionTarget{};
  t.rewritable = true;
  return t;
}

struct Case {
  const char* name;
  model::FixTarget target;
  // Parameters filled before the written arguments, as a bound receiver is: 1 implicit and 2
  // written arguments fill three.
  uint32_t implicit;
  size_t positional;
  std::set<std::string, support::NameLess> keywords;
  std::string expected;  // "positional | keyword" or the reason
};

TEST(ArgumentsToAppend, TextsAndReasons) {
  // `b` has no removed default, so one argument leaves a gap before `c`; nothing can be put there,
  // and `c` cannot be named.
  const auto h = target({"a", "b", "c"}, 3, {{"c", "2"}});
  const auto f = target({"a", "b"}, 1, {{"b", "1"}, {"c", "2"}});
  // `a` has no text to repeat, so the call is refused only if it leaves `a` unfilled.
  const auto g = target({"a", "b"}, 0, {{"a", std::nullopt}, {"b", "3"}});
  // Long parameter lists are looked up through a table.
  std::vector<std::string> many;
  for (int i = 0; i < 20; ++i) many.push_back("p" + std::to_string(i));
  // Seventeen arguments fill `p0` to `p16`, so `p17` is the first one missing.
  const auto long_list = target(many, 0, {{"p17", "7"}, {"p18", "8"}, {"k", "9"}});
  const auto long_positional_only = target(many, 20, {{"p17", "7"}, {"p18", "8"}});
  const Case cases[] = {
      {"gap before a positional-only", h, 0, 1, {}, "`c` is positional-only and cannot be appended to this call"},
      {"next position", h, 0, 2, {}, "2 | "},
      {"filled by the implicit first argument", h, 1, 2, {}, " | "},
      {"keyword and keyword-only", f, 0, 1, {}, " | b=1, c=2"},
      {"passed by keyword", f, 0, 1, {"b", "c"}, " | "},
      {"non-literal relied on",
       g,
       0,
       0,
       {},
       "the default removed from `a` is not a literal, so repeating it here "
       "could change what the call means"},
      {"non-literal passed", g, 0, 1, {}, " | b=3"},
      {"keyword named like a positional-only", h, 0, 2, {"c"}, "2 | "},
      {"long list by keyword", long_list, 0, 17, {}, " | p17=7, p18=8, k=9"},
      {"long list partly passed", long_list, 1, 17, {"k"}, " | p18=8"},
      {"long positional-only list", long_positional_only, 0, 17, {}, "7, 8 | "},
      {"long positional-only gap",
       long_positional_only,
       0,
       16,
       {},
       "`p17` is positional-only and cannot be appended to this call"},
  };
  for (const Case& c : cases) {
    auto result = arguments_to_append(c.target, c.implicit, c.positional, c.keywords);
    std::string shown;
    // The result holds either a refusal reason or the texts, and one string shows both.
    if (const auto* reason = std::get_if<std::string>(&result)) {
      shown = *reason;
    } else {
      const auto& texts = std::get<AppendedArguments>(result);
      auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (const auto& t : v) s += (s.empty() ? "" : ", ") + t;
        return s;
      };
      // A call that needs nothing shows as " | ", which no refusal reason equals.
      shown = join(texts.positional) + " | " + join(texts.keyword);
      // Each appended text must have its own entry for what it supplies, so the two lists stay
      // equal in length.
      EXPECT_EQ(texts.positional_supplies.size(), texts.positional.size()) << c.name;
      EXPECT_EQ(texts.keyword_supplies.size(), texts.keyword.size()) << c.name;
    }
    EXPECT_EQ(shown, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace brevant::fix::arguments_to_append_test
