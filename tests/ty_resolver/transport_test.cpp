// Framing: the Content-Length header rules and the reader thread over raw server output.
#include "ty_resolver/transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace brevant::ty {
namespace {

using support::Json;

// The name must match in exact case, and the first line that matches settles the result even when
// its value is bad: `x` followed by a good 42 still gives 0. A missing header, a sign without
// digits, a negative number and an overflow all give 0 too, so 18446744073709551615 parses while
// one more does not.
TEST(TransportTest, ContentLengthIsReadFromTheFirstMatchingLineOnly) {
  struct Case {
    std::string header;
    uint64_t expected;
  };
  const Case cases[] = {
      {"Content-Length: 42\r\n\r\n", 42},
      {"Content-Length:42\r\n\r\n", 42},
      {"Content-Length:   42  \r\n\r\n", 42},
      {"Content-Length: \t42\xC2\xA0\r\n\r\n", 42},  // Unicode white space is trimmed too
      {"Content-Length: +42\r\n\r\n", 42},
      {"Content-Type: x\r\nContent-Length: 7\r\n\r\n", 7},
      {"content-length: 42\r\n\r\n", 0},
      {"Content-Length: x\r\nContent-Length: 42\r\n\r\n", 0},
      {"Content-Length: 4 2\r\n\r\n", 0},
      {"Content-Length: -1\r\n\r\n", 0},
      {"Content-Length: +\r\n\r\n", 0},
      {"Content-Length: \r\n\r\n", 0},
      {"Content-Length: 18446744073709551615\r\n\r\n", 18446744073709551615u},
      {"Content-Length: 18446744073709551616\r\n\r\n", 0},
      {"Content-Length: 42\xFF\r\n\r\n", 0},
      {"X: 1\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_content_length(c.header), c.expected) << c.header;
  }
}

// Keys come out sorted whatever order they were built in, and the length counts bytes, not
// characters: é takes two, so this body of 50 characters is announced as 51.
TEST(TransportTest, FramesCompactSortedBodies) {
  const Json message = {{"method", "m"}, {"id", 3}, {"params", {{"b", "é"}, {"a", Json::array({1, 2})}}}};
  const std::string body = R"({"id":3,"method":"m","params":{"a":[1,2],"b":"é"}})";
  EXPECT_EQ(frame_message(message), "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Everything the reader sends for the given server output, until it reports the end.
std::vector<Json> read_all(const std::string& output) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  auto [sender, receiver] = support::make_channel<Json>();
  // The thread owns both the read end and the sender, so the channel closes when the reader
  // returns, which is what ends the receive loop.
  std::thread reader(read_messages, support::UniqueFd(fds[0]), std::move(sender));
  // Writing on a separate thread lets the loop below drain messages while a large output is still
  // going out. The write result is ignored because the reader may quit early, and closing the
  // descriptor is what gives the reader its end of input.
  std::thread writer([&] {
    (void)support::write_all(fds[1], output);
    ::close(fds[1]);
  });
  std::vector<Json> messages;
  for (;;) {
    auto message = receiver.recv();
    if (!message) break;
    messages.push_back(std::move(*message));
  }
  // The writer holds `output` by reference, so it must finish before this function returns.
  writer.join();
  reader.join();
  return messages;
}

// Takes raw text rather than Json, so that malformed bodies can be framed with a correct byte
// count.
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(TransportTest, ReaderDropsBadBodiesAndKeepsGoing) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<Json> expected;
  };
  const std::string big(100'000, 'x');
  // A good frame after a bad body shows that exactly the announced bytes were consumed and the
  // stream stayed aligned. In the lower-case case the length reads as 0, so the empty body is
  // dropped and the next header is found. 67108865 is 64 MiB plus one, and there even the valid
  // frame that follows is not delivered.
  const Case cases[] = {
      {"two messages", frame("{}") + frame("[1]"), {Json::object(), Json::array({1})}},
      {"trailing white space", frame("{} \t\r\n"), {Json::object()}},
      {"trailing garbage", frame("{}x") + frame("2"), {Json(2)}},
      {"two values", frame("1 2") + frame("3"), {Json(3)}},
      {"empty body", frame("") + frame("4"), {Json(4)}},
      {"lower-case header reads the body as the next header", "content-length: 2\r\n\r\n" + frame("5"), {Json(5)}},
      {"invalid UTF-8 in a string", frame("\"\xFF\"") + frame("6"), {Json(6)}},
      {"body larger than the read buffer", frame("\"" + big + "\""), {Json(big)}},
      {"body cut short", frame("7") + "Content-Length: 10\r\n\r\n[1", {Json(7)}},
      {"header cut short", frame("8") + "Content-Length: 1\r\n", {Json(8)}},
      {"huge announced length ends the reader", "Content-Length: 67108865\r\n\r\n" + frame("9"), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.output), c.expected) << c.name;
  }
}

TEST(TransportTest, ReaderEndsWhenTheReceiverIsGone) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  auto [sender, receiver] = support::make_channel<Json>();
  { auto dropped = std::move(receiver); }
  // The write end stays open until after the join, so the reader cannot return because of end of
  // input; it has to notice that its message can no longer be delivered.
  std::thread reader(read_messages, support::UniqueFd(fds[0]), std::move(sender));
  ASSERT_TRUE(support::write_all(fds[1], frame("1")));
  reader.join();  // returns without the output having ended
  ::close(fds[1]);
}

}  // namespace
}  // namespace brevant::ty
