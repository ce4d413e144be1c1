// Which comments are suppression directives, and what an unused one's
// removal leaves behind.
#include "detect/noqa.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brevant::detect {
namespace {

// The comment token of these one-comment texts starts at the first "#".
std::optional<NoqaDirective> parse(std::string_view text) {
  // The text must contain a `#`: its offset becomes the start of the token's range.
  size_t hash = text.find('#');
  // Stopping at `\r` as well as `\n` keeps the whole line ending out of the token, also for `\r\n`
  // texts.
  size_t end = text.find_first_of("\r\n", hash);
  if (end == std::string_view::npos) end = text.size();
  return parse_noqa_comment(text, TextRange{static_cast<uint32_t>(hash), static_cast<uint32_t>(end)});
}

// None also covers a `noqa` that lists only foreign codes, such as `E501`. Blanket is a directive
// without codes, and Code is one whose list includes `BRV001` in either letter case.
enum class Kind { None, Blanket, Code };

struct DirectiveCase {
  std::string_view text;
  Kind kind;
  bool file_level = false;
  // Needed when another comment comes first: in `x = 1  # type: ignore # noqa` the first `#` is at
  // 7 but the directive's is at 22.
  int start = -1;  // expected offset of the directive's `#`, -1: the first `#`
};

class DirectiveTest : public ::testing::TestWithParam<DirectiveCase> {};

TEST_P(DirectiveTest, Recognises) {
  const DirectiveCase& c = GetParam();
  auto d = parse(c.text);
  if (c.kind == Kind::None) {
    EXPECT_FALSE(d.has_value());
    return;
  }
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->names_code, c.kind == Kind::Code);
  EXPECT_EQ(d->file_level, c.file_level);
  EXPECT_EQ(d->start, c.start < 0 ? c.text.find('#') : static_cast<size_t>(c.start));
  EXPECT_FALSE(d->used);
  // A blanket directive names no code that could be taken out, so its removal range is empty and
  // sits at its own start.
  if (c.kind == Kind::Blanket) {
    EXPECT_EQ(d->removal_start, d->start);
    EXPECT_EQ(d->removal_end, d->start);
  }
}

// Blanks may stand before the colon in `# noqa : BRV001` but not in `# flake8 : noqa`. A
// file-level `ruff` directive may name codes, whereas a `flake8` one followed by codes is no
// directive at all. Indentation still counts as a line of its own, but code before the comment
// rules the file-level forms out.
INSTANTIATE_TEST_SUITE_P(
    Comments, DirectiveTest,
    ::testing::Values(
        DirectiveCase{"x = f()  # noqa", Kind::Blanket}, DirectiveCase{"x = 1  # NOQA:brv001", Kind::Code},
        DirectiveCase{"x = 1  # noqa : BRV001", Kind::Code}, DirectiveCase{"x = 1  # noqa: E501", Kind::None},
        DirectiveCase{"x = 1  # noqa: E501, brv001", Kind::Code}, DirectiveCase{"# noqanope", Kind::None},
        DirectiveCase{"# xnoqa", Kind::None}, DirectiveCase{"# a_noqa", Kind::None},
        DirectiveCase{"# this is noqa", Kind::None},
        DirectiveCase{"x = 1  # type: ignore # noqa", Kind::Blanket, false, 22},
        DirectiveCase{"x = 1  # type: ignore # noqa: BRV001", Kind::Code, false, 22},
        DirectiveCase{"x = 1  # noqa # later", Kind::Blanket},
        // file-level forms, only on a line of their own
        DirectiveCase{"# flake8: noqa", Kind::Blanket, true}, DirectiveCase{"#flake8:noqa", Kind::Blanket, true},
        DirectiveCase{"# Flake8: NoQA", Kind::Blanket, true}, DirectiveCase{"# flake8:\tnoqa", Kind::Blanket, true},
        DirectiveCase{"    # flake8: noqa", Kind::Blanket, true}, DirectiveCase{"# flake8: noqa: BRV001", Kind::None},
        DirectiveCase{"# flake8: noqa E501", Kind::None}, DirectiveCase{"# flake8 : noqa", Kind::None},
        DirectiveCase{"# ruff: noqa", Kind::Blanket, true}, DirectiveCase{"# ruff:noqa", Kind::Blanket, true},
        DirectiveCase{"# ruff: noqa: BRV001", Kind::Code, true}, DirectiveCase{"# ruff: noqa: E501", Kind::None},
        DirectiveCase{"x = 1  # ruff: noqa", Kind::None}, DirectiveCase{"x = 1  # flake8: noqa", Kind::None},
        DirectiveCase{"    # noqa: BRV001", Kind::Code}));

struct RemovalCase {
  std::string_view text;
  std::string_view after;
};

class RemovalTest : public ::testing::TestWithParam<RemovalCase> {};

// Applies the removal range to the text and compares the whole result, so blanks and line endings
// left behind matter as much as the directive itself.
TEST_P(RemovalTest, LeavesTheRestOfTheLine) {
  const RemovalCase& c = GetParam();
  auto d = parse(c.text);
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(d->names_code);
  std::string text(c.text);
  // The range is half-open and its offsets count from the start of the text. For `x = 1  # noqa:
  // BRV001` it runs from 5 to 21, taking the two blanks before the `#` along.
  text.erase(d->removal_start, d->removal_end - d->removal_start);
  EXPECT_EQ(text, c.after);
}

// A directive alone on its line takes its indentation and one line ending with it, so `a\n# noqa:
// BRV001\nb` becomes `a\nb`. In a list only the code and one comma go, whichever side the other
// code is on, while a trailing comma with nothing after it goes with the directive. A second
// comment is kept, and an `E501` inside it is not read as part of the code list.
INSTANTIATE_TEST_SUITE_P(Directives, RemovalTest,
                         ::testing::Values(RemovalCase{"x = 1  # noqa: BRV001", "x = 1"},
                                           RemovalCase{"x = 1  # noqa: BRV001\ny", "x = 1\ny"},
                                           RemovalCase{"x = 1  # noqa: BRV001  # why", "x = 1  # why"},
                                           RemovalCase{"a\n# noqa: BRV001\nb", "a\nb"},
                                           RemovalCase{"a\r\n  # noqa: BRV001\r\nb", "a\r\nb"},
                                           RemovalCase{"# ruff: noqa: BRV001\n", ""},
                                           RemovalCase{"x = 1  # noqa: E501, BRV001", "x = 1  # noqa: E501"},
                                           RemovalCase{"x = 1  # noqa: BRV001, E501", "x = 1  # noqa: E501"},
                                           RemovalCase{"x = 1  # noqa: BRV001,", "x = 1"},
                                           RemovalCase{"x = 1  # noqa: BRV001  # note, E501", "x = 1  # note, E501"}));

// In `a #x y: z` the word after the `#` is followed by a blank instead of a colon, and in `a #: x`
// there is no word, so neither starts a comment. A `#` at the very end does. In `E501#x, # y` the
// `#` at 4 is passed over and the one at 8 is found.
TEST(FindCommentStart, NeedsABlankAHashOrAWordBeforeAColon) {
  EXPECT_EQ(find_comment_start("a # b"), 2u);
  EXPECT_EQ(find_comment_start("a ##"), 2u);
  EXPECT_EQ(find_comment_start("a #"), 2u);
  EXPECT_EQ(find_comment_start("a #type: x"), 2u);
  EXPECT_EQ(find_comment_start("a #: x"), std::nullopt);
  EXPECT_EQ(find_comment_start("a #x y: z"), std::nullopt);
  EXPECT_EQ(find_comment_start("E501#x, # y"), 8u);
}

}  // namespace
}  // namespace brevant::detect
