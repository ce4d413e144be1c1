// The call-site pass's hashed views and remembered answers must give the
// index's own answers, whichever way a path is written, hit or miss.
#include "fix/index/index_access.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fix/index/class_order.h"
#include "fix/index/fix_index.h"
#include "fix_index_fixture.h"

namespace brevant::fix::index_access_test {
namespace {

namespace fs = std::filesystem;

const fs::path kLib = "/proj/lib.py";
const fs::path kApp = "/proj/app.py";

// The spellings of kLib that compare equal to it, and one that does not.
const std::vector<fs::path> kLibSpellings = {"/proj/lib.py", "/proj//lib.py", "/proj/./lib.py", "//proj/lib.py/"};
const fs::path kElsewhere = "/proj/sub/lib.py";

model::FixTarget target(const std::string& qualname, model::TargetKind kind, uint32_t start) {
  model::FixTarget out;
  out.qualname = qualname;
  out.file = "lib.py";
  out.kind = kind;
  out.rewritable = true;
  out.removed_defaults.push_back(model::RemovedDefault{"x", "1", TextRange{start, start + 2}});
  return out;
}

// lib.py: def run(x=1), @dataclass Config(x=1), class Base: def go(self, x=1);
// app.py: from lib import run as start, Base; a cycle app.loop <-> lib.loop.
model::DefinitionIndex small_index() {
  model::DefinitionIndex index;
  register_fix_target(index, target("run", model::FunctionTarget{}, 10), kLib);
  register_fix_target(index, target("Config", model::DataclassConstructorTarget{}, 20), kLib);
  register_fix_target(index, target("go", model::MethodTarget{"Base", model::MethodKind::Instance}, 30), kLib);
  index.class_members[{kLib, "Sub"}];
  index.class_bases[{kLib, "Sub"}] = {{kLib, "Base"}};
  index.bindings.emplace(model::ModuleNameKey{kApp, "start"}, model::Binding::member(kLib, "run"));
  index.bindings.emplace(model::ModuleNameKey{kApp, "Base"}, model::Binding::member(kLib, "Base"));
  index.bindings.emplace(model::ModuleNameKey{kApp, "loop"}, model::Binding::member(kLib, "loop"));
  index.bindings.emplace(model::ModuleNameKey{kLib, "loop"}, model::Binding::member(kApp, "loop"));
  index.assignment_aliases[{kLib, "make"}] = {{kLib, "Config"}};
  // Shaky's description cannot be trusted, so neither it nor Tall has an order.
  index.unreliable_classes.insert({kLib, "Shaky"});
  index.class_bases[{kLib, "Tall"}] = {{kLib, "Shaky"}};
  index.class_orders = compute_class_orders(index);
  model::fill_lookup_tables(index);
  model::fill_final_tables(index);
  return index;
}

TEST(IndexTables, AnswerAsTheIndexForEverySpellingOfAPath) {
  const model::DefinitionIndex index = small_index();
  const support::PathMap<fs::path> canonical_paths{{"lib.py", kLib}, {"./other//app.py", kApp}};
  const IndexTables tables(index, canonical_paths);

  EXPECT_TRUE(tables.is_fixed_name("run"));
  EXPECT_TRUE(tables.is_fixed_name("go"));
  EXPECT_FALSE(tables.is_fixed_name("start"));
  EXPECT_EQ(tables.defaults_by_name("run"), defaults_by_name(index, "run"));
  EXPECT_EQ(tables.defaults_by_name("start"), nullptr);

  for (const fs::path& lib : kLibSpellings) {
    SCOPED_TRACE(lib.native());
    ASSERT_NE(tables.module_targets(lib), nullptr);
    EXPECT_EQ(tables.module_targets(lib), module_targets(index, lib));
    EXPECT_EQ(tables.assigned_aliases(lib, "make"), assigned_aliases(index, lib, "make"));
    EXPECT_EQ(tables.assigned_aliases(lib, "run"), nullptr);
    EXPECT_TRUE(tables.module_holds_dataclass(lib));
  }
  EXPECT_EQ(tables.module_targets(kElsewhere), nullptr);
  EXPECT_EQ(tables.assigned_aliases(kElsewhere, "make"), nullptr);

  // A checked file as collected stands for its canonical module, however written;
  // any other path for itself (a leading "." is a component of its own).
  EXPECT_TRUE(tables.module_holds_dataclass("lib.py"));
  EXPECT_TRUE(tables.module_holds_dataclass("lib.py/"));
  EXPECT_FALSE(tables.module_holds_dataclass("./lib.py"));
  EXPECT_FALSE(tables.module_holds_dataclass("other/app.py"));
  EXPECT_FALSE(tables.module_holds_dataclass(kApp));
}

TEST(IndexQueries, RememberedAnswersAreTheIndexsOwnOnHitAndMiss) {
  const model::DefinitionIndex index = small_index();
  const support::PathMap<fs::path> canonical_paths;
  const IndexTables tables(index, canonical_paths);
  IndexQueries queries(index, tables, kApp);
  EXPECT_EQ(queries.own_targets(), nullptr);  // app.py defines no target

  // Each question twice: computed, then remembered.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const fs::path& app : {kApp, fs::path("/proj//app.py")}) {
      EXPECT_EQ(queries.fix_target(app, "start"), find_fix_target(index, app, "start"));
      EXPECT_NE(queries.fix_target(app, "start"), nullptr);
      EXPECT_EQ(queries.fix_target(app, "loop"), nullptr);  // a cycle of re-exports
      EXPECT_EQ(queries.reexport(app, "Base"), resolve_reexport(index, app, "Base"));
      EXPECT_EQ(queries.reexport(app, "start"), std::nullopt);
      EXPECT_EQ(queries.assigned_aliases(app, "start"), nullptr);  // the walked module has no alias
    }
    for (const fs::path& lib : kLibSpellings) {
      const ClassKey sub{lib, "Sub"};
      EXPECT_EQ(queries.class_order(sub), class_mro(index, sub));
      EXPECT_EQ(queries.class_member_target(sub, "go", false), find_class_member_target(index, sub, "go", false));
      EXPECT_NE(queries.class_member_target(sub, "go", false), nullptr);
      EXPECT_EQ(queries.class_member_target(sub, "go", true), find_class_member_target(index, sub, "go", true));
      EXPECT_EQ(queries.makes_own_instances(sub), makes_own_instances(index, sub));
      EXPECT_TRUE(queries.class_known(sub));
      EXPECT_FALSE(queries.class_known({lib, "Missing"}));
      // A class the index does not know still has an order: itself.
      EXPECT_EQ(queries.class_order({lib, "Missing"}), class_mro(index, ClassKey{lib, "Missing"}));
      for (const char* name : {"Sub", "Missing", "Shaky", "Tall"}) {
        const ClassKey key{lib, name};
        EXPECT_EQ(queries.order_available(key), class_mro(index, key).has_value()) << name;
      }
      EXPECT_TRUE(queries.order_available({lib, "Missing"}));
      EXPECT_FALSE(queries.order_available({lib, "Shaky"}));
      EXPECT_EQ(queries.assigned_aliases(lib, "make"), assigned_aliases(index, kLib, "make"));
      EXPECT_NE(queries.assigned_aliases(lib, "make"), nullptr);
      bool found = false;
      EXPECT_EQ(queries.target_slot(lib, "run", &found), &*index.fix_targets.at(kLib).at("run"));
      EXPECT_TRUE(found);
      EXPECT_EQ(queries.target_slot(lib, "nothing", &found), nullptr);
      EXPECT_FALSE(found);
    }
  }
}

TEST(NameFilterSet, HoldsWhatWasInsertedAndNothingElse) {
  for (size_t count : {0u, 1u, 3u, 5000u}) {
    std::vector<std::string> held, other;
    for (size_t i = 0; i < count; ++i) held.push_back("name" + std::to_string(i));
    for (size_t i = 0; i < 5000; ++i) other.push_back("other" + std::to_string(i));
    NameFilterSet names;
    for (const std::string& name : held) names.insert(name);
    for (bool sealed : {false, true}) {
      if (sealed) names.seal();
      for (const std::string& name : held) EXPECT_TRUE(names.contains(name)) << name << " of " << count;
      for (const std::string& name : other) EXPECT_FALSE(names.contains(name)) << name << " of " << count;
      EXPECT_FALSE(names.contains(""));
    }
  }
}

}  // namespace
}  // namespace brevant::fix::index_access_test
