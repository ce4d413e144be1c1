// Class member analysis over small class bodies: member bindings, their
// wrappers and qualifiers, self-rebinding offsets, the names other
// assignments read, and receiver attributes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "detect/class_members.h"
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "python/parser.h"

namespace brevant::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Analyzed {
  std::string text;
  python::ParsedModule module;
  ClassMemberFacts facts;
};

// Analyses the last class statement at module level of `text`.
Analyzed analyze(std::string text) {
  Analyzed out;
  out.text = std::move(text);
  auto parsed = python::parse_module(out.text);
  if (!parsed) {
    ADD_FAILURE() << "does not parse: " << parsed.error().message;
    return out;
  }
  out.module = std::move(*parsed);
  model::KnownSymbols known;
  model::collect_known_symbols(known, out.module.body);
  model::NameSet bound = model::bound_names(out.module.body);
  const python::ClassDef* class_def = nullptr;
  for (const python::Stmt* stmt : out.module.body) {
    if (const auto* c = python::dyn_cast<python::ClassDef>(stmt)) class_def = c;
  }
  if (class_def == nullptr) {
    ADD_FAILURE() << "no class";
    return out;
  }
  out.facts = analyze_class_members(*class_def, known, bound);
  return out;
}

std::string wrapper_name(MemberWrapper w) {
  switch (w) {
    case MemberWrapper::None:
      return "none";
    case MemberWrapper::StaticMethod:
      return "staticmethod";
    case MemberWrapper::ClassMethod:
      return "classmethod";
    case MemberWrapper::Property:
      return "property";
  }
  return "?";
}

// "f -> g/none, h/staticmethod, a/none/other"
std::vector<std::string> members(const ClassMemberFacts& facts) {
  std::vector<std::string> out;
  for (const auto& [name, refs] : facts.member_maps) {
    std::vector<std::string> shown;
    for (const MemberRef& ref : refs) {
      shown.push_back(fmt::format("{}/{}{}", ref.name, wrapper_name(ref.wrapper), ref.qualifier ? "/" + *ref.qualifier : ""));
    }
    out.push_back(fmt::format("{} -> {}", name, fmt::join(shown, ", ")));
  }
  return out;
}

// Offsets shown as the text of the statement's line.
std::vector<std::string> offsets(const Analyzed& a) {
  std::vector<std::string> out;
  for (const auto& [name, list] : a.facts.member_offsets) {
    for (uint32_t offset : list) {
      std::string_view rest = std::string_view(a.text).substr(offset);
      out.push_back(fmt::format("{}@{}", name, rest.substr(0, rest.find('\n'))));
    }
  }
  return out;
}

TEST(ClassMembers, BindingsWrappersAndQualifiers) {
  struct Case {
    const char* body;
    std::vector<std::string> members;
  };
  const std::vector<Case> cases = {
      {"    def f(self, x=1): ...\n", {}},
      {"    def f(self): ...\n    g = f\n    h = g\n", {"f -> g/none, h/none"}},
      {"    def f(): ...\n    f = staticmethod(f)\n", {"f -> f/staticmethod"}},
      {"    p = property(_get)\n", {"_get -> p/property"}},
      {"    a = other.attr\n", {"attr -> a/none/other"}},
      {"    c = classmethod(staticmethod(f))\n", {"f -> c/classmethod"}},
      {"    x = register(f)\n", {}},
      {"    a, b = f, g\n", {"f -> a/none", "g -> b/none"}},
      {"    g = f\n    g = f\n", {"f -> g/none"}},
      // the current reference of g is the one from before the if
      {"    g = f\n    if c:\n        g = k\n    h = g\n", {"f -> g/none, h/none", "k -> g/none"}},
      // a loop target loses its reference, unless the loop can never run
      {"    g = f\n    for g in items: pass\n    h = g\n", {"f -> g/none", "g -> h/none"}},
      {"    g = f\n    for g in []: pass\n    h = g\n", {"f -> g/none, h/none"}},
      {"    g = f\n    def g(self): ...\n    h = g\n", {"f -> g/none", "g -> h/none"}},
      {"    (g := f)\n", {"f -> g/none"}},
  };
  for (const Case& c : cases) {
    Analyzed a = analyze(fmt::format("class C:\n{}", c.body));
    EXPECT_EQ(members(a.facts), c.members) << c.body;
  }
}

TEST(ClassMembers, WrapperNamesFollowTheModule) {
  // A module-level rebinding hides the builtin unless it is an import from builtins.
  EXPECT_THAT(members(analyze("staticmethod = something\nclass C:\n    m = staticmethod(f)\n").facts), IsEmpty());
  EXPECT_THAT(members(analyze("from builtins import staticmethod\nclass C:\n    m = staticmethod(f)\n").facts),
              ElementsAre("f -> m/staticmethod"));
  EXPECT_THAT(members(analyze("import builtins\nclass C:\n    p = builtins.property(_get)\n").facts),
              ElementsAre("_get -> p/property"));
  EXPECT_THAT(members(analyze("class C:\n    p = builtins.property(_get)\n").facts), IsEmpty());
}

TEST(ClassMembers, SelfRebindingOffsets) {
  Analyzed a = analyze("class C:\n    def f(self): ...\n    f = staticmethod(f)\n    f = f\n    g = f\n");
  EXPECT_THAT(offsets(a), ElementsAre("f@f = staticmethod(f)", "f@f = f"));
}

TEST(ClassMembers, ValueNames) {
  Analyzed a = analyze(
      "class C:\n"
      "    x = register(f)\n"
      "    g = f\n"
      "    a = other.attr\n"
      "    y: int = compute(k)\n"
      "    p, q = h, make(j)\n"
      "    if cond:\n"
      "        z = wrap(m)\n"
      "    def inner(self):\n"
      "        w = hidden(n)\n");
  EXPECT_THAT(a.facts.value_names, ElementsAre("compute", "f", "j", "k", "m", "make", "register", "wrap"));
}

TEST(ClassMembers, ReceiverAttributes) {
  Analyzed a = analyze(
      "class C:\n"
      "    def m(self):\n"
      "        self.x, self.y = 1, 2\n"
      "        other.z = 3\n"
      "        if c:\n"
      "            self.w += 1\n"
      "        def inner(self):\n"
      "            self.hidden = 1\n"
      "    def n(this, /):\n"
      "        this.v: int = 0\n"
      "    def s():\n"
      "        self.none = 1\n");
  EXPECT_THAT(a.facts.self_attributes, ElementsAre("v", "w", "x", "y"));
}

TEST(ClassMembers, DeletedNamesAndAssignmentOffsets) {
  Analyzed a = analyze("class C:\n    x = 1\n    if c:\n        del y\n    x = 2\n    z: int = 3\n");
  EXPECT_THAT(a.facts.deleted_names, ElementsAre("y"));
  ASSERT_TRUE(a.facts.assignment_offsets.contains("x"));
  EXPECT_EQ(a.facts.assignment_offsets.at("x").size(), 2u);
  EXPECT_FALSE(a.facts.assignment_offsets.contains("z"));
}

TEST(ClassMembers, NamesWithPrefix) {
  model::NameSet names{"A", "A.B", "A.B.C", "AB", "X.A.B"};
  EXPECT_THAT(names_with_prefix(names, {"A.", "X."}), ElementsAre("A.B", "A.B.C", "X.A.B"));
  EXPECT_THAT(extract_names_with_prefix(names, {"A."}), ElementsAre("A.B", "A.B.C"));
  EXPECT_THAT(names, ElementsAre("A", "AB", "X.A.B"));
}

}  // namespace
}  // namespace brevant::detect
