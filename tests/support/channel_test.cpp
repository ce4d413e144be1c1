// The channel between the ty client's reader thread and its owner.
#include "support/channel.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ChannelTest, DeliversInOrderThenReportsTheGoneSender) {
  auto [sender, receiver] = make_channel<std::string>();
  auto copy = sender;
  EXPECT_TRUE(sender.send("a"));
  EXPECT_TRUE(copy.send("b"));
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.try_recv().value(), "a");
  // One sender is left: nothing queued is a time-out, not a disconnection.
  EXPECT_EQ(receiver.recv_until(Clock::now() + std::chrono::milliseconds(1)).value(), "b");
  EXPECT_EQ(receiver.recv_until(Clock::now() + std::chrono::milliseconds(20)).error(), RecvError::Timeout);
  EXPECT_TRUE(copy.send("c"));
  { auto gone = std::move(copy); }
  // What was queued before the last sender left still arrives, even past the deadline.
  EXPECT_EQ(receiver.recv_until(Clock::now() - std::chrono::seconds(1)).value(), "c");
  EXPECT_EQ(receiver.recv_until(Clock::now() + std::chrono::seconds(5)).error(), RecvError::Disconnected);
  EXPECT_EQ(receiver.recv().error(), RecvError::Disconnected);
}

TEST(ChannelTest, TimedReceiveWaitsForTheDeadlineOnly) {
  auto [sender, receiver] = make_channel<int>();
  const auto began = Clock::now();
  EXPECT_EQ(receiver.recv_until(began + std::chrono::milliseconds(50)).error(), RecvError::Timeout);
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(50));
  EXPECT_EQ(receiver.recv_until(began).error(), RecvError::Timeout);
}

TEST(ChannelTest, WakesAWaitingReceiverFromOtherThreads) {
  auto [sender, receiver] = make_channel<int>();
  std::thread producer([s = std::move(sender)]() mutable {
    for (int i = 0; i < 1000; ++i) s.send(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });  // the sender goes when the thread ends
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(receiver.recv_until(Clock::now() + std::chrono::seconds(5)).value(), i);
  EXPECT_EQ(receiver.recv_until(Clock::now() + std::chrono::seconds(5)).error(), RecvError::Disconnected);
  producer.join();
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_TRUE(sender.send(1));
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(2));
}

}  // namespace
}  // namespace brevant::support
