// Protocol JSON: compact sorted output, the one-value reader and its depth limit.
#include "support/json_io.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brevant::support {
namespace {

// Checks the JSON helpers one by one: the writer's exact bytes, which texts the reader accepts and
// how deep they may nest, and the lookups of integers and members. The last test covers the repair
// of invalid UTF-8, which the writer must also manage inside a string. Most tests are tables whose
// rows do not depend on each other.
TEST(JsonIoTest, WritesCompactWithMembersInByteOrder) {
  Json value = {{"b", 1}, {"B", 2}, {"\xC3\xA9", 3}, {"a", {{"z", nullptr}, {"y", Json::array({true, 1.5, -3})}}}};
  // Byte order puts "B" (0x42) before "a" (0x61), and "é", which starts with 0xC3, after them all.
  EXPECT_EQ(write_json(value), "{\"B\":2,\"a\":{\"y\":[true,1.5,-3],\"z\":null},\"b\":1,\"\xC3\xA9\":3}");
  EXPECT_EQ(write_json(Json("tab\tquote\"\xFF")), "\"tab\\tquote\\\"\xEF\xBF\xBD\"");
}

TEST(JsonIoTest, ReadsExactlyOneValue) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Only space, tab, carriage return and line feed may surround a value, so the form feed in
  // "{}\f" makes it fail.
  const Case cases[] = {
      {"{}", true},       {" [1, 2] \t\r\n", true}, {"\"\xC3\xA9\"", true}, {"-0.5e3", true},    {"", false},
      {"{} x", false},    {"1 2", false},           {"{}\f", false},        {"\"\xFF\"", false}, {"[1,]", false},
      {"{'a':1}", false}, {"// c\n1", false},       {"\"\\ud800\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_json(c.text).has_value(), c.ok) << c.text;
  }
  EXPECT_EQ(read_json(R"({"b":[1,{"c":null}],"a":"x"})").value(), Json::parse(R"({"a":"x","b":[1,{"c":null}]})"));
}

TEST(JsonIoTest, RefusesNestingDeeperThan128) {
  auto nested = [](int depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); };
  EXPECT_TRUE(read_json(nested(128, '[', ']')));
  EXPECT_FALSE(read_json(nested(129, '[', ']')));
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  EXPECT_TRUE(read_json(objects + "1" + std::string(128, '}')));
  // The array around the 128 objects is the 129th level, so arrays and objects count towards one
  // shared limit.
  EXPECT_FALSE(read_json("[" + objects + "1" + std::string(128, '}') + "]"));
  // Depth that returns to the limit after closing is fine; a huge depth fails quickly.
  EXPECT_TRUE(read_json(fmt::format("[{0},{0}]", nested(127, '[', ']'))));
  EXPECT_FALSE(read_json(std::string(10'000'000, '[')));
}

TEST(JsonIoTest, Int64OnlyForIntegersThatFit) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  };
  // 9223372036854775808 is one more than INT64_MAX. "7.0" and "7e0" are whole numbers in value but
  // are written as floating point, so they give nothing.
  const Case cases[] = {
      {"7", 7},
      {"-7", -7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"7.0", std::nullopt},
      {"7e0", std::nullopt},
      {"\"7\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_int64(Json::parse(c.text)), c.expected) << c.text;
  }
}

TEST(JsonIoTest, MembersOnlyOfObjects) {
  const Json object = {{"a", 1}};
  // An assertion, because the next line dereferences the pointer.
  ASSERT_NE(json_member(object, "a"), nullptr);
  EXPECT_EQ(*json_member(object, "a"), Json(1));
  EXPECT_EQ(json_member(object, "b"), nullptr);
  EXPECT_EQ(json_member(Json::array({"a"}), "a"), nullptr);
  EXPECT_EQ(json_member(Json("a"), "a"), nullptr);
}

TEST(JsonIoTest, LossyUtf8ReplacesEachMaximalInvalidPart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // How many replacements come out depends on how far the bytes could still begin a valid
  // character. E2 82 could, so the pair becomes one; C0 never starts a character and A0 may not
  // follow ED, so there each byte is replaced alone.
  const Case cases[] = {
      {"plain \xC3\xA9 \xF0\x9D\x84\x9E", "plain \xC3\xA9 \xF0\x9D\x84\x9E"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82x", r + "x"},
      {"\xC0\xAF", r + r},                  // overlong form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
  }
}

}  // namespace
}  // namespace brevant::support
