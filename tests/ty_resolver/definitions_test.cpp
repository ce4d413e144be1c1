// Definition queries: positions in LSP terms, reading answers, and the document and query
// messages a client writes.
#include "ty_resolver/definitions.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_server.h"

namespace brevant::ty {
namespace {

using support::Json;
using testing::FakeServer;
using testing::framed;

// Checks the steps of a definition query one by one and then through a whole client. The first two
// tests call the position and answer functions directly on tables of input. The others start a
// client against a scripted server, whose `recv` lines must match the messages sent in number and
// order: initialize, initialized, didOpen, then the queries, numbered from 2. Results are compared
// with the scripted answers, and the server's log shows what was really written.
TEST(DefinitionsTest, OffsetsBecomeLinesAndUtf16Characters) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t offset;
    LspPosition expected;
  };
  // The name starts at byte 10, 7 bytes into its line, but at character 4: b and é take one UTF-16
  // unit each and U+1D11E takes two.
  const std::string wide = "x\r\nb\xC3\xA9\xF0\x9D\x84\x9Ename";  // b, é, U+1D11E, then the name
  const Case cases[] = {
      {"start", "abc\n", 0, {0, 0}},
      {"wide characters", wide, static_cast<uint32_t>(wide.find("name")), {1, 4}},
      {"LF", "a\nb\nc", 4, {2, 0}},
      {"lone CR like LF", "a\rb\rcd", 5, {2, 1}},
      {"CR LF once", "a\r\n\r\nb", 5, {2, 0}},
      {"CR at the end of the prefix", "a\r\nb", 2, {1, 0}},
      {"past the end", "ab\ncd", 99, {1, 2}},
      {"inside a character", "a\n\xC3\xA9z", 3, {1, 2}},
      {"at the end", "ab", 2, {0, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lsp_position(c.text, c.offset), c.expected) << c.name;
  }
}

TEST(DefinitionsTest, AnswersYieldOnlyUsableLocations) {
  // Each entry is kept or dropped by itself, without an error. A `uri` or `range` of the wrong
  // type drops its entry even if the matching `target` member is usable, as with c.py and d.py.
  // For a link the line comes from `targetRange`, so b.py gives 4 and not 9.
  const auto answers = Json::parse(R"([
    {"uri": "file:///a.py", "range": {"start": {"line": 3, "character": 1}}},
    {"targetUri": "file:///b.py", "targetRange": {"start": {"line": 4}}, "targetSelectionRange": {"start": {"line": 9}}},
    {"uri": "untitled:x", "range": {"start": {"line": 1}}},
    {"uri": 5, "targetUri": "file:///c.py", "range": {"start": {"line": 1}}},
    {"uri": "file:///d.py", "range": 1, "targetRange": {"start": {"line": 1}}},
    {"uri": "file:///e.py", "range": {"start": {"line": -1}}},
    {"uri": "file:///e.py", "range": {"start": {"line": 1.0}}},
    {"uri": "file:///e.py", "range": {"start": {"line": 4294967296}}},
    {"uri": "file:///f.py", "range": {"start": {"line": 4294967295}}},
    {"uri": "file:///g.py"},
    {"uri": "file:///C%3A/h.py", "range": {"start": {"line": 0}}}
  ])");
  const std::vector<Json> candidates(answers.begin(), answers.end());
  // Lines stay zero-based and must be integers that fit 32 bits: 4294967295 is kept, while
  // 4294967296, -1 and 1.0 are dropped.
  const std::vector<DefinitionLocation> expected{{"/a.py", 3}, {"/b.py", 4}, {"/f.py", 4294967295u}, {"C:/h.py", 0}};
  EXPECT_EQ(parse_locations(candidates), expected);
}

TEST(DefinitionsTest, DocumentsAreOpenedOnceAndQueriesAreFramedExactly) {
  const std::vector<std::string> script{
      "recv",
      std::string(testing::kInitReply),
      "recv",
      "recv",
      "recv",
      R"(msg {"id":2,"jsonrpc":"2.0","result":[{"uri":"file:///lib/base.py","range":{"start":{"line":7}}},{"uri":"other:x"}]})",
      "recv",
      R"(msg {"id":3,"jsonrpc":"2.0","result":null})",
      "recv",
      R"(msg {"id":4,"jsonrpc":"2.0","result":{"targetUri":"file:///lib/c.py","targetRange":{"start":{"line":2}}}})",
      "hang",
  };
  FakeServer server(script);
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  const auto dir = server.root();
  const auto file = dir / "m é.py";
  const std::string text = "import x\r\nx.y.méthod()\n";

  ASSERT_TRUE(client->open_document(file, text));
  // Other spellings of the same file send nothing, whatever the text.
  ASSERT_TRUE(client->open_document(dir.native() + "/./m é.py", "other"));
  ASSERT_TRUE(client->open_document(dir.native() + "//m é.py", "other"));
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back before the result is
  // asserted; a failed assertion would otherwise leave later tests in the wrong directory.
  std::filesystem::current_path(dir);
  auto relative = client->open_document("m é.py", "other");
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative);

  auto first = client->definition(file, text, static_cast<uint32_t>(text.find("méthod") + 3));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (std::vector<DefinitionLocation>{{"/lib/base.py", 7}}));
  // A null result means no definition and gives an empty list, not an error.
  auto none = client->definition(file, text, 0);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  auto link = client->definition(file, text, 0);
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(*link, (std::vector<DefinitionLocation>{{"/lib/c.py", 2}}));

  const std::string uri = "file://" + dir.native() + "/m%20é.py";
  // The messages are compared byte for byte, with JSON keys in alphabetical order and the length
  // counted in bytes. They must follow each other directly, so a second didOpen from the other
  // spellings would break the match.
  const std::string expected =
      framed(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"languageId":"python",)"
             R"("text":"import x\r\nx.y.méthod()\n","uri":")" +
             uri + R"(","version":1}}})") +
      framed(
          R"({"id":2,"jsonrpc":"2.0","method":"textDocument/definition","params":{"position":{"character":6,"line":1},)"
          R"("textDocument":{"uri":")" +
          uri + R"("}}})") +
      framed(
          R"({"id":3,"jsonrpc":"2.0","method":"textDocument/definition","params":{"position":{"character":0,"line":0},)"
          R"("textDocument":{"uri":")" +
          uri + R"("}}})") +
      framed(
          R"({"id":4,"jsonrpc":"2.0","method":"textDocument/definition","params":{"position":{"character":0,"line":0},)"
          R"("textDocument":{"uri":")" +
          uri + R"("}}})");
  const std::string log = server.log_containing(R"("id":4)");
  // Without this check a short log would make the subtraction below wrap around, and `substr`
  // would throw.
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
}

// The server receives every query before it answers any, answers them out of order, and each
// answer still lands at its own query.
TEST(DefinitionsTest, QueriesSentTogetherGetTheirOwnAnswers) {
  // Three `recv` lines for the queries come before the first answer. A client that waited for each
  // answer before sending the next query would get none, as the server would still be waiting too.
  FakeServer server({
      "recv",
      std::string(testing::kInitReply),
      "recv",  // initialized
      "recv",  // didOpen
      "recv",
      "recv",
      "recv",
      R"(msg {"id":4,"jsonrpc":"2.0","result":[{"uri":"file:///lib/c.py","range":{"start":{"line":4}}}]})",
      R"(msg {"id":2,"jsonrpc":"2.0","result":[{"uri":"file:///lib/a.py","range":{"start":{"line":2}}}]})",
      R"(msg {"id":3,"jsonrpc":"2.0","result":null})",
      "hang",
  });
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  const auto file = server.root() / "m.py";
  const std::string text = "a\nb\nc\n";
  const std::vector<TyClient::DefinitionQuery> queries{{&file, text, 0}, {&file, text, 2}, {&file, text, 4}};
  auto answers = client->definitions(queries);
  ASSERT_TRUE(answers) << answers.error();
  const std::vector<std::vector<DefinitionLocation>> expected{{{"/lib/a.py", 2}}, {}, {{"/lib/c.py", 4}}};
  EXPECT_EQ(*answers, expected);
  // No waiting is needed here: the server logs each message as it receives it, and it had received
  // all of them before it answered.
  const std::string log = server.log();
  EXPECT_EQ(log.find(R"("method":"textDocument/didOpen")"), log.rfind(R"("method":"textDocument/didOpen")"));
  for (std::string_view position : {R"("position":{"character":0,"line":0})", R"("position":{"character":0,"line":1})",
                                    R"("position":{"character":0,"line":2})"}) {
    EXPECT_NE(log.find(position), std::string::npos) << position << "\n" << log;
  }
}

TEST(DefinitionsTest, QueriesPassTransportErrorsOn) {
  // The single query also opens the document, which takes the fourth `recv`; the fifth takes the
  // query itself.
  FakeServer server({"recv", std::string(testing::kInitReply), "recv", "recv", "recv",
                     R"(msg {"error":{"code":-1},"id":2,"jsonrpc":"2.0"})", "hang"});
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  auto result = client->definition(server.root() / "m.py", "x", 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), R"(`ty server` returned an error: {"code":-1})");
}

}  // namespace
}  // namespace brevant::ty
