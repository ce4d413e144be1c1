/*
 * Checks NameLess against std::string's own ordering, first over a fixed table of awkward names,
 * then over pseudo-random byte strings. In both tests std::string::compare is the reference,
 * reduced by sign() before the results are matched. The table also checks the call operator
 * against operator<.
 */
#include "support/name_order.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

// std::string::compare promises only the sign of its result, so a -2 becomes 0 - 1 = -1 here.
// NameLess::compare is not wrapped, which holds it to exactly -1, 0 or 1.
int sign(int value) { return (value > 0) - (value < 0); }

// The inlined comparison must order every pair as std::string's compare does:
// ordered containers keyed by it are iterated, and their order shows in output.
TEST(NameLess, OrdersAsStringCompare) {
  // Lengths 7, 8 and 9 differ at or just past the eighth byte, and bytes from 0x80 up must sort as
  // unsigned. Names with an embedded null need an explicit length, or construction would stop at
  // the null.
  const std::vector<std::string> names = {"",
                                          "a",
                                          "b",
                                          "_",
                                          "A",
                                          "ab",
                                          "abc",
                                          "abcdefg",
                                          "abcdefgh",
                                          "abcdefgi",
                                          "abcdefghi",
                                          "abcdefgh\x01",
                                          "abcdefghijklmnop",
                                          "abcdefghijklmnoq",
                                          "abcdefghijklmnopq",
                                          "Foo.bar.<locals>.baz",
                                          "Foo.bar.<locals>.bax",
                                          "\x7f",
                                          "\x80",
                                          "\xff",
                                          "a\xff",
                                          "a\x80"
                                          "b",
                                          "\xc3\xa9t\xc3\xa9",
                                          "\xc3\xa9t\xc3\xa8",
                                          std::string("a\0b", 3),
                                          std::string("a\0", 2),
                                          "__init__",
                                          "__init_subclass__",
                                          "z"};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      EXPECT_EQ(NameLess::compare(a, b), sign(a.compare(b))) << a << " / " << b;
      EXPECT_EQ(NameLess{}(a, b), a < b) << a << " / " << b;
    }
  }
}

TEST(NameLess, RandomBytesOrderAsStringCompare) {
  // The fixed seed repeats the same sequence on each run with a given standard library, so the
  // index printed on failure identifies the pair.
  std::mt19937 random(7);
  // Few distinct bytes, so that long shared prefixes are common.
  std::uniform_int_distribution<int> length(0, 24);
  // Both bounds are inclusive and index alphabet, so they must change with its size.
  std::uniform_int_distribution<int> byte(0, 3);
  const char alphabet[] = {'a', 'b', '\x00', '\xf0'};
  auto make = [&] {
    std::string s(static_cast<size_t>(length(random)), 'a');
    for (char& c : s) c = alphabet[byte(random)];
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string a = make();
    const std::string b = make();
    ASSERT_EQ(NameLess::compare(a, b), sign(a.compare(b))) << i;
  }
}

}  // namespace
}  // namespace brevant::support
