// The detector's saved tables: copies share one value, and a change to one
// copy never shows in another.
#include "detect/shared_table.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace brevant::detect {
namespace {

using Names = SharedTable<std::set<std::string, std::less<>>>;

std::string render(const Names& names) {
  std::string out;
  for (const std::string& name : names.get()) out += name + " ";
  return out;
}

TEST(SharedTable, ACopyNeverSeesTheOthersChanges) {
  Names live;
  EXPECT_TRUE(live.empty());
  EXPECT_FALSE(live.contains("a"));
  live.insert("a");
  live.insert("b");
  const Names saved = live;  // as the walk saves a table around a scope
  EXPECT_EQ(&saved.get(), &live.get());

  live.insert("c");
  live.erase("a");
  EXPECT_EQ(render(live), "b c ");
  EXPECT_EQ(render(saved), "a b ");

  // Restoring the saved copy brings back its value; changing that again leaves the saved copy alone.
  Names restored = saved;
  restored.edit().insert("d");
  EXPECT_EQ(render(restored), "a b d ");
  EXPECT_EQ(render(saved), "a b ");
}

TEST(SharedTable, ChangesThatChangeNothingCopyNothing) {
  Names live;
  live.insert("a");
  const Names saved = live;
  live.insert("a");
  live.erase("absent");
  EXPECT_EQ(&saved.get(), &live.get());
  // An empty table that was never changed has no value of its own.
  Names empty;
  empty.erase("a");
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(render(empty), "");
}

TEST(SharedTable, MapsChangeThroughEdit) {
  SharedTable<std::map<std::string, int, std::less<>>> live;
  live.edit()["x"] = 1;
  const auto saved = live;
  live.edit()["x"] = 2;
  live.erase("x");
  EXPECT_FALSE(live.contains("x"));
  EXPECT_EQ(saved.get().at("x"), 1);
}

}  // namespace
}  // namespace brevant::detect
