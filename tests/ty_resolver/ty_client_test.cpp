// The client's conversation with a scripted fake server: the exact bytes it writes, how it
// classifies what comes back, and each failure it reports.
#include "ty_resolver/ty_client.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_server.h"

namespace brevant::ty {
namespace {

using testing::FakeServer;
using testing::framed;
using testing::kInitReply;

const std::string kInitialized = framed(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
// The id -1 stays clear of the ids given to requests, which count up from 1 for `initialize` and 2
// for the first request after it.
const std::string kShutdownBody = R"({"id":-1,"jsonrpc":"2.0","method":"shutdown","params":null})";
// Recorded raw by the server's tee-rest child: no line end after it.
const std::string kShutdown = fmt::format("Content-Length: {}\r\n\r\n{}", kShutdownBody.size(), kShutdownBody);

// `extra_paths` is pasted in as raw JSON, so a caller can close the array and append sibling keys
// after it. The process id is this test's own because the client runs inside it, and the root goes
// into the URI without any escaping.
std::string initialize_body(const std::filesystem::path& root, std::string_view extra_paths) {
  return fmt::format(
      R"({{"id":1,"jsonrpc":"2.0","method":"initialize","params":{{"capabilities":{{"textDocument":{{"diagnostic":{{}}}}}},)"
      R"("initializationOptions":{{"configuration":{{"environment":{{"extra-paths":{}}}}}}},"processId":{},"rootUri":"file://{}"}}}})",
      extra_paths, ::getpid(), root.native());
}

// The lines of a script that completes the start.
std::vector<std::string> started(std::vector<std::string> rest) {
  // The first `recv` takes the `initialize` request and the second the `initialized` notification
  // that follows the reply, so `rest` begins with the first message the test itself causes.
  std::vector<std::string> script{"recv", std::string(kInitReply), "recv"};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

TEST(TyClientTest, WritesTheConversationExactlyAndShutsDownOnRelease) {
  // `tee-rest` comes before the reply, so recording is already running when the client is released
  // and its shutdown message arrives.
  FakeServer server(started({"recv", "tee-rest", R"(msg {"id":2,"jsonrpc":"2.0","result":5})", "hang"}));
  {
    // The byte FF is not valid UTF-8 and reaches the server as the replacement character, EF BF BD
    // in the expected text below.
    auto client = server.start({"/site one", "/bad\xFF"});
    ASSERT_TRUE(client) << client.error();
    auto id = client->request("custom/method", support::Json{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}});
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, 2);
    auto result = client->wait_response(*id, std::chrono::seconds(3));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, support::Json(5));
  }
  // The whole log is compared, so an extra or reordered message fails the test. Keys are sorted at
  // every level: `alpha` precedes `zeta` although it was given second.
  const std::string expected =
      framed(initialize_body(server.root(), "[\"/site one\",\"/bad\xEF\xBF\xBD\"]")) + kInitialized +
      framed(R"({"id":2,"jsonrpc":"2.0","method":"custom/method","params":{"alpha":{"a":1,"b":2},"zeta":1}})") +
      kShutdown;
  EXPECT_EQ(server.log_containing(kShutdown), expected);
}

// The environment's interpreter, when there is one, goes beside the search paths.
TEST(TyClientTest, HandsTheInterpreterOverInTheEnvironment) {
  FakeServer server(started({"hang"}));
  {
    auto client = server.start({"/site"}, testing::short_timeouts(), "/venv/bin/python");
    ASSERT_TRUE(client) << client.error();
  }
  // The argument closes the path array itself and adds `python` after it, which puts the
  // interpreter inside `environment` next to `extra-paths`.
  const std::string init = framed(initialize_body(server.root(), R"(["/site"],"python":"/venv/bin/python")"));
  // The fake may be ended before it logs what follows the reply.
  const std::string log = server.log_containing(init);
  EXPECT_TRUE(log.starts_with(init)) << log;
}

TEST(TyClientTest, ClassifiesEveryKindOfIncomingMessage) {
  // The awaited request has id 2, and several messages come close to answering it. One with id 2
  // and a `method` is a request from the server, 2.0 is not an integer id, and 9223372036854775808
  // is one past the signed 64-bit range. The malformed body is skipped. Only the last message,
  // with id 2 and no `method`, ends the wait, and the two closing `recv` steps then take the
  // client's answers.
  FakeServer server(started({
      "recv",
      R"(msg {"jsonrpc":"2.0","method":"window/logMessage","params":{}})",
      R"(msg {"id":"text","jsonrpc":"2.0","method":"server/stringId","params":null})",
      R"(msg {"id":0,"jsonrpc":"2.0","method":"workspace/configuration","params":{}})",
      R"(msg {"id":7,"jsonrpc":"2.0","result":"first"})",
      R"(msg {"id":7,"jsonrpc":"2.0","result":"seven"})",
      R"(send Content-Length: 5\r\n\r\n{bad})",
      R"(msg {"id":2,"jsonrpc":"2.0","method":"server/sameId"})",
      R"(msg {"id":2.0,"jsonrpc":"2.0","result":"float id"})",
      R"(msg {"id":9223372036854775808,"jsonrpc":"2.0","result":"too big"})",
      R"(msg {"id":2,"jsonrpc":"2.0"})",
      "recv",
      "recv",
      "hang",
  }));
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  auto id = client->request("custom", nullptr);
  ASSERT_TRUE(id);
  auto result = client->wait_response(*id, std::chrono::seconds(3));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, support::Json(nullptr));  // a reply without `result`

  // The reply for id 7 was kept (the later one replacing the earlier) and comes back without
  // reading the channel, where nothing more will arrive.
  auto stashed = client->wait_response(7, std::chrono::milliseconds(1));
  ASSERT_TRUE(stashed) << stashed.error();
  EXPECT_EQ(*stashed, support::Json("seven"));
  // Handing out a kept reply also removes it, so a second wait for the same id finds nothing and
  // runs into its time-out.
  auto again = client->wait_response(7, std::chrono::milliseconds(50));
  EXPECT_EQ(again.error(), "`ty server` request timed out");

  // Only the server requests with integer ids were answered, in order.
  const std::string answers =
      framed(R"({"id":0,"jsonrpc":"2.0","result":null})") + framed(R"({"id":2,"jsonrpc":"2.0","result":null})");
  const std::string log = server.log_containing(answers);
  // Without this check a shorter log would make the subtraction below wrap around and `substr`
  // throw.
  ASSERT_GE(log.size(), answers.size());
  EXPECT_EQ(log.substr(log.size() - answers.size()), answers);
}

// An error ends the wait even when it carries another id: the request here has id 2, and the error
// for id 9 still fails it. The reported text is the error object with sorted keys, so `code` comes
// first in both cases.
TEST(TyClientTest, ErrorRepliesEndTheWait) {
  struct Case {
    const char* name;
    const char* reply;
  };
  const Case cases[] = {
      {"awaited id", R"(msg {"error":{"message":"boom","code":-32600},"id":2,"jsonrpc":"2.0"})"},
      {"another id", R"(msg {"id":9,"jsonrpc":"2.0","error":{"message":"boom","code":-32600}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(started({"recv", c.reply, "hang"}));
    auto client = server.start();
    ASSERT_TRUE(client) << client.error();
    auto id = client->request("custom", nullptr);
    ASSERT_TRUE(id);
    auto result = client->wait_response(*id, std::chrono::seconds(3));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), R"(`ty server` returned an error: {"code":-32600,"message":"boom"})");
  }
}

TEST(TyClientTest, ServerThatExitsIsDisconnectedAfterItsMessagesAreClassified) {
  FakeServer server(started({"recv", R"(msg {"id":7,"jsonrpc":"2.0","result":"kept"})", "exit 0"}));
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  auto id = client->request("custom", nullptr);
  ASSERT_TRUE(id);
  // The reply for id 7 arrives before the server exits, so this wait stores it on the way to
  // finding the channel closed.
  auto result = client->wait_response(*id, std::chrono::seconds(3));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "`ty server` disconnected");
  // Kept replies are looked up before the channel, so the disconnection does not hide one that had
  // already arrived.
  auto kept = client->wait_response(7, std::chrono::seconds(3));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(*kept, support::Json("kept"));
}

TEST(TyClientTest, WritingToADeadServerIsAnErrorNotASignal) {
  FakeServer server(started({"exit 0"}));
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  // Nothing was sent with id 99; the wait serves to block until the server's output has ended.
  EXPECT_EQ(client->wait_response(99, std::chrono::seconds(3)).error(), "`ty server` disconnected");
  Status sent;
  // A write may still succeed shortly after the output ends, so the notification is repeated until
  // one fails, for at most 100 tries 10 ms apart, about one second. A default `Status` counts as
  // success, which lets the loop start.
  for (int attempt = 0; attempt < 100 && sent; ++attempt) {
    sent = client->notify("custom", support::Json::object());
    if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "could not communicate with `ty server`: Broken pipe");
  EXPECT_EQ(client->request("next", nullptr).error(), sent.error());
}

TEST(TyClientTest, TimeOutsCountEveryMessageAgainstOneDeadline) {
  // A server that keeps talking for seconds without ever answering must not keep the wait
  // alive past its deadline.
  std::vector<std::string> chatter{"recv"};
  // 200 rounds of 20 ms keep messages coming for about four seconds. If each message restarted the
  // 150 ms limit, the wait would last that whole time.
  for (int i = 0; i < 200; ++i) {
    chatter.push_back(R"(msg {"jsonrpc":"2.0","method":"window/logMessage","params":{}})");
    // An integer id obliges the client to answer, so the deadline must also hold while it is
    // writing replies.
    chatter.push_back(R"(msg {"id":50,"jsonrpc":"2.0","method":"server/request","params":{}})");
    chatter.push_back("sleep 20");
  }
  chatter.push_back("hang");
  FakeServer server(started(chatter));
  auto client = server.start();
  ASSERT_TRUE(client) << client.error();
  auto id = client->request("custom", nullptr);
  ASSERT_TRUE(id);
  const auto began = std::chrono::steady_clock::now();
  auto result = client->wait_response(*id, std::chrono::milliseconds(150));
  const auto waited = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "`ty server` request timed out");
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  // The limit lies well below the four seconds of chatter yet leaves room for a slow machine.
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

TEST(TyClientTest, FailedStartsReportTheirCause) {
  FakeServer error_reply({"recv", R"(msg {"error":{"code":1},"id":1,"jsonrpc":"2.0"})", "hang"});
  EXPECT_EQ(error_reply.start().error(), R"(`ty server` returned an error: {"code":1})");

  FakeServer exits({"recv", "exit 3"});
  EXPECT_EQ(exits.start().error(), "`ty server` disconnected");

  // This fake is never started; it only lends its root directory to the two starts below.
  FakeServer fine({std::string(kInitReply)});
  EXPECT_EQ(TyClient::start_with("/nonexistent/ty", {"server"}, fine.root(), {}, testing::short_timeouts()).error(),
            "could not start `ty server`: No such file or directory");
  // A missing root fails with the same text as a missing program, so the message alone does not
  // tell which of them was absent.
  EXPECT_EQ(TyClient::start_with(FAKE_TY_SERVER, {}, fine.root() / "missing", {}, testing::short_timeouts()).error(),
            "could not start `ty server`: No such file or directory");
}

TEST(TyClientTest, InitializeTimeOutStillShutsTheServerDown) {
  // The server records everything from its first moment on, so the time-out only has to
  // outlast its start.
  FakeServer server({"tee-rest", "hang"});
  TyTimeouts timeouts{std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
  auto client = server.start({}, timeouts);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "`ty server` request timed out");
  const std::string init = initialize_body(server.root(), "[]");
  // Shutdown follows `initialize` directly: `initialized` is sent only after a reply, and none
  // came.
  const std::string expected = fmt::format("Content-Length: {}\r\n\r\n{}", init.size(), init) + kShutdown;
  EXPECT_EQ(server.log_containing(kShutdown), expected);
}

}  // namespace
}  // namespace brevant::ty
