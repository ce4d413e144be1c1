// The C3 merge against the orders Python gives the same class statements.
#include "support/c3_merge.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

using Bases = std::map<std::string, std::vector<std::string>>;

// The order of `name` built as its callers build it: the class, then the merge
// of its bases' orders and the list of its bases; none where a merge fails.
std::optional<std::vector<std::string>> order_of(const Bases& hierarchy, const std::string& name) {
  const std::vector<std::string>& bases = hierarchy.at(name);
  std::vector<std::vector<std::string>> sequences;
  for (const std::string& base : bases) {
    std::optional<std::vector<std::string>> order = order_of(hierarchy, base);
    if (!order) return std::nullopt;
    sequences.push_back(std::move(*order));
  }
  sequences.push_back(bases);
  std::vector<std::string> result{name};
  if (!c3_merge(sequences, result)) return std::nullopt;
  return result;
}

std::string spelled(const std::optional<std::vector<std::string>>& order) {
  if (!order) return "inconsistent";
  std::string out;
  for (const std::string& cls : *order) out += (out.empty() ? "" : " ") + cls;
  return out;
}

TEST(C3Merge, OrdersAsPython) {
  struct Case {
    const char* what;
    Bases hierarchy;
    const char* cls;
    const char* expected;
  };
  const Case cases[] = {
      {"single chain", {{"O", {}}, {"A", {"O"}}, {"B", {"A"}}, {"C", {"B"}}}, "C", "C B A O"},
      {"diamond", {{"O", {}}, {"A", {"O"}}, {"B", {"A"}}, {"C", {"A"}}, {"D", {"B", "C"}}}, "D", "D B C A O"},
      // A later sequence's head goes first while the first one's waits in a tail.
      {"consistent multi-base",
       {{"O", {}},
        {"A", {"O"}},
        {"B", {"O"}},
        {"C", {"O"}},
        {"D", {"O"}},
        {"E", {"O"}},
        {"K1", {"A", "B", "C"}},
        {"K2", {"D", "B", "E"}},
        {"K3", {"D", "A"}},
        {"Z", {"K1", "K2", "K3"}}},
       "Z",
       "Z K1 K2 K3 D A B C E O"},
      {"bases listed against their own order",
       {{"O", {}}, {"A", {"O"}}, {"B", {"A"}}, {"C", {"A", "B"}}},
       "C",
       "inconsistent"},
      {"two classes ordering the same bases both ways",
       {{"O", {}}, {"X", {"O"}}, {"Y", {"O"}}, {"A", {"X", "Y"}}, {"B", {"Y", "X"}}, {"Z", {"A", "B"}}},
       "Z",
       "inconsistent"},
  };
  for (const Case& c : cases) EXPECT_EQ(spelled(order_of(c.hierarchy, c.cls)), c.expected) << c.what;
}

TEST(C3Merge, AppendsAfterWhatTheResultHolds) {
  std::vector<int> result{9};
  EXPECT_TRUE(c3_merge<int>({{1, 3}, {2, 3}, {1, 2}}, result));
  EXPECT_EQ(result, (std::vector<int>{9, 1, 2, 3}));
  std::vector<int> none;
  EXPECT_TRUE(c3_merge<int>({}, none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace brevant::support
