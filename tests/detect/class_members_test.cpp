// Class member analysis over small class bodies: member bindings, their
// wrappers and qualifiers, self-rebinding offsets, the names other
// assignments read, and receiver attributes.
#include "detect/class_members.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "python/parser.h"

namespace brevant::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The source is kept beside the facts because offsets() cuts its lines out of it by position.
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
    // ADD_FAILURE records the failure and goes on, which a helper that returns a value needs: the
    // ASSERT macros work only in functions returning void. The caller then compares against empty
    // facts.
    ADD_FAILURE() << "does not parse: " << parsed.error().message;
    return out;
  }
  out.module = std::move(*parsed);
  // Both the known symbols and the bound names are taken from the whole module body, not just from
  // what stands above the class, and the analysis uses them to decide what a name such as
  // staticmethod means.
  model::KnownSymbols known;
  model::collect_known_symbols(known, out.module.body);
  model::NameSet bound = model::bound_names(out.module.body);
  const python::ClassDef* class_def = nullptr;
  for (const python::Stmt* stmt : out.module.body) {
    // Each match overwrites the one before, so the last class wins. Nested classes and classes
    // inside an if are not looked at.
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
    case MemberWrapper::None: return "none";
    case MemberWrapper::StaticMethod: return "staticmethod";
    case MemberWrapper::ClassMethod: return "classmethod";
    case MemberWrapper::Property: return "property";
  }
  // Reached only for a value outside the enumerators, since each of them returns above.
  return "?";
}

// "f -> g/none, h/staticmethod, a/none/other"
std::vector<std::string> members(const ClassMemberFacts& facts) {
  // The key is the name that was read and the entries are the members bound to it, so `g = f`
  // shows as "f -> g/none".
  std::vector<std::string> out;
  for (const auto& [name, refs] : facts.member_maps) {
    std::vector<std::string> shown;
    for (const MemberRef& ref : refs) {
      // The qualifier is dereferenced only when present: `a = other.attr` gives "a/none/other",
      // and a plain name gives no third part.
      shown.push_back(
          fmt::format("{}/{}{}", ref.name, wrapper_name(ref.wrapper), ref.qualifier ? "/" + *ref.qualifier : ""));
    }
    out.push_back(fmt::format("{} -> {}", name, fmt::join(shown, ", ")));
  }
  return out;
}

// Offsets shown as the text of the statement's line.
std::vector<std::string> offsets(const Analyzed& a) {
  std::vector<std::string> out;
  // Each offset must point at the start of a statement for the cut to be readable. On a last line
  // without a line break, find returns npos and substr takes the rest.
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
  // A member that copies another is filed under the original: after `g = f`, `h = g` adds h to the
  // entry of f. Once g is a method or a loop target it has no origin, so h is filed under g
  // itself. For nested wrappers the outer one counts, an unknown call such as register(f) makes no
  // entry, and repeating a binding adds no second one.
  const std::vector<Case> cases = {
      {"    def f(self, x=1): ...\n", {}},
      {R"py(    def f(self): ...
    g = f
    h = g
)py",
       {"f -> g/none, h/none"}},
      {R"py(    def f(): ...
    f = staticmethod(f)
)py",
       {"f -> f/staticmethod"}},
      {"    p = property(_get)\n", {"_get -> p/property"}},
      {"    a = other.attr\n", {"attr -> a/none/other"}},
      {"    c = classmethod(staticmethod(f))\n", {"f -> c/classmethod"}},
      {"    x = register(f)\n", {}},
      {"    a, b = f, g\n", {"f -> a/none", "g -> b/none"}},
      {"    g = f\n    g = f\n", {"f -> g/none"}},
      // the current reference of g is the one from before the if
      {R"py(    g = f
    if c:
        g = k
    h = g
)py",
       {"f -> g/none, h/none", "k -> g/none"}},
      // a loop target loses its reference, unless the loop can never run
      {R"py(    g = f
    for g in items: pass
    h = g
)py",
       {"f -> g/none", "g -> h/none"}},
      {R"py(    g = f
    for g in []: pass
    h = g
)py",
       {"f -> g/none, h/none"}},
      {R"py(    g = f
    def g(self): ...
    h = g
)py",
       {"f -> g/none", "g -> h/none"}},
      {"    (g := f)\n", {"f -> g/none"}},
  };
  for (const Case& c : cases) {
    Analyzed a = analyze(fmt::format("class C:\n{}", c.body));
    EXPECT_EQ(members(a.facts), c.members) << c.body;
  }
}

// The four snippets bind the wrapper names differently while the class body stays much the same,
// so a changed result comes from the module level.
TEST(ClassMembers, WrapperNamesFollowTheModule) {
  // A module-level rebinding hides the builtin unless it is an import from builtins.
  EXPECT_THAT(members(analyze(R"py(staticmethod = something
class C:
    m = staticmethod(f)
)py")
                          .facts),
              IsEmpty());
  EXPECT_THAT(members(analyze(R"py(from builtins import staticmethod
class C:
    m = staticmethod(f)
)py")
                          .facts),
              ElementsAre("f -> m/staticmethod"));
  // The dotted form builtins.property needs an import of builtins. Without it, as in the next
  // snippet, nothing is recorded.
  EXPECT_THAT(members(analyze(R"py(import builtins
class C:
    p = builtins.property(_get)
)py")
                          .facts),
              ElementsAre("_get -> p/property"));
  EXPECT_THAT(members(analyze(R"py(class C:
    p = builtins.property(_get)
)py")
                          .facts),
              IsEmpty());
}

TEST(ClassMembers, SelfRebindingOffsets) {
  // An assignment is recorded when its target is also the name it reads, wrapped or not. `g = f`
  // reads f but binds another name, so it is left out.
  Analyzed a = analyze(R"py(class C:
    def f(self): ...
    f = staticmethod(f)
    f = f
    g = f
)py");
  EXPECT_THAT(offsets(a), ElementsAre("f@f = staticmethod(f)", "f@f = f"));
}

TEST(ClassMembers, ValueNames) {
  Analyzed a = analyze(
      R"py(class C:
    x = register(f)
    g = f
    a = other.attr
    y: int = compute(k)
    p, q = h, make(j)
    if cond:
        z = wrap(m)
    def inner(self):
        w = hidden(n)
)py");
  // Plain aliases give no value names: h is missing, and f is there because of register(f), not
  // because of `g = f`. The assignment under `if` counts, while the body of the nested function
  // does not, so hidden and n are absent.
  EXPECT_THAT(a.facts.value_names, ElementsAre("compute", "f", "j", "k", "m", "make", "register", "wrap"));
}

// The receiver is the first parameter whatever its name, so `this.v` counts. A function without
// parameters has no receiver, the nested function's own self is a different one, and `other.z` is
// an attribute of something else.
TEST(ClassMembers, ReceiverAttributes) {
  Analyzed a = analyze(
      R"py(class C:
    def m(self):
        self.x, self.y = 1, 2
        other.z = 3
        if c:
            self.w += 1
        def inner(self):
            self.hidden = 1
    def n(this, /):
        this.v: int = 0
    def s():
        self.none = 1
)py");
  EXPECT_THAT(a.facts.self_attributes, ElementsAre("v", "w", "x", "y"));
}

TEST(ClassMembers, DeletedNamesAndAssignmentOffsets) {
  Analyzed a = analyze(R"py(class C:
    x = 1
    if c:
        del y
    x = 2
    z: int = 3
)py");
  EXPECT_THAT(a.facts.deleted_names, ElementsAre("y"));
  // Fatal, because at() on the next line throws when the key is missing.
  ASSERT_TRUE(a.facts.assignment_offsets.contains("x"));
  EXPECT_EQ(a.facts.assignment_offsets.at("x").size(), 2u);
  // The annotated assignment to z is not among the recorded offsets; x has two, one for each plain
  // assignment.
  EXPECT_FALSE(a.facts.assignment_offsets.contains("z"));
}

TEST(ClassMembers, NamesWithPrefix) {
  model::NameSet names{"A", "A.B", "A.B.C", "AB", "X.A.B"};
  // The dot in the prefix keeps out both the class "A" itself and the unrelated "AB".
  EXPECT_THAT(names_with_prefix(names, {"A.", "X."}), ElementsAre("A.B", "A.B.C", "X.A.B"));
  EXPECT_THAT(extract_names_with_prefix(names, {"A."}), ElementsAre("A.B", "A.B.C"));
  // names_with_prefix left the set unchanged, whereas extract_names_with_prefix took out what it
  // returned. "X.A.B" stays because it contains "A." but does not start with it.
  EXPECT_THAT(names, ElementsAre("A", "AB", "X.A.B"));
}

}  // namespace
}  // namespace brevant::detect
