// UTF-8 validation, counting and lossy display conversion.
#include "support/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

// Checks UTF-8 handling on literal byte strings. Validation runs over a table whose case names are
// printed on failure, since the bytes themselves may not be printable. The counting test uses one
// text that mixes one, two and four byte characters. The encoding test feeds what append_utf8()
// wrote into decode_utf8(), so the two have to agree.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(Utf8, ValidationFollowsWellFormedTable) {
  // The limits are tested from both sides: F4 8F BF BF is U+10FFFF, the last valid value, and F4
  // 90 80 80 would be one past it. ED A0 80 would be the surrogate U+D800. C0 AF spells "/" in two
  // bytes where one is enough.
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii", "def f(x=1): pass\n", true},
      {"two byte", "\xC3\xA9", true},
      {"three byte", "\xE4\xB8\xAD", true},
      {"four byte", "\xF0\x9F\x98\x80", true},
      {"max scalar", "\xF4\x8F\xBF\xBF", true},
      {"ascii run then multibyte at chunk edge", "abcdefg\xC3\xA9", true},
      {"lone continuation", "\x80", false},
      {"overlong two byte", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above max scalar", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"truncated at end", "abc\xE4\xB8", false},
      {"invalid after long ascii run", "abcdefghijklmnop\xFF", false},
      {"latin-1 text", "caf\xE9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, LossyReplacesMaximalInvalidPrefixes) {
  // One U+FFFD per maximal subpart: a truncated three-byte sequence is one
  // replacement, a stray continuation byte another.
  EXPECT_EQ(to_utf8_lossy("a\xE4\xB8z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(to_utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // ED may only be followed by 80 to 9F, so A0 does not continue it and each of the three bytes is
  // replaced alone.
  EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(display_path(std::filesystem::path("dir/\xFFx.py")), "dir/\xEF\xBF\xBDx.py");
}

TEST(Utf8, CountsAndPrefixesInCharacters) {
  std::string text = "\xC3\xA9x\xF0\x9F\x98\x80y";  // é x 😀 y
  EXPECT_EQ(count_chars(text), 4u);
  EXPECT_EQ(prefix_bytes(text, 0), 0u);
  EXPECT_EQ(prefix_bytes(text, 1), 2u);
  // The characters take 2, 1, 4 and 1 bytes, so the first three end at byte 7. Asking for more
  // characters than there are gives the whole length.
  EXPECT_EQ(prefix_bytes(text, 3), 7u);
  EXPECT_EQ(prefix_bytes(text, 10), text.size());
}

TEST(Utf8, AppendEncodesEveryLength) {
  // One character for each encoded length, from one byte to four.
  for (char32_t value : {U'a', U'\u00E9', U'\u4E2D', U'\U0001F600'}) {
    std::string encoded;
    append_utf8(encoded, value);
    DecodedChar decoded = decode_utf8(encoded, 0);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.value, value);
    EXPECT_EQ(decoded.length, encoded.size());
  }
}

}  // namespace
}  // namespace brevant::support
