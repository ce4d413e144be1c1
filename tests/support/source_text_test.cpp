// Reading source files, line tables, columns and qualified names.
#include "support/source_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

// Checks how source files are read into text, how line starts and columns are derived from that
// text, and how scope paths become dotted names. The reading tests share a scratch tree: write()
// puts exact bytes into it, and read_source() must give them back or name the path and the reason.
// The line tests run over literal texts. The column cases feed the table from line_starts() into
// line_column(), so a wrong line table fails them too.
class ReadSourceTest : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) { return tree_.write(name, bytes); }

  brevant::testing::TempTree tree_;
  // Initialised from tree_, so it has to stay declared after it.
  const fs::path dir_ = tree_.root();
};

TEST_F(ReadSourceTest, DropsOnlyOneLeadingByteOrderMark) {
  struct Case {
    std::string bytes, text;
  };
  // The second case starts with two marks and keeps the second; the third has its mark inside the
  // text and keeps it. Line endings and trailing blanks also come through unchanged.
  const Case cases[] = {
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"a\xEF\xBB\xBF\r\n", "a\xEF\xBB\xBF\r\n"},
      {"x = 1  \r\n", "x = 1  \r\n"},
  };
  for (const auto& c : cases) {
    auto text = read_source(write("f.py", c.bytes));
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

TEST_F(ReadSourceTest, FailuresNameThePathAndTheReason) {
  // The byte 0xFF cannot occur anywhere in UTF-8, so this one byte makes the whole file
  // unreadable.
  fs::path bad = write("bad.py", "x = '\xFF'\n");
  EXPECT_EQ(read_source(bad).error(), "could not read " + bad.string() + ": stream did not contain valid UTF-8");
  fs::path missing = dir_ / "missing.py";
  EXPECT_EQ(read_source(missing).error(), "could not read " + missing.string() + ": No such file or directory");
  EXPECT_EQ(read_source(dir_).error(), "could not read " + dir_.string() + ": Is a directory");
}

TEST_F(ReadSourceTest, FileOfFourGibibytesIsTooLarge) {
  // A sparse file: no disk space is used, and the size check comes before any read.
  fs::path huge = write("huge.py", "");
  // The shift is done in 64 bits because 1 << 32 would overflow an int. The size, 4294967296, is
  // one more than a uint32_t can hold.
  fs::resize_file(huge, uint64_t{1} << 32);
  EXPECT_EQ(read_source(huge).error(), "could not read " + huge.string() + ": file is too large");
}

// A pipe reports no size: the text grows as it comes, past its first guess,
// and arrives whole.
TEST_F(ReadSourceTest, ReadsAPipeOfUnknownSizeWhole) {
  fs::path fifo = dir_ / "pipe.py";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string bytes;
  // Every line carries its own number, so a lost, doubled or swapped chunk would show in the
  // comparison.
  for (int i = 0; bytes.size() < 300000; ++i) bytes += "x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  // Opening a pipe for writing blocks until someone opens it for reading, so the writer needs a
  // thread of its own.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
  auto text = read_source(fifo);
  // Joined before the assertion: ASSERT_TRUE returns on failure, and destroying a thread that is
  // still joinable ends the program.
  writer.join();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, bytes);
  const std::string exact(65536, 'a');
  EXPECT_EQ(read_source(write("exact.py", exact)).value(), exact);
}

TEST_F(ReadSourceTest, NonUtf8PathIsShownWithReplacement) {
  fs::path missing = dir_ / "\xFF.py";
  EXPECT_EQ(read_source(missing).error(),
            "could not read " + dir_.string() + "/\xEF\xBF\xBD.py: No such file or directory");
}

TEST_F(ReadSourceTest, LargestFilesComeFirstWithTiesInListOrder) {
  const std::vector<fs::path> files = {write("a.py", "xx"), write("b.py", "xxxxx"),    dir_ / "missing.py",
                                       write("c.py", "xx"), write("d.py", "xxxxxxxx"), write("e.py", "")};
  // The sizes are 2, 5, missing, 2, 8 and 0. Indexes 0 and 3 tie at two bytes and keep their list
  // order. The missing file ranks with the empty one, so 2 comes before 5.
  EXPECT_EQ(largest_files_first(files), (std::vector<uint32_t>{4, 1, 0, 3, 2, 5}));
  EXPECT_TRUE(largest_files_first({}).empty());
}

TEST(LineStarts, RecognisesEveryTerminator) {
  struct Case {
    std::string text;
    LineStarts starts;
  };
  // A text that ends in a terminator gets one more start, equal to its length: "a\n" gives 0 and
  // 2. In "\r\r\n" the first "\r" ends a line alone and the "\r\n" after it counts once, giving 0,
  // 1 and 3.
  const Case cases[] = {
      {"", {0}},
      {"a\nb", {0, 2}},
      {"a\r\nb", {0, 3}},
      {"a\rb", {0, 2}},
      {"a\n", {0, 2}},
      {"\n\r", {0, 1, 2}},
      {"\r\r\n", {0, 1, 3}},
      {"a\x0c\x0b\xE2\x80\xA8z", {0}},  // form feed, vertical tab, U+2028 are not line breaks
      // Texts without "\r" take a path of their own.
      {"\n\nab\n", {0, 1, 2, 5}},
      {"\n", {0, 1}},
      {"ab\ncd", {0, 3}},
      // One "\r" anywhere sends the whole text down the other.
      {"a\nb\nc\r", {0, 2, 4, 6}},
  };
  for (const auto& c : cases) EXPECT_EQ(line_starts(c.text), c.starts) << c.text;
}

TEST(LineColumn, CountsLinesAndCharacters) {
  struct Case {
    std::string text;
    uint32_t offset;
    LineColumn expected;
  };
  // Offsets count bytes, while lines and columns start at 1 and columns count characters. In
  // "\xC3\xA9 x" the first character takes two bytes and the space one, so byte 3 is column 3. An
  // offset between "\r" and "\n" still belongs to the line they end.
  const Case cases[] = {
      {"ab\ncd", 0, {1, 1}}, {"ab\ncd", 2, {1, 3}},     {"ab\ncd", 3, {2, 1}},
      {"ab\ncd", 5, {2, 3}}, {"ab\n", 3, {2, 1}},       {"a\r\nb", 2, {1, 3}},
      {"a\r\nb", 3, {2, 1}}, {"\xC3\xA9 x", 3, {1, 3}}, {"\xF0\x9F\x98\x80x", 4, {1, 2}},
      {"\tx", 1, {1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_column(line_starts(c.text), c.text, c.offset), c.expected) << c.text << " @" << c.offset;
  }
}

TEST(QualifiedNames, JoinScopePaths) {
  std::vector<std::string> none;
  std::vector<std::string> nested{"Outer", "Inner"};
  // Views here and strings above: the joining functions have to accept both element types.
  std::vector<std::string_view> functions{"f", "g"};
  EXPECT_EQ(qualified_name(none, "f"), "f");
  EXPECT_EQ(locals_qualified_name(none, "f"), "f");
  EXPECT_EQ(qualified_name(nested, "method"), "Outer.Inner.method");
  EXPECT_EQ(locals_qualified_name(functions, "h"), "f.<locals>.g.<locals>.h");
}

}  // namespace
}  // namespace brevant::support
