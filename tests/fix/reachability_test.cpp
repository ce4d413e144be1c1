// The reachability tests: displays, first-pass breaks, constant branches and
// literal match subjects. Each statement table states which marked blocks the
// module-level walk visits, and the interpreter runs every fixture to confirm
// that no block it ran is one the walk would skip.
#include "fix/pass/reachability.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/child_bodies.h"
#include "python/parser.h"
#include "python_lines.h"

namespace brevant::fix::reachability_test {
namespace {

using namespace python;

// The text sits beside the tree, inside one heap object, so a view the tree may hold into it stays
// valid while the pointer is passed around. Moving a short string would change the address of its
// characters.
struct Parsed {
  std::string text;
  ParsedModule module;
  // Indexes without a check, so the source must hold at least one statement; later statements are
  // ignored.
  const Stmt& first() const { return *module.body[0]; }
};

// The text is moved to its final place before it is parsed. A source that does not parse marks the
// test as failed but does not stop it, and the module keeps its initial state.
std::unique_ptr<Parsed> parse(std::string text) {
  auto parsed = std::make_unique<Parsed>();
  parsed->text = std::move(text);
  auto module = parse_module(parsed->text);
  EXPECT_TRUE(module.has_value()) << parsed->text;
  if (module) parsed->module = std::move(*module);
  return parsed;
}

const Expr& expression(const Parsed& parsed) { return *cast<ExprStmt>(parsed.first()).value; }

// Two separate facts about length: `empty` means surely no elements, `plain` means surely at least
// one. `[*a, 1]` is plain because the 1 counts whatever `a` holds, while `[*a]` is neither, as `a`
// may be empty. `set()` is a call and `''` a string, so neither counts as a display.
TEST(Reachability, Displays) {
  struct Case {
    const char* source;
    bool empty;
    bool plain;
  } cases[] = {
      {"[]", true, false},
      {"()", true, false},
      {"{}", true, false},
      {"[1]", false, true},
      {"(None,)", false, true},
      {"{1}", false, true},
      {"{1: 2}", false, true},
      {"[*a]", false, false},
      {"{*a, *b}", false, false},
      {"{**d}", false, false},
      {"[*a, 1]", false, true},
      {"{**d, 'k': 1}", false, true},
      {"[x for x in y]", false, false},
      {"set()", false, false},
      {"''", false, false},
      {"x", false, false},
      {"{k: v for k, v in y}", false, false},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.source);
    EXPECT_EQ(is_empty_display(expression(*parsed)), c.empty) << c.source;
    EXPECT_EQ(has_plain_element(expression(*parsed)), c.plain) << c.source;
  }
}

// The break has to be the last statement, and no earlier one may hold a `continue` that belongs to
// this loop. A `continue` in the body of a nested loop belongs to that loop, but one in its `else`
// belongs to the outer loop, which is why those two rows differ.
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
      {R"py(if c: pass
elif d: continue
break)py",
       false},
      {"for y in z: continue\nbreak", true},
      {"while z: continue\nbreak", true},
      {R"py(for y in z: pass
else: continue
break)py",
       false},
      {R"py(while z: pass
else: continue
break)py",
       false},
      {R"py(def g():
  for i in x: continue
break)py",
       true},
      {R"py(class C:
  for i in x: continue
break)py",
       true},
      {"with m: continue\nbreak", false},
      {R"py(try: pass
except E: continue
break)py",
       false},
      {R"py(try: pass
finally: continue
break)py",
       false},
      {R"py(try: pass
except E: pass
else: continue
break)py",
       false},
      {R"py(match v:
  case 1: continue
break)py",
       false},
  };
  for (const Case& c : cases) {
    std::string body = c.body;
    // Indents the first line here and each later one after its newline, so "f()\nbreak" becomes "
    // f()\n  break" and both statements stay in the loop.
    std::string indented = "  ";
    for (char ch : body) {
      indented += ch;
      if (ch == '\n') indented += "  ";
    }
    auto parsed = parse("for _ in x:\n" + indented + "\n");
    EXPECT_EQ(breaks_on_first_iteration(cast<For>(parsed->first()).body), c.breaks) << c.body;
  }
  // An empty body has no last statement to look at and must give false.
  EXPECT_FALSE(breaks_on_first_iteration({}));
}

TEST(Reachability, IfClausesFollowTheElifChain) {
  auto chain = parse(R"py(if a: pass
elif b: pass
elif c: pass
else: pass
)py");
  // One clause for the `if`, one for each `elif` and one for the `else`, in source order, so index
  // 2 is the second `elif`.
  auto clauses = model::if_clauses(cast<If>(chain->first()));
  ASSERT_EQ(clauses.size(), 4U);
  EXPECT_EQ(cast<Name>(clauses[2].test)->id, "c");
  // A null test is what marks an else clause; code that goes through the clauses must check for it
  // before reading the test.
  EXPECT_EQ(clauses[3].test, nullptr);

  // `else:` holding a lone `if` is an else clause whose body is that `if`.
  auto nested = parse(R"py(if a: pass
else:
  if b: pass
)py");
  clauses = model::if_clauses(cast<If>(nested->first()));
  ASSERT_EQ(clauses.size(), 2U);
  EXPECT_EQ(clauses[1].test, nullptr);
}

// True needs each test in the statement to be constantly false and no `else` to be there, since an
// `else` would then run. A `for` over `[]` is expected to give false although its body cannot run;
// walked_marks handles that loop through is_empty_display.
TEST(Reachability, StatementsThatCannotRun) {
  struct Case {
    const char* source;
    bool cannot_run;
  } cases[] = {
      {"if False: pass\n", true},
      {R"py(if 0: pass
elif None: pass
elif '': pass
)py",
       true},
      {R"py(if 0: pass
else: pass
)py",
       false},
      {R"py(if 0: pass
elif c: pass
)py",
       false},
      {"if c: pass\n", false},
      {"while []: pass\n", true},
      {R"py(while 0: pass
else: pass
)py",
       false},
      {"while c: pass\n", false},
      {"for x in []: pass\n", false},
      {R"py(try: pass
except E: pass
)py",
       false},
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
  // Nested statements are not entered, so a fixture must put its hits directly in the block they
  // mark.
  for (const Stmt* stmt : body) {
    const auto* expr_stmt = dyn_cast<ExprStmt>(stmt);
    const auto* call = expr_stmt == nullptr ? nullptr : dyn_cast<Call>(expr_stmt->value);
    if (call != nullptr && call->args.size() == 1) {
      if (const auto* mark = dyn_cast<Constant>(call->args[0])) out += mark->value.text;
    }
  }
}

// Applies the reachability predicates block by block. A block is dropped only when it is known not
// to run, so the result may list more marks than one run hits. A statement of another kind gives
// an empty string.
std::string walked_marks(const Stmt& stmt) {
  std::string out;
  if (const auto* loop = dyn_cast<For>(&stmt)) {
    if (!is_empty_display(*loop->iter)) collect_marks(loop->body, out);
    // The `else` is dropped only if the loop surely starts and surely breaks on its first pass.
    // With a body that ends in `break`, `[1]` gives "b", but `[*a]` gives "be" because `a` could
    // be empty.
    if (!for_else_cannot_run(*loop)) collect_marks(loop->orelse, out);
  } else if (const auto* loop = dyn_cast<While>(&stmt)) {
    const model::Truthiness test = model::static_truthiness(*loop->test);
    if (!model::is_always_false(test)) collect_marks(loop->body, out);
    // A test that is false from the start means no `break` can happen, so the `else` surely runs
    // and the break check is bypassed: `while 0` gives "e". `while True` with a final `break`
    // gives "b".
    if (model::is_always_false(test) || !while_else_cannot_run(*loop, test)) collect_marks(loop->orelse, out);
  } else if (const auto* branch = dyn_cast<If>(&stmt)) {
    for (const model::IfClause& clause : model::if_clauses(*branch)) {
      // An else clause has no test and counts as true, so it is visited whenever no earlier clause
      // ended the chain.
      const model::Truthiness test =
          clause.test == nullptr ? model::Truthiness::True : model::static_truthiness(*clause.test);
      if (model::is_always_false(test)) continue;
      collect_marks(clause.body, out);
      // Nothing after a constantly true test can be reached: `if c`, `elif 1`, `else` gives "ab".
      if (model::is_always_true(test)) break;
    }
  } else if (const auto* attempt = dyn_cast<Try>(&stmt)) {
    collect_marks(attempt->body, out);
    // Only the handlers depend on whether the body can raise. `try: pass` gives "ef", while a body
    // that calls `g()` gives "hef", its `else` included, even though `g` raises when the fixture
    // is run.
    if (!try_body_cannot_raise(*attempt)) {
      for (const ExceptHandler* handler : attempt->handlers) collect_marks(handler->body, out);
    }
    collect_marks(attempt->orelse, out);
    collect_marks(attempt->finalbody, out);
  } else if (const auto* match = dyn_cast<Match>(&stmt)) {
    // Empty when the subject is not a literal, as with `c` or `10**20`; the literal cases in the
    // fixtures then stay undecided and their blocks are kept.
    const std::optional<LiteralValue> subject = literal_value(*match->subject);
    for (const MatchCase* match_case : match->cases) {
      // Follows Python's comparison rules: `case True` needs the object True itself, so it is
      // impossible for the subject 1, but `case 1` matches the subject True by equality. Patterns
      // such as `-2` or `2 | 1` are left undecided.
      const CaseMatch kind = classify_case(subject, *match_case->pattern);
      if (kind == CaseMatch::Impossible) continue;
      const model::Truthiness guard =
          match_case->guard == nullptr ? model::Truthiness::True : model::static_truthiness(*match_case->guard);
      // A matching pattern with a constantly false guard falls through to the next case: for the
      // subject 1, `case 1 if 0` is skipped and `case 1.0` is taken, which gives "b".
      if (kind == CaseMatch::Certain && model::is_always_false(guard)) continue;
      collect_marks(match_case->body, out);
      // Both pattern and guard must be certain before later cases are dropped. `case 1 if cond()`
      // may still fail, so `case _` stays and the result is "ab".
      if (kind == CaseMatch::Certain && model::is_always_true(guard)) break;
    }
  }
  return out;
}

// The source is a single compound statement, as only the first one is walked. Marks are one letter
// each and differ within a fixture, because the comparison with the interpreter looks them up by
// character.
struct Fixture {
  const char* source;
  const char* walked;
};

// `a` is [1], `c` is true, `g()` raises, `cond()` is true in the interpreter's run.
const Fixture kFixtures[] = {
    // for loops
    {R"py(for x in []: hit('b')
else: hit('e')
)py",
     "e"},
    {"for x in (): hit('b')\n", ""},
    {R"py(for x in [*a]: hit('b')
else: hit('e')
)py",
     "be"},
    {R"py(for x in [*a]:
  hit('b')
  break
else: hit('e')
)py",
     "be"},
    {R"py(for x in [1]:
  hit('b')
  break
else: hit('e')
)py",
     "b"},
    {R"py(for x in {1: 2}:
  break
else: hit('e')
)py",
     ""},
    {R"py(for x in [1]:
  if c: continue
  break
else: hit('e')
)py",
     "e"},
    {R"py(for x in [1]:
  for y in [2]: continue
  break
else: hit('e')
)py",
     ""},
    {R"py(for x in [1]:
  for y in []: pass
  else: continue
  break
else: hit('e')
)py",
     "e"},
    {R"py(for x in a:
  break
else: hit('e')
)py",
     "e"},
    // while loops
    {"while False: hit('b')\n", ""},
    {R"py(while 0: hit('b')
else: hit('e')
)py",
     "e"},
    {R"py(while True:
  hit('b')
  break
else: hit('e')
)py",
     "b"},
    {R"py(while 'x':
  if c: break
  break
else: hit('e')
)py",
     ""},
    {R"py(while c:
  c = False
else: hit('e')
)py",
     "e"},
    // if chains
    {R"py(if False: hit('a')
elif c: hit('b')
else: hit('c')
)py",
     "bc"},
    {R"py(if True: hit('a')
elif g(): hit('b')
else: hit('c')
)py",
     "a"},
    {R"py(if 0: hit('a')
elif []: hit('b')
else: hit('c')
)py",
     "c"},
    {R"py(if c: hit('a')
elif 1: hit('b')
else: hit('c')
)py",
     "ab"},
    {R"py(if None: hit('a')
else:
  hit('b')
)py",
     "b"},
    // try statements
    {R"py(try: pass
except E: hit('h')
else: hit('e')
finally: hit('f')
)py",
     "ef"},
    {R"py(try:
  pass
  pass
except* E: hit('h')
)py",
     ""},
    {R"py(try: g()
except Exception: hit('h')
else: hit('e')
finally: hit('f')
)py",
     "hef"},
    // match statements with literal subjects
    {R"py(match 1:
  case 2: hit('a')
  case 1: hit('b')
  case _: hit('c')
)py",
     "b"},
    {R"py(match 1:
  case 1 if cond(): hit('a')
  case _: hit('b')
)py",
     "ab"},
    {R"py(match 1:
  case 1 if 0: hit('a')
  case 1.0: hit('b')
)py",
     "b"},
    {R"py(match 1:
  case True: hit('a')
  case 1: hit('b')
)py",
     "b"},
    {R"py(match True:
  case 1: hit('a')
  case True: hit('b')
)py",
     "a"},
    {R"py(match 0j:
  case False: hit('a')
  case 0: hit('b')
)py",
     "b"},
    {R"py(match None:
  case False: hit('a')
  case 0: hit('b')
  case None: hit('c')
)py",
     "c"},
    {R"py(match 'ab':
  case b'ab': hit('a')
  case 'a' 'b': hit('b')
)py",
     "b"},
    {R"py(match 10**20:
  case 1e20: hit('a')
  case _: hit('b')
)py",
     "ab"},
    {R"py(match 100000000000000000000:
  case 1e20: hit('a')
  case _: hit('b')
)py",
     "a"},
    {R"py(match 2:
  case -2: hit('a')
  case 1+1j: hit('b')
  case [x]: hit('c')
  case x: hit('d')
)py",
     "abcd"},
    {R"py(match c:
  case 1: hit('a')
  case _: hit('b')
)py",
     "ab"},
    {R"py(match c:
  case True: hit('a')
  case y as z: hit('b')
)py",
     "ab"},
    {R"py(match 1:
  case 2 | 1: hit('a')
  case x: hit('b')
)py",
     "ab"},
};

// The first loop checks the exact marks; the second checks one direction only, that what ran was
// visited. `for x in [*a]` with a `break` is walked as "be" but runs only "b", and that passes.
TEST(Reachability, ModuleLevelBlocksAgreeWithPython) {
  std::vector<std::string> walked;
  for (const Fixture& fixture : kFixtures) {
    // The parsed tree lives until the end of this statement, which is enough because the marks
    // come back as a string of their own.
    walked.push_back(walked_marks(parse(fixture.source)->first()));
    EXPECT_EQ(walked.back(), fixture.walked) << fixture.source;
  }
  // Placed after the first loop so that the expected marks are still checked on a machine without
  // the interpreter.
  if (!std::filesystem::exists(testing::kSystemPython)) GTEST_SKIP() << "no " << testing::kSystemPython;

  std::vector<std::string> lines;
  for (const Fixture& fixture : kFixtures) {
    std::string hex;
    // Hex keeps a fixture with newlines on one input line: "if" becomes "6966". The unsigned type
    // keeps bytes above 0x7f at two digits.
    for (unsigned char ch : std::string(fixture.source)) hex += fmt::format("{:02x}", ch);
    lines.push_back(std::move(hex));
  }
  // Each fixture runs in a fresh namespace; the marks it hit are printed in order.
  const auto out = testing::run_python_over_lines(
      R"py(import sys
def g(): raise ValueError()
class E(Exception): pass
for line in open(sys.argv[1]):
    ran = []
    ns = {'hit': ran.append, 'a': [1], 'c': True, 'g': g, 'cond': lambda: True, 'E': E}
    exec(bytes.fromhex(line.strip()).decode(), ns)
    print(''.join(ran) or '-')
)py",
      lines);
  ASSERT_TRUE(out.has_value());

  std::istringstream answers(*out);
  for (size_t i = 0; i < std::size(kFixtures); ++i) {
    std::string ran;
    // One answer is expected per fixture, in the same order. An exception that escapes a fixture
    // ends the script, so the answers would run out here.
    ASSERT_TRUE(std::getline(answers, ran));
    // The dash stands for a run without hits and must not be looked up as a mark.
    if (ran == "-") ran.clear();
    // Every block the interpreter ran must be one the walk visits.
    for (char mark : ran) {
      EXPECT_NE(walked[i].find(mark), std::string::npos) << "ran '" << mark << "' that the walk skips in:\n"
                                                         << kFixtures[i].source;
    }
  }
}

}  // namespace
}  // namespace brevant::fix::reachability_test
