// Every thread that asks for a spelling gets the run's one stored copy of it,
// however many ask at once.
#include "support/interned_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

namespace brevant::support {
namespace {

TEST(InternPath, ThreadsAskingAtOnceShareOneStoredCopyPerSpelling) {
  // A few spellings that every thread asks for, and many asked for once;
  // "./" and "//" spellings are not plainly written.
  const std::string run = "intern-path-test";
  std::vector<std::string> spellings;
  for (int i = 0; i < 4; ++i) spellings.push_back("/shared/" + run + "/m" + std::to_string(i) + ".py");
  spellings.push_back("/shared/" + run + "/./odd.py");
  spellings.push_back("/shared/" + run + "//odd.py");
  const size_t shared = spellings.size();
  for (int i = 0; i < 2000; ++i) spellings.push_back("/once/" + run + "/f" + std::to_string(i) + ".py");

  constexpr size_t kAsks = 40000;
  std::vector<const StoredPath*> got(kAsks);
  tbb::parallel_for(size_t{0}, kAsks, [&](size_t i) {
    const std::string& spelling = spellings[i % 2 == 0 ? i % shared : i % spellings.size()];
    got[i] = &intern_path(spelling);
  });
  std::vector<const StoredPath*> first(spellings.size(), nullptr);
  for (size_t i = 0; i < kAsks; ++i) {
    const size_t s = i % 2 == 0 ? i % shared : i % spellings.size();
    ASSERT_EQ(got[i]->path.native(), spellings[s]);
    if (first[s] == nullptr) first[s] = got[i];
    EXPECT_EQ(got[i], first[s]) << spellings[s];
  }
  EXPECT_TRUE(first[0]->plain);
  EXPECT_FALSE(first[shared - 2]->plain);
  EXPECT_FALSE(first[shared - 1]->plain);
  // Asked again later, from this thread, the same copies come back.
  for (size_t s = 0; s < spellings.size(); ++s) {
    if (first[s] != nullptr) {
      EXPECT_EQ(&intern_path(spellings[s]), first[s]);
    }
  }
}

}  // namespace
}  // namespace brevant::support
