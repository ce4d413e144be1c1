// Child bodies of compound statements, their reachable subset, and import names.
#include "model/child_bodies.h"

#include <gtest/gtest.h>

#include <string>

#include "model_test_util.h"

namespace brevant::model {
namespace {

// Each body as its source text ("" when empty), joined with "|".
std::string render(const std::vector<StatementList>& bodies, std::string_view text) {
  std::string out;
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (i > 0) out += '|';
    if (!bodies[i].empty()) {
      uint32_t start = bodies[i].front()->range.start;
      out += text.substr(start, bodies[i].back()->range.end - start);
    }
  }
  return out;
}

struct BodiesCase {
  const char* source;
  const char* all;
  const char* reachable;
};

TEST(ChildBodies, AllAndReachable) {
  const BodiesCase cases[] = {
      {"for x in y: a", "a|", "a|"},
      {"async def f():\n    async for x in y: a\n    else: b", "", ""},
      {"while c: a\nelse: b", "a|b", "a|b"},
      {"with c: a", "a", "a"},
      {"match x:\n    case 1: a\n    case _: b", "a|b", "a|b"},
      {"try: a\nexcept E: b\nexcept F: c", "a|b|c||", "a|b|c||"},
      {"try: a\nexcept* E: b\nelse: c\nfinally: d", "a|b|c|d", "a|b|c|d"},
      {"if True: a\nelse: b", "a|b", "a"},
      {"if False: a\nelse: b", "a|b", "b"},
      {"if x: a\nelif 0: b", "a|b", "a"},
      {"if x: a\nelif y: b\nelse: c", "a|b|c", "a|b|c"},
      {"if x: a\nelif 1: b\nelse: c", "a|b|c", "a|b"},
      {"if False: a", "a", ""},
      {"if x: a\nelse:\n    if y: b", "a|if y: b", "a|if y: b"},
      {"def f(): a", "", ""},
      {"class C: a", "", ""},
      {"x = 1", "", ""},
  };
  for (const BodiesCase& c : cases) {
    auto module = testing::parse(c.source);
    ASSERT_EQ(module.body.size(), 1u) << c.source;
    const python::Stmt& statement = *module.body[0];
    EXPECT_EQ(render(child_bodies(statement), c.source), c.all) << c.source;
    EXPECT_EQ(render(reachable_child_bodies(statement), c.source), c.reachable) << c.source;
  }
}

TEST(ImportNames, AsNameElseFirstComponentOrName) {
  auto module = testing::parse("import os.path, sys as s, a.b.c\nfrom m import a, b as c\nfrom . import x as y\nfrom n import *\n");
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
