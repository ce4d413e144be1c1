// The static value of `__all__`: which module texts give a known list, which
// make it unknown, and how branches and loops merge their paths.
#include "fix/index/dunder_all.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "python/parser.h"
#include "testing/temp_tree.h"

namespace brevant::fix::dunder_all_test {
namespace {

// "?" for unknown, "{a b}" for known names, "{}" for known and empty.
std::string render(const AllNames& state) {
  // The flag decides before the names are looked at, so an unknown state prints "?" while a known
  // empty list still prints "{}".
  if (!state.known) return "?";
  std::string out = "{";
  for (const std::string& name : state.names) {
    // `out` starts with the brace, so a size above 1 means a name is already there: "{", then
    // "{f", then "{f g".
    if (out.size() > 1) out += ' ';
    out += name;
  }
  return out + "}";
}

// Parses the text, walks the module body with a fresh state that the walk updates in place, and
// returns that state as text for the tables to compare.
std::string evaluate(const std::string& source) {
  auto module = python::parse_module(source);
  EXPECT_TRUE(module.has_value()) << source;
  // EXPECT_TRUE records the failure but goes on, so this return keeps `module->body` from being
  // read on an empty result. The text equals no expected value in the tables.
  if (!module) return "parse error";
  AllNames state;
  evaluate_dunder_all(module->body, state);
  return render(state);
}

// One table row. In the first two tables `expected` is the text `render` gives;
// `IrrefutablePatterns` uses the same struct with "1" for true and "0" for false.
struct Case {
  const char* source;
  const char* expected;
};

// Statements take effect in order, so the last binding decides. A `+=` needs a known list to
// extend: after `['f']` it gives "{f g}", but with nothing before it the result stays "?". `del`
// makes the value unknown, and a later plain assignment makes it known again.
TEST(DunderAll, AssignmentsAndValues) {
  const Case cases[] = {
      {"x = 1\n", "?"},
      {"__all__ = []\n", "{}"},
      {"__all__ = ()\n", "{}"},
      {"__all__ = ['f', 'g', 'f']\n", "{f g}"},
      {"__all__ = ('f',)\n", "{f}"},
      {"__all__ = x = ['f']\n", "{f}"},
      {"__all__ = ['a' 'b']\n", "{ab}"},
      {"__all__ = [('a')]\n", "{a}"},
      {R"py(__all__ = ['f']
__all__ = ['g']
)py",
       "{g}"},
      {"__all__: list[str] = ['f']\n", "{f}"},
      {R"py(__all__ = ['f']
__all__: list[str]
)py",
       "{f}"},
      // anything that is not statically a list of strings
      {"__all__ = ['f', name]\n", "?"},
      {"__all__ = [*base]\n", "?"},
      {"__all__ = base.__all__ + ['f']\n", "?"},
      {"__all__ = ['f'] + ['g']\n", "?"},
      {"__all__ = 'f'\n", "?"},
      {"__all__ = {'f'}\n", "?"},
      {"__all__ = [n for n in names]\n", "?"},
      {"__all__ = [f'f']\n", "?"},
      {"__all__ = ['a' f'b']\n", "?"},
      {"__all__ = [b'f']\n", "?"},
      {"__all__ = [1]\n", "?"},
      {"__all__ = list(x)\n", "?"},
      {R"py(__all__ = ['f']
__all__ = names
)py",
       "?"},
      // augmented assignments: `+=` extends, any other operator leaves no static list
      {R"py(__all__ = ['f']
__all__ += ('g',)
)py",
       "{f g}"},
      {R"py(__all__ = ['f']
__all__ -= ['g']
)py",
       "?"},
      {R"py(__all__ = ['f']
__all__ |= ['g']
)py",
       "?"},
      {R"py(__all__ = ['f']
__all__ += names
)py",
       "?"},
      {"__all__ += ['g']\n", "?"},
      // changed in place or bound by unpacking: no static list
      {R"py(__all__ = ['f', 'g']
__all__.remove('g')
)py",
       "?"},
      {R"py(__all__ = ['f']
__all__.append('g')
)py",
       "?"},
      {R"py(__all__ = ['f']
if x:
    __all__.extend(['h'])
)py",
       "?"},
      {R"py(__all__ = ['f']
__all__[0] = 'g'
)py",
       "?"},
      {R"py(__all__ = ['f', 'g']
del __all__[1:]
)py",
       "?"},
      {R"py(__all__ = ['f']
__all__, x = ['g'], 1
)py",
       "?"},
      // what changes no module's own list changes nothing
      {R"py(__all__ = ['f']
module.__all__ = ['g']
other.append('g')
print(__all__.count('f'))
)py",
       "{f}"},
      {R"py(__all__ = ['f']
def g():
  __all__ = ['g']
class C:
  __all__ = ['c']
)py",
       "{f}"},
      {R"py(__all__ = ['f']
import x
from y import *
global __all__
)py",
       "{f}"},
      // deletion
      {R"py(__all__ = ['f']
del __all__
)py",
       "?"},
      {R"py(__all__ = ['f']
del x, __all__
)py",
       "?"},
      {R"py(__all__ = ['f']
del __all__
__all__ = ['g']
)py",
       "{g}"},
  };
  // `evaluate` returns a std::string, so the comparison is by content and not by pointer. The
  // source is printed on failure because all rows share one test.
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.source), c.expected) << c.source;
}

// A branch that may be skipped counts as a path with the state from before it. `if flag:` with
// `['a']` and no `else` merges {a} with unknown and gives "?", yet an `__all__ = ['a']` above a
// branch that only sets `x` stays "{a}". Constant tests drop the dead path, so `if False:` changes
// nothing.
TEST(DunderAll, BranchesAndLoops) {
  // A loop over `[]` skips its body but runs its `else`, hence "{a c}". A `finally` runs after the
  // paths have met, so its plain assignment gives "{c}" even when `try` and `except` disagree. A
  // `match` needs a last case that takes every subject, or the path where no case fits is merged
  // in too.
  const Case cases[] = {
      // if chains
      {R"py(if flag:
  __all__ = ['a']
)py",
       "?"},
      {R"py(if flag:
  __all__ = ['a']
else:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(if flag:
  __all__ = ['a']
else:
  __all__ = ['b']
)py",
       "?"},
      {R"py(__all__ = ['a']
if flag:
  x = 1
)py",
       "{a}"},
      {R"py(if False:
  __all__ = ['a']
)py",
       "?"},
      {R"py(__all__ = ['a']
if False:
  __all__ = ['b']
)py",
       "{a}"},
      {R"py(if True:
  __all__ = ['a']
elif flag:
  __all__ = ['b']
else:
  del __all__
)py",
       "{a}"},
      {R"py(if 0:
  __all__ = ['b']
elif 1:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(if c:
  __all__ = ['a']
elif d:
  __all__ = ['a']
else:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(if c:
  __all__ = ['a']
elif d:
  __all__ = ['a']
)py",
       "?"},
      {R"py(if c:
  __all__ = ['a']
elif True:
  __all__ = ['a']
else:
  __all__ = ['b']
)py",
       "{a}"},
      {R"py(__all__ = ['a']
if c:
  __all__ += ['b']
else:
  __all__ += ('b',)
)py",
       "{a b}"},
      // for loops
      {R"py(__all__ = ['a']
for x in []:
  __all__ = ['b']
)py",
       "{a}"},
      {R"py(__all__ = ['a']
for x in []:
  __all__ = ['b']
else:
  __all__ += ['c']
)py",
       "{a c}"},
      {R"py(for x in [1]:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(for x in xs:
  __all__ = ['a']
)py",
       "?"},
      {R"py(for x in xs:
  __all__ = ['a']
else:
  __all__ = ['a']
)py",
       "{a}"},
      // while loops
      {R"py(while True:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(__all__ = ['a']
while 0:
  __all__ = ['b']
else:
  __all__ += ['c']
)py",
       "{a c}"},
      {R"py(while cond:
  __all__ = ['a']
)py",
       "?"},
      {R"py(while cond:
  __all__ = ['a']
else:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(__all__ = ['a']
while cond:
  x = 1
)py",
       "{a}"},
      // with
      {R"py(with ctx():
  __all__ = ['a']
)py",
       "{a}"},
      // try
      {R"py(try:
  __all__ = ['a']
except ImportError:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(try:
  __all__ = ['a']
except ImportError:
  __all__ = ['b']
)py",
       "?"},
      {R"py(try:
  __all__ = ['a']
except ImportError:
  __all__ = ['b']
finally:
  __all__ = ['c']
)py",
       "{c}"},
      {R"py(try:
  __all__ = ['a']
except ImportError:
  __all__ = ['a']
finally:
  __all__ = ['c']
)py",
       "{c}"},
      {R"py(try:
  x = 1
except* E:
  __all__ = ['a']
else:
  __all__ = ['a']
)py",
       "{a}"},
      {R"py(try:
  x = 1
except E:
  pass
else:
  __all__ = ['a']
)py",
       "?"},
      {R"py(__all__ = ['a']
try:
  pass
finally:
  __all__ += ['b']
)py",
       "{a b}"},
      // match
      {R"py(match x:
  case 1:
    __all__ = ['a']
)py",
       "?"},
      {R"py(match x:
  case 1:
    __all__ = ['a']
  case _:
    __all__ = ['a']
)py",
       "{a}"},
      {R"py(match x:
  case 1:
    __all__ = ['a']
  case _ if ok:
    __all__ = ['a']
)py",
       "?"},
      {R"py(match x:
  case 1:
    __all__ = ['a']
  case y:
    __all__ = ['a']
)py",
       "{a}"},
      {R"py(match x:
  case 1:
    __all__ = ['a']
  case (2 | _) as z:
    __all__ = ['a']
)py",
       "{a}"},
      {R"py(match x:
  case 1:
    __all__ = ['a']
  case [y]:
    __all__ = ['a']
)py",
       "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.source), c.expected) << c.source;
}

TEST(DunderAll, MergeNeedsEveryStateKnownAndEqual) {
  const AllNames a = AllNames::of({"a"});
  // No states at all must give unknown, not a known empty list, which would claim that the module
  // exports nothing.
  EXPECT_EQ(render(merge_all_names({})), "?");
  EXPECT_EQ(render(merge_all_names(std::vector{a, a})), "{a}");
  EXPECT_EQ(render(merge_all_names(std::vector{AllNames::of({}), AllNames::of({})})), "{}");
  // Both states are known but differ, and either one would be wrong for the other path.
  EXPECT_EQ(render(merge_all_names(std::vector{a, AllNames::of({})})), "?");
  EXPECT_EQ(render(merge_all_names(std::vector{a, AllNames::unknown()})), "?");
}

// A pattern is irrefutable when it matches every subject. An alternation is so if one of its sides
// is, and `as` follows the pattern inside it. `[*x]` still needs a sequence, and `a.b` compares
// with a value where a bare `x` captures.
TEST(DunderAll, IrrefutablePatterns) {
  const Case cases[] = {
      {"_", "1"},     {"x", "1"},        {"(x)", "1"}, {"_ as y", "1"},       {"(1 | _) as y", "1"},
      {"1 | _", "1"}, {"(1 | _)", "1"},  {"1", "0"},   {"None", "0"},         {"[x]", "0"},
      {"[*x]", "0"},  {"{'k': x}", "0"}, {"C()", "0"}, {"(1 | 2) as y", "0"}, {"a.b", "0"},
  };
  for (const Case& c : cases) {
    // The pattern becomes the only case of a small match statement: `_` gives "match s:", "  case
    // _:" and "    pass".
    const std::string source = std::string("match s:\n  case ") + c.source + R"py(:
    pass
)py";
    auto module = python::parse_module(source);
    // ASSERT ends the test here, since the lines below read the parsed body.
    ASSERT_TRUE(module.has_value()) << source;
    // The source holds one statement with one case, so both index 0 lookups are in range. `match`
    // refers into `module`, which lives until the end of this pass.
    const auto& match = python::cast<python::Match>(*module->body[0]);
    EXPECT_EQ(is_irrefutable_pattern(*match.cases[0]->pattern), std::string(c.expected) == "1") << c.source;
  }
}

TEST(DunderAll, ReadsTheModuleFileAfresh) {
  const brevant::testing::TempTree dir;
  const auto write = [&](const char* name, const std::string& text) { return dir.write(name, text); };
  // The text starts with the UTF-8 byte order mark, which must not hide the assignment after it.
  EXPECT_EQ(render(read_dunder_all(write("known.py", "\xEF\xBB\xBF__all__ = ['f']\n"))), "{f}");
  EXPECT_EQ(render(read_dunder_all(write("empty.py", "__all__ = []\n"))), "{}");
  EXPECT_EQ(render(read_dunder_all(write("none.py", "def f(): pass\n"))), "?");
  // The bracket is never closed, so the file does not parse, and the names read before the error
  // must not count.
  EXPECT_EQ(render(read_dunder_all(write("broken.py", "__all__ = ['f'\n"))), "?");
  // The byte E9 followed by a quote is not valid UTF-8, and the file declares no other encoding.
  EXPECT_EQ(render(read_dunder_all(write("latin1.py", "__all__ = ['\xe9']\n"))), "?");
  // This name was never written: a file that cannot be read is unknown and not an error.
  EXPECT_EQ(render(read_dunder_all(dir / "missing.py")), "?");
  // Each call reads the file again.
  write("known.py", "__all__ = ['g']\n");
  // The first check read "{f}" from this same path, so a result remembered by path would show up
  // here.
  EXPECT_EQ(render(read_dunder_all(dir / "known.py")), "{g}");
}

}  // namespace
}  // namespace brevant::fix::dunder_all_test
