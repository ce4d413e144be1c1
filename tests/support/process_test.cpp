// Child processes: streams, working directory, exit status, kill and wait, time-outs, and
// pipes that no other child inherits.
#include "support/process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace brevant::support {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

ProcessSpec shell(std::string script, Stream out = Stream::Pipe, Stream err = Stream::Pipe) {
  return ProcessSpec{.program = "sh",
                     .args = {"-c", std::move(script), "sh"},
                     .cwd = std::nullopt,
                     .in = Stream::Null,
                     .out = out,
                     .err = err};
}

TEST(ProcessTest, CapturesBothStreamsAndTheExitStatus) {
  auto run = run_capture(shell("printf out; printf err >&2; exit 3"), seconds(10));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->status.code, 3);
  EXPECT_FALSE(run->status.success());
}

TEST(ProcessTest, DrainsLargeOutputOnBothStreamsTogether) {
  // Far more than a pipe holds on each stream: reading one stream to its end first would stall.
  auto run = run_capture(shell("i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; "
                               "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i+1)); done"),
                         seconds(30));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out.size(), 2000u * 41);
  EXPECT_EQ(run->err.size(), 2000u * 41);
}

TEST(ProcessTest, PassesArgumentsAndWorkingDirectoryAsGiven) {
  const auto dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  ProcessSpec spec{.program = "/bin/sh",
                   .args = {"-c", "pwd; printf '[%s]' \"$@\"", "sh", "a b", "", "*"},
                   .cwd = dir,
                   .in = Stream::Null,
                   .out = Stream::Pipe,
                   .err = Stream::Inherit};
  auto run = run_capture(spec, seconds(10));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, dir.native() + "\n[a b][][*]");
}

TEST(ProcessTest, DiscardedStreamsAndNullInput) {
  ProcessSpec spec = shell("echo lost; echo lost >&2; cat; echo done >&2", Stream::Null, Stream::Pipe);
  auto run = run_capture(spec, seconds(10));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "");
  EXPECT_EQ(run->err, "lost\ndone\n");
}

TEST(ProcessTest, StartFailuresCarryTheSystemText) {
  struct Case {
    ProcessSpec spec;
    std::string message;
  };
  const Case cases[] = {
      {{.program = "brevant-no-such-program"}, "No such file or directory"},
      {{.program = "/nonexistent/prog"}, "No such file or directory"},
      {{.program = "/etc/passwd"}, "Permission denied"},
      {{.program = "sh", .cwd = "/nonexistent-dir"}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto child = spawn(c.spec);
    ASSERT_FALSE(child) << c.spec.program;
    EXPECT_EQ(child.error(), c.message) << c.spec.program;
  }
}

TEST(ProcessTest, RunCaptureKillsAProgramThatOverstaysItsTime) {
  const auto began = std::chrono::steady_clock::now();
  auto run = run_capture(shell("exec sleep 30"), milliseconds(200));
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().find("did not finish within 200 ms"), std::string::npos) << run.error();
  EXPECT_LT(std::chrono::steady_clock::now() - began, seconds(5));
  // Closing its own streams does not end a program's time either.
  auto quiet = run_capture(shell("exec >&- 2>&-; exec sleep 30"), milliseconds(200));
  ASSERT_FALSE(quiet);
}

TEST(ProcessTest, KillAndWaitInAnyOrder) {
  auto child = spawn(ProcessSpec{.program = "sleep", .args = {"30"}});
  ASSERT_TRUE(child) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  ASSERT_TRUE(child->kill());
  auto status = child->wait();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(status->code);
  EXPECT_TRUE(child->kill());  // after the wait: nothing to do, and no other process is hit
  EXPECT_EQ(child->wait()->signal, SIGKILL);
}

TEST(ProcessTest, ReleasingAChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto child = spawn(ProcessSpec{.program = "sleep", .args = {"30"}});
    ASSERT_TRUE(child);
    pid = child->pid();
    Child moved = std::move(*child);
    EXPECT_EQ(moved.pid(), pid);
  }
  EXPECT_EQ(::kill(pid, 0), -1);  // reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessTest, PipesAreNotInheritedByOtherChildren) {
  // cat ends only when every write end of its input is closed; a second child started while
  // the first runs must not hold a copy of it.
  auto cat = spawn(ProcessSpec{.program = "cat", .in = Stream::Pipe, .out = Stream::Pipe});
  ASSERT_TRUE(cat) << cat.error();
  auto other = spawn(ProcessSpec{.program = "sleep", .args = {"30"}, .in = Stream::Pipe, .out = Stream::Pipe});
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(write_all(cat->stdin_fd().get(), "hello"));
  cat->stdin_fd().reset();
  std::string echoed;
  char buffer[64];
  for (;;) {
    // A leaked copy of the input would keep cat waiting: fail instead of hanging.
    pollfd polled{cat->stdout_fd().get(), POLLIN, 0};
    ASSERT_EQ(::poll(&polled, 1, 10'000), 1) << "cat never saw the end of its input";
    auto got = read_some(cat->stdout_fd().get(), buffer, sizeof buffer);
    ASSERT_TRUE(got);
    if (*got == 0) break;
    echoed.append(buffer, *got);
  }
  EXPECT_EQ(echoed, "hello");
  EXPECT_EQ(cat->wait()->code, 0);
}

TEST(ProcessTest, WritingToAnEndedProcessIsAnErrorNotASignal) {
  auto child = spawn(ProcessSpec{.program = "true", .in = Stream::Pipe});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait());
  auto written = write_all(child->stdin_fd().get(), std::string(1 << 20, 'x'));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Broken pipe");
  // No SIGPIPE was left pending for this thread either.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
}  // namespace brevant::support
