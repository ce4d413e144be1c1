// Static truth of expressions, one expression per row.
#include "model/truthiness.h"

#include <gtest/gtest.h>

#include "model_test_util.h"

namespace brevant::model {

// Checks, row by row, what can be said about the truth of a Python expression without running it.
// Each source is parsed as a single expression statement and its value handed to
// static_truthiness, then the two grouping predicates are checked on chosen results. GoogleTest
// finds this printer through the namespace of Truthiness, so it has to stay outside the unnamed
// namespace for failures to show names.
void PrintTo(Truthiness value, std::ostream* out) {
  // Indexed by the enumerator's value, so the order must follow the declaration of Truthiness, and
  // a new enumerator needs an entry here.
  constexpr const char* kNames[] = {"True", "False", "Falsey", "Truthy", "None", "Unknown"};
  *out << kNames[static_cast<int>(value)];
}

namespace {

struct Case {
  const char* source;  // one expression statement
  Truthiness expected;
};

// F and T stand for Falsey and Truthy; the constants True, False and None are separate results and
// are written out in the rows.
constexpr Truthiness F = Truthiness::Falsey;
constexpr Truthiness T = Truthiness::Truthy;
constexpr Truthiness U = Truthiness::Unknown;

TEST(StaticTruthiness, Table) {
  // Unknown is the answer whenever emptiness cannot be ruled out: [*a] may be empty, while [*a, 1]
  // holds at least one element. Joined strings need one piece that surely has text, and are Falsey
  // only if every piece is empty. A precision of zero cuts text to nothing, so 'a' with .0 is
  // Unknown, but 1.5 with .0 still prints digits; 1!r is text first and can be cut.
  const Case cases[] = {
      {"True", Truthiness::True},
      {"False", Truthiness::False},
      {"None", Truthiness::None},
      // empty and zero
      {"[]", F},
      {"()", F},
      {"{}", F},
      {"''", F},
      {"b''", F},
      {"0", F},
      {"0.0", F},
      {"0j", F},
      {"'' ''", F},
      {"0x0", F},
      {"0e10", F},
      {"b'' b''", F},
      {"r''", F},
      // non-empty and non-zero
      {"[0]", T},
      {"(None,)", T},
      {"{1: 2}", T},
      {"{0}", T},
      {"'a'", T},
      {"b'a'", T},
      {"1", T},
      {"1e-300", T},
      {"1j", T},
      {"...", T},
      {"lambda: 0", T},
      {"(x for x in y)", T},
      {"'' 'a'", T},
      {"b'' b'a'", T},
      {"123456789012345678901234567890", T},
      {"1e999", T},
      {"t'{x}'", T},
      {"t''", T},
      // unpacking only
      {"[*a]", U},
      {"{*a, *b}", U},
      {"{**a}", U},
      {"{**f()}", U},
      {"(*a,)", U},
      {"[*a, 1]", T},
      {"{**a, 'k': 1}", T},
      // names and calls are never resolved
      {"list()", U},
      {"dict()", U},
      {"bool(1)", U},
      {"not 0", U},
      {"1 if c else 2", U},
      {"x", U},
      {"os.sep", U},
      {"[x for x in y]", U},
      {"-1", U},
      {"a and b", U},
      {"(y := 1)", U},
      {"x[0]", U},
      {"1 < 2", U},
      {"True or False", U},
      // f-strings
      {"f''", F},
      {"f'{\"\"}'", F},
      {"f'{f\"\"}'", F},
      {"f'' ''", F},
      {"f'{\"\" \"\"}'", F},
      {"f'{\"\"!r}'", U},
      {"f'{\"\":}'", U},
      {"f'{\"\"=}'", T},
      {"f'a{x}'", U},
      {"f'{x}'", U},
      {"f'{x=}'", T},
      {"f'{1}'", T},
      {"f'{[]}'", T},
      {"'a' f'{x}'", T},
      {"f'' f'{x}'", U},
      {"f'a' f'{x}'", T},
      {"f'{x}' f'a'", T},
      {"f'{x}' 'a'", T},
      {"f'{x}' f'' ''", U},
      {"f'{x}{1}'", U},
      {"f'{1}{2!r:>3}'", T},
      {"f'{1 if c else \"a\"}'", T},
      {"f'{1 if c else \"\"}'", U},
      {"f'{(y := 1)}'", T},
      {"f'{x < y}'", T},
      {"f'{f\"{x=}\"}'", T},
      {"f'{None}'", T},
      {"f'{x}' 'a' f'{y}'", T},
      {"f'a'", T},
      {"f'{x}' f'{y}' ''", U},
      {"f'{(lambda: 0)}'", T},
      // a format specification: only a zero precision cuts text down to ""
      {R"(f"{'a':.0}")", U},
      {R"(f"{'a':.00s}")", U},
      {R"(f"{'a':.>.0}")", U},
      {R"(f"{'a':{w}}")", U},
      {R"(f"{'a':.{p}}")", U},
      {R"(f"{f'{1}':.0}")", U},
      {R"(f"{(s := 'a'):.0}")", U},
      {R"(f"{1 if c else 'a':.0}")", U},
      {R"(f"{1!r:.0}")", U},
      {R"(f"{[]!s:.0}")", U},
      {R"(f"{'a':.0}" f'{x}')", U},
      {R"(f"{'a':.1}")", T},
      {R"(f"{'a':.>3}")", T},
      {R"(f"{'a':0>5}")", T},
      {R"(f"{'a':}")", T},
      {R"(f"{1.5:.0}")", T},
      {R"(f"{1:{w}}")", T},
      {R"(f"{1!r:>3}")", T},
      {R"(f"{'a'=:.0}")", T},
      {R"(f"x" f"{'a':.0}")", T},
      {R"(f"{'a':.0}" 'b')", T},
  };
  for (const Case& c : cases) {
    auto module = testing::parse(c.source);
    // The asserts end the test at a malformed row, because the lines after them use the first
    // statement and its value.
    ASSERT_EQ(module.body.size(), 1u) << c.source;
    const auto* statement = python::dyn_cast<python::ExprStmt>(module.body[0]);
    ASSERT_NE(statement, nullptr) << c.source;
    EXPECT_EQ(static_truthiness(*statement->value), c.expected) << c.source;
  }
}

TEST(StaticTruthiness, Groups) {
  EXPECT_TRUE(is_always_true(Truthiness::True));
  EXPECT_TRUE(is_always_true(Truthiness::Truthy));
  EXPECT_TRUE(is_always_false(Truthiness::None));
  EXPECT_TRUE(is_always_false(Truthiness::Falsey));
  // Unknown is in neither group, so a false answer from one predicate does not imply the other.
  EXPECT_FALSE(is_always_true(Truthiness::Unknown) || is_always_false(Truthiness::Unknown));
}

}  // namespace
}  // namespace brevant::model
