// The static value of `__all__`: which module texts give a known list, which
// make it unknown, and how branches and loops merge their paths.
#include "fix/index/dunder_all.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "python/parser.h"

namespace brevant::fix {
namespace {

// "?" for unknown, "{a b}" for known names, "{}" for known and empty.
std::string render(const AllNames& state) {
  if (!state.known) return "?";
  std::string out = "{";
  for (const std::string& name : state.names) {
    if (out.size() > 1) out += ' ';
    out += name;
  }
  return out + "}";
}

std::string evaluate(const std::string& source) {
  auto module = python::parse_module(source);
  EXPECT_TRUE(module.has_value()) << source;
  if (!module) return "parse error";
  AllNames state;
  evaluate_dunder_all(module->body, state);
  return render(state);
}

struct Case {
  const char* source;
  const char* expected;
};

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
      {"__all__ = ['f']\n__all__ = ['g']\n", "{g}"},
      {"__all__: list[str] = ['f']\n", "{f}"},
      {"__all__ = ['f']\n__all__: list[str]\n", "{f}"},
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
      {"__all__ = ['f']\n__all__ = names\n", "?"},
      // augmented assignments: every operator extends
      {"__all__ = ['f']\n__all__ += ('g',)\n", "{f g}"},
      {"__all__ = ['f']\n__all__ -= ['g']\n", "{f g}"},
      {"__all__ = ['f']\n__all__ |= ['g']\n", "{f g}"},
      {"__all__ = ['f']\n__all__ += names\n", "?"},
      {"__all__ += ['g']\n", "?"},
      // what is not recognised changes nothing
      {"__all__ = ['f']\n__all__.append('g')\n__all__.extend(['h'])\n", "{f}"},
      {"__all__ = ['f']\nmodule.__all__ = ['g']\n__all__[0] = 'g'\n", "{f}"},
      {"__all__ = ['f']\n__all__, x = ['g'], 1\n", "{f}"},
      {"__all__ = ['f']\ndef g():\n  __all__ = ['g']\nclass C:\n  __all__ = ['c']\n", "{f}"},
      {"__all__ = ['f']\nimport x\nfrom y import *\nglobal __all__\n", "{f}"},
      // deletion
      {"__all__ = ['f']\ndel __all__\n", "?"},
      {"__all__ = ['f']\ndel x, __all__\n", "?"},
      {"__all__ = ['f']\ndel __all__\n__all__ = ['g']\n", "{g}"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.source), c.expected) << c.source;
}

TEST(DunderAll, BranchesAndLoops) {
  const Case cases[] = {
      // if chains
      {"if flag:\n  __all__ = ['a']\n", "?"},
      {"if flag:\n  __all__ = ['a']\nelse:\n  __all__ = ['a']\n", "{a}"},
      {"if flag:\n  __all__ = ['a']\nelse:\n  __all__ = ['b']\n", "?"},
      {"__all__ = ['a']\nif flag:\n  x = 1\n", "{a}"},
      {"if False:\n  __all__ = ['a']\n", "?"},
      {"__all__ = ['a']\nif False:\n  __all__ = ['b']\n", "{a}"},
      {"if True:\n  __all__ = ['a']\nelif flag:\n  __all__ = ['b']\nelse:\n  del __all__\n", "{a}"},
      {"if 0:\n  __all__ = ['b']\nelif 1:\n  __all__ = ['a']\n", "{a}"},
      {"if c:\n  __all__ = ['a']\nelif d:\n  __all__ = ['a']\nelse:\n  __all__ = ['a']\n", "{a}"},
      {"if c:\n  __all__ = ['a']\nelif d:\n  __all__ = ['a']\n", "?"},
      {"if c:\n  __all__ = ['a']\nelif True:\n  __all__ = ['a']\nelse:\n  __all__ = ['b']\n", "{a}"},
      {"__all__ = ['a']\nif c:\n  __all__ += ['b']\nelse:\n  __all__ += ('b',)\n", "{a b}"},
      // for loops
      {"__all__ = ['a']\nfor x in []:\n  __all__ = ['b']\n", "{a}"},
      {"__all__ = ['a']\nfor x in []:\n  __all__ = ['b']\nelse:\n  __all__ += ['c']\n", "{a c}"},
      {"for x in [1]:\n  __all__ = ['a']\n", "{a}"},
      {"for x in xs:\n  __all__ = ['a']\n", "?"},
      {"for x in xs:\n  __all__ = ['a']\nelse:\n  __all__ = ['a']\n", "{a}"},
      // while loops
      {"while True:\n  __all__ = ['a']\n", "{a}"},
      {"__all__ = ['a']\nwhile 0:\n  __all__ = ['b']\nelse:\n  __all__ += ['c']\n", "{a c}"},
      {"while cond:\n  __all__ = ['a']\n", "?"},
      {"while cond:\n  __all__ = ['a']\nelse:\n  __all__ = ['a']\n", "{a}"},
      {"__all__ = ['a']\nwhile cond:\n  x = 1\n", "{a}"},
      // with
      {"with ctx():\n  __all__ = ['a']\n", "{a}"},
      // try
      {"try:\n  __all__ = ['a']\nexcept ImportError:\n  __all__ = ['a']\n", "{a}"},
      {"try:\n  __all__ = ['a']\nexcept ImportError:\n  __all__ = ['b']\n", "?"},
      {"try:\n  __all__ = ['a']\nexcept ImportError:\n  __all__ = ['b']\nfinally:\n  __all__ = ['c']\n", "{c}"},
      {"try:\n  __all__ = ['a']\nexcept ImportError:\n  __all__ = ['a']\nfinally:\n  __all__ = ['c']\n", "{c}"},
      {"try:\n  x = 1\nexcept* E:\n  __all__ = ['a']\nelse:\n  __all__ = ['a']\n", "{a}"},
      {"try:\n  x = 1\nexcept E:\n  pass\nelse:\n  __all__ = ['a']\n", "?"},
      {"__all__ = ['a']\ntry:\n  pass\nfinally:\n  __all__ += ['b']\n", "{a b}"},
      // match
      {"match x:\n  case 1:\n    __all__ = ['a']\n", "?"},
      {"match x:\n  case 1:\n    __all__ = ['a']\n  case _:\n    __all__ = ['a']\n", "{a}"},
      {"match x:\n  case 1:\n    __all__ = ['a']\n  case _ if ok:\n    __all__ = ['a']\n", "?"},
      {"match x:\n  case 1:\n    __all__ = ['a']\n  case y:\n    __all__ = ['a']\n", "{a}"},
      {"match x:\n  case 1:\n    __all__ = ['a']\n  case (2 | _) as z:\n    __all__ = ['a']\n", "{a}"},
      {"match x:\n  case 1:\n    __all__ = ['a']\n  case [y]:\n    __all__ = ['a']\n", "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.source), c.expected) << c.source;
}

TEST(DunderAll, MergeNeedsEveryStateKnownAndEqual) {
  const AllNames a = AllNames::of({"a"});
  EXPECT_EQ(render(merge_all_names({})), "?");
  EXPECT_EQ(render(merge_all_names(std::vector{a, a})), "{a}");
  EXPECT_EQ(render(merge_all_names(std::vector{AllNames::of({}), AllNames::of({})})), "{}");
  EXPECT_EQ(render(merge_all_names(std::vector{a, AllNames::of({})})), "?");
  EXPECT_EQ(render(merge_all_names(std::vector{a, AllNames::unknown()})), "?");
}

TEST(DunderAll, IrrefutablePatterns) {
  const Case cases[] = {
      {"_", "1"}, {"x", "1"}, {"(x)", "1"}, {"_ as y", "1"}, {"(1 | _) as y", "1"}, {"1 | _", "1"}, {"(1 | _)", "1"},
      {"1", "0"}, {"None", "0"}, {"[x]", "0"}, {"[*x]", "0"}, {"{'k': x}", "0"}, {"C()", "0"},
      {"(1 | 2) as y", "0"}, {"a.b", "0"},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("match s:\n  case ") + c.source + ":\n    pass\n";
    auto module = python::parse_module(source);
    ASSERT_TRUE(module.has_value()) << source;
    const auto& match = python::cast<python::Match>(*module->body[0]);
    EXPECT_EQ(is_irrefutable_pattern(*match.cases[0]->pattern), std::string(c.expected) == "1") << c.source;
  }
}

TEST(DunderAll, ReadsTheModuleFileAfresh) {
  const auto dir = std::filesystem::temp_directory_path() / ("brevant_all_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  EXPECT_EQ(render(read_dunder_all(write("known.py", "\xEF\xBB\xBF__all__ = ['f']\n"))), "{f}");
  EXPECT_EQ(render(read_dunder_all(write("empty.py", "__all__ = []\n"))), "{}");
  EXPECT_EQ(render(read_dunder_all(write("none.py", "def f(): pass\n"))), "?");
  EXPECT_EQ(render(read_dunder_all(write("broken.py", "__all__ = ['f'\n"))), "?");
  EXPECT_EQ(render(read_dunder_all(write("latin1.py", "__all__ = ['\xe9']\n"))), "?");
  EXPECT_EQ(render(read_dunder_all(dir / "missing.py")), "?");
  // Each call reads the file again.
  write("known.py", "__all__ = ['g']\n");
  EXPECT_EQ(render(read_dunder_all(dir / "known.py")), "{g}");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brevant::fix
