// File URIs both ways and the lexical absolute form of paths.
#include "ty_resolver/file_uri.h"

#include <gtest/gtest.h>

namespace brevant::ty {
namespace {

// Pins down the exact text of both conversions, including where they are not exact inverses.
// Encoding first makes a path absolute without looking at the disk, then escapes only space, % and
// #; bytes that are not UTF-8 become U+FFFD and cannot be recovered. Decoding accepts more escapes
// than encoding writes, and gives nothing for other schemes.
TEST(FileUriTest, PathsBecomeFileUrisWithOnlyThreeEscapes) {
  struct Case {
    std::string path;
    std::string uri;
  };
  const Case cases[] = {
      {"/work/my file.py", "file:///work/my%20file.py"},
      {"/a/100%/#x?.py", "file:///a/100%25/%23x?.py"},
      {"/a/é:b.py", "file:///a/é:b.py"},
      {"/a/./b//c.py", "file:///a/b/c.py"},
      {"/a/../b.py", "file:///a/../b.py"},
      {"/bad\xFF.py", "file:///bad\xEF\xBF\xBD.py"},
      {"//server/x.py", "file:////server/x.py"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_to_file_uri(c.path), c.uri) << c.path;
  }
  const auto cwd = std::filesystem::current_path().native();
  EXPECT_EQ(path_to_file_uri("pkg/m.py"), "file://" + cwd + "/pkg/m.py");
  // Backslashes turn into slashes even where they are ordinary characters of a name, and a
  // drive path is relative on this host.
  EXPECT_EQ(path_to_file_uri("C:\\work\\my file.py"), "file://" + cwd + "/C:/work/my%20file.py");
  EXPECT_EQ(path_to_file_uri("/x\\y.py"), "file:///x/y.py");
}

TEST(FileUriTest, FileUrisDecodeToPaths) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///work/my%20file.py", "/work/my file.py"},
      {"file:///C%3A/work/x.py", "C:/work/x.py"},
      {"file:///c:/x.py", "c:/x.py"},
      {"file:///a/%2x%zz%", "/a/%2x%zz%"},
      {"file:///a/%C3%A9%FF", "/a/é\xEF\xBF\xBD"},
      {"file://server/share/x.py", "server/share/x.py"},
      {"FILE:///x.py", std::nullopt},
      {"untitled:Untitled-1", std::nullopt},
      {"file:/x.py", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = file_uri_to_path(c.uri);
    if (c.path) {
      ASSERT_TRUE(path) << c.uri;
      EXPECT_EQ(path->native(), *c.path) << c.uri;
    } else {
      EXPECT_FALSE(path) << c.uri;
    }
  }
}

TEST(FileUriTest, RoundTripKeepsNamesWithSpecialCharacters) {
  // The last name needs its % escaped: it travels as %2541 and decodes once to %41, where a bare
  // %41 would come back as A.
  for (std::string path : {"/tmp/a b/100% #1.py", "/tmp/é/x.py", "/tmp/%41.py"}) {
    auto back = file_uri_to_path(path_to_file_uri(path));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->native(), path);
  }
}

TEST(FileUriTest, AbsoluteLexicalKeepsDotDotAndTrailingSlash) {
  const auto cwd = std::filesystem::current_path().native();
  EXPECT_EQ(absolute_lexical("").native(), "");
  EXPECT_EQ(absolute_lexical(".").native(), cwd);
  EXPECT_EQ(absolute_lexical("./a/./b/").native(), cwd + "/a/b/");
  // The `..` must stay: if `a` is a symbolic link, `a/../b` and `b` can be different files.
  EXPECT_EQ(absolute_lexical("a/../b").native(), cwd + "/a/../b");
  EXPECT_EQ(absolute_lexical("///x//y").native(), "/x/y");
}

}  // namespace
}  // namespace brevant::ty
