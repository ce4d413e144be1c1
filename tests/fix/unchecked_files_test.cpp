// The names a file that the check could not read or parse may use, found in
// its bytes.
#include "fix/index/unchecked_files.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::fix::unchecked_files_test {
namespace {

namespace fs = std::filesystem;

class NamesInFile : public ::testing::Test {
 protected:
  std::vector<std::string> names_of(const std::string& bytes) {
    const fs::path path = dir_ / "m.py";
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<std::string> names;
    EXPECT_TRUE(for_each_name_in_file(path, [&](std::string_view name) { names.emplace_back(name); }));
    return names;
  }

  brevant::testing::TempTree tree_;
  fs::path dir_ = tree_.root();
};

TEST_F(NamesInFile, SplitsAtBytesThatNoNameHolds) {
  const struct {
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"f(x)", {"f", "x"}},
      {"lib.f_2()\n", {"lib", "f_2"}},
      // a latin-1 letter belongs to the name it touches
      {"caf\xe9 = f", {"caf\xe9", "f"}},
      {"# f\n\"g\"", {"f", "g"}},
      {"", {}},
      // a name across the end of a read block
      {std::string(65535, ' ') + "name", {"name"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(c.bytes), c.names) << c.bytes.substr(0, 20);
}

TEST_F(NamesInFile, SkipsWhatIsNotARegularFile) {
  const fs::path fifo = dir_ / "pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto never = [](std::string_view) { ADD_FAILURE(); };
  EXPECT_FALSE(for_each_name_in_file(fifo, never));  // and does not block
  EXPECT_FALSE(for_each_name_in_file(dir_ / "missing.py", never));
}

}  // namespace
}  // namespace brevant::fix::unchecked_files_test
