// Class orders, member lookup and own-instance detection over hand-built
// indexes; the orders expected here are the __mro__ that CPython computes for
// the same hierarchies (or its TypeError, where an order must fail).
#include "fix/index/class_order.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fix_index_fixture.h"
#include "model/definition_index.h"

namespace brevant::fix::class_order_test {
namespace {

// In these tests the paths serve as the module half of a class key, so equal class names under the
// two paths are two different classes.
const std::filesystem::path kModule = "/proj/m.py";
const std::filesystem::path kOther = "/proj/other.py";

// The arguments come in the reverse order of the key's fields, so that the module can be left out
// for classes in kModule.
ClassKey cls(const std::string& name, const std::filesystem::path& module = kModule) { return {module, name}; }

// The qualname is what the tests compare; `file` is the same for every target, also for those
// registered under another module.
model::FixTarget target_named(const std::string& name) {
  model::FixTarget target;
  target.qualname = name;
  target.file = "m.py";
  target.rewritable = true;
  return target;
}

// Hierarchies are written as "D: B C" lines in kModule.
struct Index {
  model::DefinitionIndex index;

  // Can be called again on the same index to add further classes, as the metaclass rows further
  // down do. A line without a colon is a class without bases.
  Index& classes(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
      auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::vector<ClassKey> bases;
      if (colon != std::string::npos) {
        std::string rest = line.substr(colon + 1);
        size_t at = 0;
        // For "D: B C" `rest` is " B C": the first pass takes B from 1 to 2, the second starts at
        // 3, finds no further space and takes C up to the end. `at` is then npos, from which the
        // next search finds nothing, and the loop ends.
        while ((at = rest.find_first_not_of(' ', at)) != std::string::npos) {
          size_t end = rest.find(' ', at);
          bases.push_back(cls(rest.substr(at, end - at)));
          at = end;
        }
      }
      // The bare subscript creates an empty member table. Without it a class with neither bases
      // nor members would leave no trace in the index.
      index.class_members[cls(name)];
      if (!bases.empty()) index.class_bases[cls(name)] = bases;
    }
    return *this;
  }
  // A member the class body binds; `fixed` gives it a target named after the class.
  Index& member(const std::string& class_name, const std::string& name, bool fixed) {
    // The subscript alone records that the class binds the name. With `fixed` false a new slot
    // stays empty, which means a member that exists but has no fixed definition; that differs from
    // a name that is absent, since it hides members of later classes.
    auto& slot = index.class_members[cls(class_name)][name];
    if (fixed) slot = target_named(class_name + "." + name);
    return *this;
  }
};

// An order that could not be computed becomes an empty list, so a test that must tell failure
// apart checks the optional itself as well.
std::vector<std::string> names(const std::optional<std::vector<ClassKey>>& order) {
  std::vector<std::string> out;
  if (order)
    for (const auto& key : *order) out.push_back(key.qualname);
  return out;
}

// Points into the target held by the index, so the index must outlive the result. Null stands for
// no target found.
const std::string* owner(const model::FixTarget* target) { return target ? &target->qualname : nullptr; }

// Each row is merged as C3 does it: take the first head that is in no other list's tail. For the
// diamond, the lists B A, C A and B C give B; A must then wait, being in the tail of C A, so C
// comes next and A last. For "C: A B" with B derived from A, the lists are A, B A and A B: A and B
// each stand in a tail, no head is free and the order fails.
TEST(ClassMro, LinearisesLikeCPython) {
  struct Case {
    const char* what;
    std::initializer_list<std::string> hierarchy;
    std::string start;
    std::vector<std::string> expected;  // empty: the order cannot be computed
  };
  const Case cases[] = {
      {"no bases", {"A"}, "A", {"A"}},
      {"class unknown to the index", {}, "Q", {"Q"}},
      {"diamond", {"A", "B: A", "C: A", "D: B C"}, "D", {"D", "B", "C", "A"}},
      {"C3 paper, first",
       {"O", "F: O", "E: O", "D: O", "C: D F", "B: D E", "A: B C"},
       "A",
       {"A", "B", "C", "D", "E", "F", "O"}},
      {"C3 paper, second",
       {"O", "F: O", "E: O", "D: O", "C: D F", "B: E D", "A: B C"},
       "A",
       {"A", "B", "E", "C", "D", "F", "O"}},
      {"base before its own subclass", {"A", "B: A", "C: B A"}, "C", {"C", "B", "A"}},
      {"crossed orders", {"A", "B", "X: A B", "Y: B A", "Z: X Y"}, "Z", {}},
      {"base after its subclass", {"A", "B: A", "C: A B"}, "C", {}},
      {"duplicate base", {"A", "B: A A"}, "B", {}},
      {"two-class cycle", {"A: B", "B: A"}, "A", {}},
      {"self base", {"A: A"}, "A", {}},
      {"cycle below a sound class", {"A: B", "B: C", "C: B"}, "A", {}},
  };
  for (const Case& c : cases) {
    Index built;
    built.classes(c.hierarchy);
    auto order = class_mro(built.index, cls(c.start));
    EXPECT_EQ(order.has_value(), !c.expected.empty()) << c.what;
    EXPECT_EQ(names(order), c.expected) << c.what;
  }
}

// The table is built with each order computed once, reused by the classes
// below it; it must hold exactly what class_mro gives for every class,
// whichever class of a cycle or a diamond is reached first.
TEST(ComputeClassOrders, EveryClassAsClassMroOrdersIt) {
  // The rows mix sound and failing classes. In the first, D orders B before C and F orders C
  // before B, so G fails while both its bases have orders. In the second, Z and W hang on the
  // cycle of X and Y, and U fails through W although V is sound. In the fourth, R names its base U
  // before U's own line. In the fifth, C has no valid order, which makes D fail too but not E and
  // F.
  const std::initializer_list<std::string> hierarchies[] = {
      {"A", "B: A", "C: A", "D: B C", "E: D A", "F: C B", "G: D F"},
      {"Z: Y", "Y: X", "X: Y", "W: Z", "V", "U: V W", "T: V"},
      {"K: L", "L: M", "M: K", "N: M", "J", "I: J N"},
      {"O", "F: O", "E: O", "D: O", "C: D F", "B: E D", "A: B C", "Q: A C", "R: Q U", "U: O"},
      {"A", "B: A", "C: A B", "D: C", "E: A", "F: E"},
      {"S: S", "P: S", "H: I", "I: P"},
  };
  for (bool unreliable : {false, true}) {
    for (const auto& hierarchy : hierarchies) {
      Index built;
      built.classes(hierarchy);
      // The second base has no entry of its own in the index, and in rows without an A neither has
      // the first. Such classes can be named as bases, but the table must not gain a key for them.
      built.index.class_bases[cls("Outside")] = {cls("A"), cls("Q", kOther)};
      // In the rows without a D this marks a class that the index does not otherwise hold, and the
      // size check below then demands that the mark alone adds no entry.
      if (unreliable) built.index.unreliable_classes.insert(cls("D"));
      const auto table = compute_class_orders(built.index);
      std::set<ClassKey> keys;
      for (const auto& entry : built.index.class_bases) keys.insert(entry.first);
      for (const auto& entry : built.index.class_members) keys.insert(entry.first);
      // Equal sizes together with the lookup of each key below show that the table has exactly
      // these keys, with no extra ones.
      ASSERT_EQ(table.size(), keys.size());
      for (const ClassKey& key : keys) {
        ASSERT_TRUE(table.contains(key)) << key.qualname;
        // Compares the optionals, so a class whose order fails must be in the table with an empty
        // value, not be left out.
        EXPECT_EQ(table.at(key), class_mro(built.index, key)) << key.qualname;
      }
    }
  }
}

// The mark counts for the class itself and, two levels up, for a class that merely inherits from
// it.
TEST(ClassMro, UnreliableClassAnywhereInTheHierarchyFails) {
  Index built;
  built.classes({"A", "B: A", "C: B"});
  built.index.unreliable_classes.insert(cls("A"));
  EXPECT_FALSE(class_mro(built.index, cls("A")));
  EXPECT_FALSE(class_mro(built.index, cls("C")));
}

TEST(ClassMro, VisitedHoldsOnlyTheCurrentChain) {
  Index built;
  built.classes({"A", "B: A", "C: A", "D: B C", "E: A"});
  std::set<ClassKey> visited;
  // A is reached twice here, through B and through C. If finished classes stayed in `visited`, the
  // second visit would be taken for a cycle and the diamond would fail.
  ASSERT_TRUE(class_mro(built.index, cls("D"), visited));
  EXPECT_TRUE(visited.empty());
  // A class already on the caller's chain is a cycle.
  visited.insert(cls("A"));
  EXPECT_FALSE(class_mro(built.index, cls("E"), visited));
  // The failed call removes what it added, E, but leaves the entry the caller had put in.
  EXPECT_EQ(visited, std::set<ClassKey>{cls("A")});
}

TEST(ClassMro, ClassesOfOtherModulesAreDistinct) {
  model::DefinitionIndex index;
  // Compared by name alone, this class would be its own base and the order would fail as a cycle.
  index.class_bases[cls("A")] = {cls("A", kOther)};
  index.class_bases[cls("A", kOther)] = {cls("Base")};
  auto order = class_mro(index, cls("A"));
  ASSERT_TRUE(order);
  EXPECT_EQ(*order, (std::vector<ClassKey>{cls("A"), cls("A", kOther), cls("Base")}));
  // Across the two modules the classes inherit from each other.
  index.class_bases[cls("Base")] = {cls("A")};
  EXPECT_FALSE(class_mro(index, cls("A")));
}

// The order of D is D, B, C, A. A depth-first search through B would reach A before C and wrongly
// give A.run for `run`.
TEST(FindClassMemberTarget, FirstClassOfTheOrderThatBindsTheMemberDecides) {
  Index built;
  built.classes({"A", "B: A", "C: A", "D: B C"});
  built.member("A", "run", true).member("C", "run", true).member("A", "only_a", true);
  built.member("B", "hidden", false).member("C", "hidden", true);
  const auto& index = built.index;

  EXPECT_EQ(*owner(find_class_member_target(index, kModule, "D", "run", false)), "C.run");
  EXPECT_EQ(*owner(find_class_member_target(index, kModule, "D", "only_a", false)), "A.only_a");
  // An unfixed member earlier in the order hides the fixed one.
  EXPECT_EQ(find_class_member_target(index, kModule, "D", "hidden", false), nullptr);
  EXPECT_EQ(find_class_member_target(index, kModule, "D", "missing", false), nullptr);
}

// With the last argument true the class itself is skipped: B's order B, A leaves A. For A nothing
// is left, so its own `run` is not returned.
TEST(FindClassMemberTarget, ViaSuperStartsAtTheSecondClass) {
  Index built;
  built.classes({"A", "B: A"});
  built.member("A", "run", true).member("B", "run", true);
  EXPECT_EQ(*owner(find_class_member_target(built.index, kModule, "B", "run", true)), "A.run");
  EXPECT_EQ(*owner(find_class_member_target(built.index, kModule, "B", "run", false)), "B.run");
  EXPECT_EQ(find_class_member_target(built.index, kModule, "A", "run", true), nullptr);
}

TEST(FindClassMemberTarget, FallsBackToTheSingleInheritanceChain) {
  {
    // Z's order fails; two bases end the chain at Z itself.
    Index built;
    built.classes({"A", "B", "X: A B", "Y: B A", "Z: X Y"});
    built.member("A", "run", true).member("Z", "own", true);
    // A does bind `run`, but with two bases and no valid order there is no telling which branch
    // comes first, so the search gives nothing beyond Z's own members.
    EXPECT_EQ(find_class_member_target(built.index, kModule, "Z", "run", false), nullptr);
    EXPECT_EQ(*owner(find_class_member_target(built.index, kModule, "Z", "own", false)), "Z.own");
  }
  {
    // A cycle: the chain follows single bases and stops before repeating a class.
    Index built;
    built.classes({"A: B", "B: C", "C: B"});
    built.member("C", "run", true);
    EXPECT_EQ(*owner(find_class_member_target(built.index, kModule, "A", "run", false)), "C.run");
    // Starting past A still leads through B to C. C's single base is B, already visited, so a name
    // found nowhere ends in null instead of looping.
    EXPECT_EQ(*owner(find_class_member_target(built.index, kModule, "A", "run", true)), "C.run");
    EXPECT_EQ(find_class_member_target(built.index, kModule, "A", "absent", false), nullptr);
  }
  {
    // An unreliable base ends the chain before it; an unreliable class has none.
    Index built;
    built.classes({"A", "B: A", "C: B"});
    built.member("A", "run", true).member("B", "run_b", true).member("C", "own", true);
    built.index.unreliable_classes.insert(cls("A"));
    EXPECT_EQ(*owner(find_class_member_target(built.index, kModule, "C", "run_b", false)), "B.run_b");
    // The only `run` is in A, behind the unreliable mark, so it must not be found although the
    // chain up to B still works.
    EXPECT_EQ(find_class_member_target(built.index, kModule, "C", "run", false), nullptr);
    built.index.unreliable_classes.insert(cls("C"));
    EXPECT_EQ(find_class_member_target(built.index, kModule, "C", "own", false), nullptr);
  }
}

// Rows whose order fails expect true: when the hierarchy cannot be worked out, the class is
// treated as one that may make its instances itself. A `__new__` counts whether or not it is
// fixed, since binding the name is what matters.
TEST(MakesOwnInstances, NewInTheOrderOrMetaclassCall) {
  struct Case {
    const char* what;
    bool expected;
    void (*setup)(Index&);
  };
  const Case cases[] = {
      {"plain class", false, [](Index&) {}},
      {"__new__ in a base, unfixed", true, [](Index& b) { b.member("A", "__new__", false); }},
      {"__new__ in the class, fixed", true, [](Index& b) { b.member("C", "__new__", true); }},
      {"__call__ in the class itself is no constructor", false, [](Index& b) { b.member("C", "__call__", false); }},
      {"metaclass of a base with __call__ in its order", true,
       [](Index& b) {
         // Adds the metaclass hierarchy next to A, B and C. The metaclass is set on A and
         // `__call__` sits in MetaBase, so C's answer depends on searching both its own bases and
         // the metaclass's order.
         b.classes({"MetaBase", "Meta: MetaBase"}).member("MetaBase", "__call__", false);
         b.index.metaclasses[cls("A")] = {cls("Meta")};
       }},
      {"metaclass without __call__", false,
       [](Index& b) {
         // `__init__` on a metaclass does not replace the call that creates instances, so this row
         // stays false.
         b.classes({"Meta"}).member("Meta", "__init__", false);
         b.index.metaclasses[cls("C")] = {cls("Meta")};
       }},
      {"metaclass whose order fails", true,
       [](Index& b) {
         b.classes({"Meta: Meta2", "Meta2: Meta"});
         b.index.metaclasses[cls("C")] = {cls("Meta")};
       }},
      {"the class's own order fails", true, [](Index& b) { b.index.unreliable_classes.insert(cls("A")); }},
  };
  for (const Case& c : cases) {
    Index built;
    // Each row gets a fresh index with the chain C, B, A before its setup runs, and the question
    // is always asked about C.
    built.classes({"A", "B: A", "C: B"});
    c.setup(built);
    EXPECT_EQ(makes_own_instances(built.index, cls("C")), c.expected) << c.what;
  }
}

TEST(ImportFollowing, FollowsMemberBindingsToTheTarget) {
  const std::filesystem::path pkg = "/proj/pkg/__init__.py";
  const std::filesystem::path impl = "/proj/pkg/impl.py";
  model::DefinitionIndex index;
  index.fix_targets[impl]["func"] = target_named("func");
  // An empty member table is enough to make Widget a known class.
  index.class_members[ClassKey{impl, "Widget"}];
  index.class_bases[ClassKey{impl, "Based"}] = {ClassKey{impl, "Widget"}};
  index.bindings[{pkg, "func"}] = model::Binding::member(impl, "func");
  index.bindings[{pkg, "Widget"}] = model::Binding::member(impl, "Widget");
  index.bindings[{pkg, "Based"}] = model::Binding::member(impl, "Based");
  // Two steps lead to the target, and the name changes on the way: `f` in kModule, `func` in the
  // package, `func` in impl. A search that kept looking for `f` would find nothing.
  index.bindings[{kModule, "f"}] = model::Binding::member(pkg, "func");  // from pkg import func as f
  index.bindings[{kModule, "W"}] = model::Binding::member(pkg, "Widget");
  index.bindings[{kModule, "mod"}] = model::Binding::module(impl);
  index.bindings[{kModule, "local"}] = model::Binding::local();

  EXPECT_EQ(*owner(find_fix_target(index, kModule, "f")), "func");
  // The name is looked up in the module that defines it, with no binding to follow.
  EXPECT_EQ(*owner(find_fix_target(index, impl, "func")), "func");
  EXPECT_EQ(resolve_reexport(index, kModule, "W"), (ClassKey{impl, "Widget"}));
  EXPECT_EQ(resolve_reexport(index, pkg, "Based"), (ClassKey{impl, "Based"}));  // known by its bases only
  EXPECT_EQ(resolve_reexport(index, impl, "Widget"), (ClassKey{impl, "Widget"}));
  for (const char* dead_end : {"mod", "local", "unbound"}) {
    EXPECT_EQ(find_fix_target(index, kModule, dead_end), nullptr) << dead_end;
    EXPECT_EQ(resolve_reexport(index, kModule, dead_end), std::nullopt) << dead_end;
  }
  // A function is no class, and a class has no module-level target.
  EXPECT_EQ(resolve_reexport(index, kModule, "f"), std::nullopt);
  EXPECT_EQ(find_fix_target(index, kModule, "W"), nullptr);
}

// `x` goes back and forth between two modules and `self` points at itself. Both lookups must
// notice the repeat and end with no result.
TEST(ImportFollowing, CyclesAndEmptySlotsEndTheSearch) {
  model::DefinitionIndex index;
  index.bindings[{kModule, "x"}] = model::Binding::member(kOther, "x");
  index.bindings[{kOther, "x"}] = model::Binding::member(kModule, "x");
  index.bindings[{kModule, "self"}] = model::Binding::member(kModule, "self");
  EXPECT_EQ(find_fix_target(index, kModule, "x"), nullptr);
  EXPECT_EQ(resolve_reexport(index, kModule, "x"), std::nullopt);
  EXPECT_EQ(find_fix_target(index, kModule, "self"), nullptr);
  EXPECT_EQ(resolve_reexport(index, kModule, "self"), std::nullopt);

  // A doubly registered name: its empty slot wins over the binding of the same name.
  index.fix_targets[kOther]["g"] = target_named("g");
  index.fix_targets[kModule]["g"] = std::nullopt;
  index.bindings[{kModule, "g"}] = model::Binding::member(kOther, "g");
  EXPECT_EQ(find_fix_target(index, kModule, "g"), nullptr);
  // The empty slot blocks the name in kModule alone; asked for directly, the other module's target
  // is still found.
  EXPECT_EQ(*owner(find_fix_target(index, kOther, "g")), "g");
}

}  // namespace
}  // namespace brevant::fix::class_order_test
