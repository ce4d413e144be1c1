// Child processes: starting a program with piped, inherited or discarded streams, waiting
// for it, killing it, and running one to completion while capturing its output.
//
// Every pipe is created close-on-exec, so a child started from any thread never inherits
// another child's pipe ends (a server whose input some other child still holds open would
// never see the end of its input).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace brevant::support {

// An owned file descriptor, closed when released.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `data`; a reader that has gone away is an EPIPE error with the system's
// text, never a SIGPIPE that ends this program.
Status write_all(int fd, std::string_view data);

// Reads up to `size` bytes, retrying on EINTR: the count read, 0 at the end, or the error.
Result<size_t> read_some(int fd, char* buffer, size_t size);

enum class Stream { Inherit, Pipe, Null };

struct ProcessSpec {
  // Looked up on PATH like execvp when it holds no "/"; a relative path with a "/" is taken
  // against this program's current directory, not against `cwd`.
  std::filesystem::path program{};
  std::vector<std::string> args{};  // without the program name
  std::optional<std::filesystem::path> cwd{};
  Stream in = Stream::Inherit;
  Stream out = Stream::Inherit;
  Stream err = Stream::Inherit;
};

// How a process ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
};

// A started process. Releasing a child that was not waited for kills and waits for it, so no
// process outlives its owner; kill() and wait() may be called in any order and repeatedly.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The parent's ends of the piped streams; empty for streams that are not piped, or once taken.
  UniqueFd& stdin_fd() { return in_; }
  UniqueFd& stdout_fd() { return out_; }
  UniqueFd& stderr_fd() { return err_; }

  // Sends SIGKILL; nothing happens once the process was waited for.
  Status kill();
  // Waits for the end of the process (at once when it was already waited for).
  Result<ExitStatus> wait();
  // The status when the process has ended, nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();

 private:
  friend Result<Child> spawn(const ProcessSpec& spec);
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd in_, out_, err_;
};

// Starts the program. The error is the system's text for why it could not start (the
// program is missing or not executable, the working directory is missing, ...).
// The child starts with the default SIGPIPE action and an empty signal mask.
Result<Child> spawn(const ProcessSpec& spec);

struct RunOutput {
  ExitStatus status;
  std::string out;  // empty unless spec.out is Pipe
  std::string err;  // empty unless spec.err is Pipe
};

// Runs the program to its end, draining its piped output streams together so that neither
// can fill up and stall it; a piped standard input is closed at once. When the program has
// not ended within `timeout` it is killed and the result is an error.
Result<RunOutput> run_capture(const ProcessSpec& spec, std::chrono::milliseconds timeout);

}  // namespace brevant::support
