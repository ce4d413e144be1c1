// Child bodies of compound statements, their reachable subset, and import names.
#include "model/child_bodies.h"

#include <string>

#include <gtest/gtest.h>

#include "model_test_util.h"

namespace brevant::model {
namespace {

// Each body as its source text ("" when empty), joined with "|".
std::string render(const std::vector<StatementList>& bodies, std::string_view text) {
  std::string out;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // The separator is written for empty bodies too, so their number and order stay visible:
    // "a|b|c||" is five bodies, with the else and finally of the try empty.
    if (i > 0) out += '|';
    if (!bodies[i].empty()) {
      // Cuts from the first statement to the end of the last, so a nested `if y: b` comes back as
      // a whole.
      uint32_t start = bodies[i].front()->range.start;
      out += text.substr(start, bodies[i].back()->range.end - start);
    }
  }
  return out;
}

// An empty string means no body at all, or a single empty one; render does not tell these apart.
struct BodiesCase {
  const char* source;
  const char* all;
  const char* reachable;
};

TEST(ChildBodies, AllAndReachable) {
  // Only constant tests make the two columns differ. In `if x: a`, `elif 1: b`, `else: c` the
  // second test is always true, so c cannot run and "a|b" remains. Definitions give nothing,
  // because their bodies are not child bodies.
  const BodiesCase cases[] = {
      {"for x in y: a", "a|", "a|"},
      {R"py(async def f():
    async for x in y: a
    else: b)py",
       "", ""},
      {"while c: a\nelse: b", "a|b", "a|b"},
      {"with c: a", "a", "a"},
      {R"py(match x:
    case 1: a
    case _: b)py",
       "a|b", "a|b"},
      {R"py(try: a
except E: b
except F: c)py",
       "a|b|c||", "a|b|c||"},
      {R"py(try: a
except* E: b
else: c
finally: d)py",
       "a|b|c|d", "a|b|c|d"},
      {"if True: a\nelse: b", "a|b", "a"},
      {"if False: a\nelse: b", "a|b", "b"},
      {"if x: a\nelif 0: b", "a|b", "a"},
      {R"py(if x: a
elif y: b
else: c)py",
       "a|b|c", "a|b|c"},
      {R"py(if x: a
elif 1: b
else: c)py",
       "a|b|c", "a|b"},
      {"if False: a", "a", ""},
      {R"py(if x: a
else:
    if y: b)py",
       "a|if y: b", "a|if y: b"},
      {"def f(): a", "", ""},
      {"class C: a", "", ""},
      {"x = 1", "", ""},
  };
  for (const BodiesCase& c : cases) {
    auto module = testing::parse(c.source);
    // Makes body[0] valid. A failure here ends the whole test, so later cases would not run.
    ASSERT_EQ(module.body.size(), 1u) << c.source;
    const python::Stmt& statement = *module.body[0];
    EXPECT_EQ(render(child_bodies(statement), c.source), c.all) << c.source;
    EXPECT_EQ(render(reachable_child_bodies(statement), c.source), c.reachable) << c.source;
  }
}

// `import a.b.c` binds only a, while an `as` name replaces the whole dotted name. The star import
// gives no names, since its text alone does not tell them.
TEST(ImportNames, AsNameElseFirstComponentOrName) {
  auto module = testing::parse(R"py(import os.path, sys as s, a.b.c
from m import a, b as c
from . import x as y
from n import *
)py");
  auto names = [](std::vector<std::string_view> list) {
    std::string out;
    for (std::string_view name : list) out += std::string(out.empty() ? "" : " ") + std::string(name);
    return out;
  };
  EXPECT_EQ(names(import_bound_names(python::cast<python::Import>(*module.body[0]).names)), "os s a");
  EXPECT_EQ(names(import_from_bound_names(python::cast<python::ImportFrom>(*module.body[1]).names)), "a c");
  EXPECT_EQ(names(import_from_bound_names(python::cast<python::ImportFrom>(*module.body[2]).names)), "y");
  EXPECT_EQ(names(import_from_bound_names(python::cast<python::ImportFrom>(*module.body[3]).names)), "");
}

}  // namespace
}  // namespace brevant::model
