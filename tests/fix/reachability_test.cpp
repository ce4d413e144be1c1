// The reachability tests: displays, first-pass breaks, constant branches and
// literal match subjects. Each statement table states which marked blocks the
// module-level walk visits, and the interpreter runs every fixture to confirm
// that no block it ran is one the walk would skip.
#include "fix/pass/reachability.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "python/parser.h"
#include "python_lines.h"

namespace brevant::fix {
namespace {

using namespace python;

struct Parsed {
  std::string text;
  ParsedModule module;
  const Stmt& first() const { return *module.body[0]; }
};

std::unique_ptr<Parsed> parse(std::string text) {
  auto parsed = std::make_unique<Parsed>();
  parsed->text = std::move(text);
  auto module = parse_module(parsed->text);
  EXPECT_TRUE(module.has_value()) << parsed->text;
  if (module) parsed->module = std::move(*module);
  return parsed;
}

const Expr& expression(const Parsed& parsed) { return *cast<ExprStmt>(parsed.first()).value; }

TEST(Reachability, Displays) {
  struct Case {
    const char* source;
    bool empty;
    bool plain;
  } cases[] = {
      {"[]", true, false},         {"()", true, false},          {"{}", true, false},
      {"[1]", false, true},        {"(None,)", false, true},     {"{1}", false, true},
      {"{1: 2}", false, true},     {"[*a]", false, false},       {"{*a, *b}", false, false},
      {"{**d}", false, false},     {"[*a, 1]", false, true},     {"{**d, 'k': 1}", false, true},
      {"[x for x in y]", false, false}, {"set()", false, false}, {"''", false, false},
      {"x", false, false},         {"{k: v for k, v in y}", false, false},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.source);
    EXPECT_EQ(is_empty_display(expression(*parsed)), c.empty) << c.source;
    EXPECT_EQ(has_plain_element(expression(*parsed)), c.plain) << c.source;
  }
}

TEST(Reachability, BreaksOnFirstIteration) {
  struct Case {
    const char* body;  // the body of `for _ in x:`, indented by the test
    bool breaks;
  } cases[] = {
      {"break", true},
      {"pass", false},
      {"f()\nbreak", true},
      {"break\nf()", false},
      {"if c: continue\nbreak", false},
      {"if c: pass\nelif d: continue\nbreak", false},
      {"for y in z: continue\nbreak", true},
      {"while z: continue\nbreak", true},
      {"for y in z: pass\nelse: continue\nbreak", false},
      {"while z: pass\nelse: continue\nbreak", false},
      {"def g():\n  for i in x: continue\nbreak", true},
      {"class C:\n  for i in x: continue\nbreak", true},
      {"with m: continue\nbreak", false},
      {"try: pass\nexcept E: continue\nbreak", false},
      {"try: pass\nfinally: continue\nbreak", false},
      {"try: pass\nexcept E: pass\nelse: continue\nbreak", false},
      {"match v:\n  case 1: continue\nbreak", false},
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    std::string indented = "  ";
    for (char ch : body) {
      indented += ch;
      if (ch == '\n') indented += "  ";
    }
    auto parsed = parse("for _ in x:\n" + indented + "\n");
    EXPECT_EQ(breaks_on_first_iteration(cast<For>(parsed->first()).body), c.breaks) << c.body;
  }
  EXPECT_FALSE(breaks_on_first_iteration({}));
}

TEST(Reachability, IfClausesFollowTheElifChain) {
  auto chain = parse("if a: pass\nelif b: pass\nelif c: pass\nelse: pass\n");
  auto clauses = if_clauses(cast<If>(chain->first()));
  ASSERT_EQ(clauses.size(), 4U);
  EXPECT_EQ(cast<Name>(clauses[2].test)->id, "c");
  EXPECT_EQ(clauses[3].test, nullptr);

  // `else:` holding a lone `if` is an else clause whose body is that `if`.
  auto nested = parse("if a: pass\nelse:\n  if b: pass\n");
  clauses = if_clauses(cast<If>(nested->first()));
  ASSERT_EQ(clauses.size(), 2U);
  EXPECT_EQ(clauses[1].test, nullptr);
}

TEST(Reachability, StatementsThatCannotRun) {
  struct Case {
    const char* source;
    bool cannot_run;
  } cases[] = {
      {"if False: pass\n", true},
      {"if 0: pass\nelif None: pass\nelif '': pass\n", true},
      {"if 0: pass\nelse: pass\n", false},
      {"if 0: pass\nelif c: pass\n", false},
      {"if c: pass\n", false},
      {"while []: pass\n", true},
      {"while 0: pass\nelse: pass\n", false},
      {"while c: pass\n", false},
      {"for x in []: pass\n", false},
      {"try: pass\nexcept E: pass\n", false},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.source);
    EXPECT_EQ(statement_cannot_run(parsed->first()), c.cannot_run) << c.source;
  }
}

// ---- what the module-level walk visits, confirmed by running each fixture ----

// Marks are `hit('x')` calls; the expected string lists the marks of the
// blocks that the module-level walk visits, in order.
std::string walked_marks(const Stmt& stmt);

// The first argument of every `hit(...)` call directly in a block's statements.
void collect_marks(List<Stmt> body, std::string& out) {
  for (const Stmt* stmt : body) {
    const auto* expr_stmt = dyn_cast<ExprStmt>(stmt);
    const auto* call = expr_stmt == nullptr ? nullptr : dyn_cast<Call>(expr_stmt->value);
    if (call != nullptr && call->args.size() == 1) {
      if (const auto* mark = dyn_cast<Constant>(call->args[0])) out += mark->value.text;
    }
  }
}

std::string walked_marks(const Stmt& stmt) {
  std::string out;
  if (const auto* loop = dyn_cast<For>(&stmt)) {
    if (!is_empty_display(*loop->iter)) collect_marks(loop->body, out);
    if (!for_else_cannot_run(*loop)) collect_marks(loop->orelse, out);
  } else if (const auto* loop = dyn_cast<While>(&stmt)) {
    const model::Truthiness test = model::static_truthiness(*loop->test);
    if (!model::is_always_false(test)) collect_marks(loop->body, out);
    if (model::is_always_false(test) || !while_else_cannot_run(*loop, test)) collect_marks(loop->orelse, out);
  } else if (const auto* branch = dyn_cast<If>(&stmt)) {
    for (const IfClause& clause : if_clauses(*branch)) {
      const model::Truthiness test =
          clause.test == nullptr ? model::Truthiness::True : model::static_truthiness(*clause.test);
      if (model::is_always_false(test)) continue;
      collect_marks(clause.body, out);
      if (model::is_always_true(test)) break;
    }
  } else if (const auto* attempt = dyn_cast<Try>(&stmt)) {
    collect_marks(attempt->body, out);
    if (!try_body_cannot_raise(*attempt)) {
      for (const ExceptHandler* handler : attempt->handlers) collect_marks(handler->body, out);
    }
    collect_marks(attempt->orelse, out);
    collect_marks(attempt->finalbody, out);
  } else if (const auto* match = dyn_cast<Match>(&stmt)) {
    const std::optional<LiteralValue> subject = literal_value(*match->subject);
    for (const MatchCase* match_case : match->cases) {
      const CaseMatch kind = classify_case(subject, *match_case->pattern);
      if (kind == CaseMatch::Impossible) continue;
      const model::Truthiness guard =
          match_case->guard == nullptr ? model::Truthiness::True : model::static_truthiness(*match_case->guard);
      if (kind == CaseMatch::Certain && model::is_always_false(guard)) continue;
      collect_marks(match_case->body, out);
      if (kind == CaseMatch::Certain && model::is_always_true(guard)) break;
    }
  }
  return out;
}

struct Fixture {
  const char* source;
  const char* walked;
};

// `a` is [1], `c` is true, `g()` raises, `cond()` is true in the interpreter's run.
const Fixture kFixtures[] = {
    // for loops
    {"for x in []: hit('b')\nelse: hit('e')\n", "e"},
    {"for x in (): hit('b')\n", ""},
    {"for x in [*a]: hit('b')\nelse: hit('e')\n", "be"},
    {"for x in [*a]:\n  hit('b')\n  break\nelse: hit('e')\n", "be"},
    {"for x in [1]:\n  hit('b')\n  break\nelse: hit('e')\n", "b"},
    {"for x in {1: 2}:\n  break\nelse: hit('e')\n", ""},
    {"for x in [1]:\n  if c: continue\n  break\nelse: hit('e')\n", "e"},
    {"for x in [1]:\n  for y in [2]: continue\n  break\nelse: hit('e')\n", ""},
    {"for x in [1]:\n  for y in []: pass\n  else: continue\n  break\nelse: hit('e')\n", "e"},
    {"for x in a:\n  break\nelse: hit('e')\n", "e"},
    // while loops
    {"while False: hit('b')\n", ""},
    {"while 0: hit('b')\nelse: hit('e')\n", "e"},
    {"while True:\n  hit('b')\n  break\nelse: hit('e')\n", "b"},
    {"while 'x':\n  if c: break\n  break\nelse: hit('e')\n", ""},
    {"while c:\n  c = False\nelse: hit('e')\n", "e"},
    // if chains
    {"if False: hit('a')\nelif c: hit('b')\nelse: hit('c')\n", "bc"},
    {"if True: hit('a')\nelif g(): hit('b')\nelse: hit('c')\n", "a"},
    {"if 0: hit('a')\nelif []: hit('b')\nelse: hit('c')\n", "c"},
    {"if c: hit('a')\nelif 1: hit('b')\nelse: hit('c')\n", "ab"},
    {"if None: hit('a')\nelse:\n  hit('b')\n", "b"},
    // try statements
    {"try: pass\nexcept E: hit('h')\nelse: hit('e')\nfinally: hit('f')\n", "ef"},
    {"try:\n  pass\n  pass\nexcept* E: hit('h')\n", ""},
    {"try: g()\nexcept Exception: hit('h')\nelse: hit('e')\nfinally: hit('f')\n", "hef"},
    // match statements with literal subjects
    {"match 1:\n  case 2: hit('a')\n  case 1: hit('b')\n  case _: hit('c')\n", "b"},
    {"match 1:\n  case 1 if cond(): hit('a')\n  case _: hit('b')\n", "ab"},
    {"match 1:\n  case 1 if 0: hit('a')\n  case 1.0: hit('b')\n", "b"},
    {"match 1:\n  case True: hit('a')\n  case 1: hit('b')\n", "b"},
    {"match True:\n  case 1: hit('a')\n  case True: hit('b')\n", "a"},
    {"match 0j:\n  case False: hit('a')\n  case 0: hit('b')\n", "b"},
    {"match None:\n  case False: hit('a')\n  case 0: hit('b')\n  case None: hit('c')\n", "c"},
    {"match 'ab':\n  case b'ab': hit('a')\n  case 'a' 'b': hit('b')\n", "b"},
    {"match 10**20:\n  case 1e20: hit('a')\n  case _: hit('b')\n", "ab"},
    {"match 100000000000000000000:\n  case 1e20: hit('a')\n  case _: hit('b')\n", "a"},
    {"match 2:\n  case -2: hit('a')\n  case 1+1j: hit('b')\n  case [x]: hit('c')\n  case x: hit('d')\n", "abcd"},
    {"match c:\n  case 1: hit('a')\n  case _: hit('b')\n", "ab"},
    {"match c:\n  case True: hit('a')\n  case y as z: hit('b')\n", "ab"},
    {"match 1:\n  case 2 | 1: hit('a')\n  case x: hit('b')\n", "ab"},
};

TEST(Reachability, ModuleLevelBlocksAgreeWithPython) {
  std::vector<std::string> walked;
  for (const Fixture& fixture : kFixtures) {
    walked.push_back(walked_marks(parse(fixture.source)->first()));
    EXPECT_EQ(walked.back(), fixture.walked) << fixture.source;
  }
  if (!std::filesystem::exists(testing::kSystemPython)) GTEST_SKIP() << "no " << testing::kSystemPython;

  std::vector<std::string> lines;
  for (const Fixture& fixture : kFixtures) {
    std::string hex;
    for (unsigned char ch : std::string(fixture.source)) hex += fmt::format("{:02x}", ch);
    lines.push_back(std::move(hex));
  }
  // Each fixture runs in a fresh namespace; the marks it hit are printed in order.
  const auto out = testing::run_python_over_lines(
      "import sys\n"
      "def g(): raise ValueError()\n"
      "class E(Exception): pass\n"
      "for line in open(sys.argv[1]):\n"
      "    ran = []\n"
      "    ns = {'hit': ran.append, 'a': [1], 'c': True, 'g': g, 'cond': lambda: True, 'E': E}\n"
      "    exec(bytes.fromhex(line.strip()).decode(), ns)\n"
      "    print(''.join(ran) or '-')\n",
      lines);
  ASSERT_TRUE(out.has_value());

  std::istringstream answers(*out);
  for (size_t i = 0; i < std::size(kFixtures); ++i) {
    std::string ran;
    ASSERT_TRUE(std::getline(answers, ran));
    if (ran == "-") ran.clear();
    // Every block the interpreter ran must be one the walk visits.
    for (char mark : ran) {
      EXPECT_NE(walked[i].find(mark), std::string::npos)
          << "ran '" << mark << "' that the walk skips in:\n" << kFixtures[i].source;
    }
  }
}

}  // namespace
}  // namespace brevant::fix
