// The walk's flat key sets: every key inserted stays found as the table grows,
// keys never inserted are not, and zero (a range starting and ending at
// offset 0 packs to it) is a key like any other.
#include "fix/pass/key_set.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::fix {
namespace {

TEST(KeySet, KeepsEveryKeyThroughGrowth) {
  KeySet set;
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains(0));
  EXPECT_FALSE(set.contains(8));
  // Keys spaced like node addresses and like packed ranges, inserted twice.
  std::vector<uint64_t> keys;
  for (uint64_t i = 1; i <= 5000; ++i) keys.push_back(i * 48);
  for (uint64_t i = 1; i <= 5000; ++i) keys.push_back((i << 32) | (i + 7));
  for (int round = 0; round < 2; ++round)
    for (uint64_t key : keys) set.insert(key);
  EXPECT_FALSE(set.empty());
  for (uint64_t key : keys) EXPECT_TRUE(set.contains(key)) << key;
  for (uint64_t i = 1; i <= 5000; ++i) EXPECT_FALSE(set.contains(i * 48 + 8)) << i;
  EXPECT_FALSE(set.contains(0));
  set.insert(0);
  EXPECT_TRUE(set.contains(0));
}

TEST(KeySet, ZeroAloneMakesTheSetNonEmpty) {
  KeySet set;
  set.insert(0);
  EXPECT_FALSE(set.empty());
  EXPECT_TRUE(set.contains(0));
  EXPECT_FALSE(set.contains(1));
}

TEST(AddressSet, FindsTheAddressesInserted) {
  int values[3] = {};
  AddressSet<int> set;
  EXPECT_TRUE(set.empty());
  set.insert(&values[0]);
  set.insert(&values[2]);
  EXPECT_TRUE(set.contains(&values[0]));
  EXPECT_FALSE(set.contains(&values[1]));
  EXPECT_TRUE(set.contains(&values[2]));
  EXPECT_FALSE(set.empty());
}

}  // namespace
}  // namespace brevant::fix
