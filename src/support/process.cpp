// Child processes through posix_spawn: the C library reports a program that cannot be
// executed as an error of the spawn call itself, so no error pipe is needed, and every
// stream is wired with file actions on close-on-exec pipes.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

// Starts programs, feeds and reads their streams, and collects how they ended. spawn turns a
// ProcessSpec into pipes, file actions and attributes, then hands the process id and the parent's
// pipe ends to a Child, which owns both. run_capture builds on that: it spawns, polls the output
// pipes until they end, then polls for the exit status, all under one deadline. A Child stores its
// status once the process is reaped, and kill, wait, try_wait and the destructor consult that
// stored status before touching the process id. Descriptors sit in UniqueFd, so early returns
// close them.
extern char** environ;

namespace brevant::support {
namespace {

// Copied into a string at once, because a later strerror call may overwrite the returned text.
std::string system_error_text(int error) { return std::strerror(error); }

Result<std::array<UniqueFd, 2>> make_pipe() {
  int fds[2];
  // pipe2 sets close-on-exec as it creates the pipe, leaving no moment in which another thread
  // could spawn a child that inherits the ends.
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(system_error_text(errno));
  return std::array<UniqueFd, 2>{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Releases the spawn attributes and file actions however the spawn ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // The C structs may own memory, so a copy would destroy it twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// At most one of the two fields is set: exit(3) gives code 3 and no signal, SIGKILL gives signal 9
// and no code, so success() is false for it.
ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // The source gives up its descriptor before the old one here is closed, so each descriptor keeps
  // a single owner.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status write_all(int fd, std::string_view data) {
  // A write to a pipe without reader raises SIGPIPE in the writing thread. Blocking it here
  // turns it into EPIPE without changing how the rest of the program treats SIGPIPE; the
  // signal left pending is then taken off again.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  // If the caller had already blocked SIGPIPE, a pending one may be the caller's own and must not
  // be consumed below.
  const bool was_blocked = sigismember(&old_set, SIGPIPE) == 1;
  int error = 0;
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the
    // last 6.
    data.remove_prefix(static_cast<size_t>(written));
  }
  if (error == EPIPE && !was_blocked) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &no_wait) == SIGPIPE) {
    }
  }
  // Restored only after the pending signal is gone; unblocking earlier would deliver it.
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  if (error != 0) return fail(system_error_text(error));
  return {};
}

Result<size_t> read_some(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return static_cast<size_t>(count);
    if (errno != EINTR) return fail(system_error_text(errno));
  }
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Ending the old value first kills and reaps a process it still owned, so this assignment can
    // wait for that process to end.
    this->~Child();
    new (this) Child(std::move(other));
  }
  return *this;
}

Child::~Child() {
  // The kill comes before the wait, which would otherwise block until the program ended by itself.
  if (pid_ > 0 && !status_) {
    (void)kill();
    (void)wait();
  }
}

Status Child::kill() {
  // Once reaped, the process id may be reused by the system, and a signal sent to it could hit an
  // unrelated process.
  if (pid_ <= 0 || status_) return {};
  if (::kill(pid_, SIGKILL) != 0) return fail(system_error_text(errno));
  return {};
}

Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return fail("no process to wait for");
  int raw = 0;
  for (;;) {
    pid_t got = ::waitpid(pid_, &raw, 0);
    if (got == pid_) break;
    if (got < 0 && errno != EINTR) return fail(system_error_text(errno));
  }
  // A process can be reaped only once, so the status is kept for later calls.
  status_ = decode_status(raw);
  return *status_;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return fail("no process to wait for");
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(system_error_text(errno));
  // With WNOHANG, 0 means the process is still running: a successful result holding an empty
  // optional, unlike the error above.
  if (got == 0) return std::optional<ExitStatus>{};
  status_ = decode_status(raw);
  return status_;
}

Result<Child> spawn(const ProcessSpec& spec) {
  SpawnSetup setup;
  // The child's ends of its pipes, closed here once the child holds its copies.
  std::array<UniqueFd, 3> child_ends;
  std::array<UniqueFd, 3> parent_ends;
  const std::array<Stream, 3> kinds{spec.in, spec.out, spec.err};
  for (int fd = 0; fd < 3; ++fd) {
    switch (kinds[fd]) {
      case Stream::Inherit: break;
      case Stream::Null:
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stream::Pipe: {
        auto pipe = make_pipe();
        if (!pipe) return fail(pipe.error());
        // Index 0 of a pipe is its read end, 1 its write end. For standard input the child takes 0
        // and the parent 1; for output and error the child takes 1 and the parent 0.
        const int child_side = fd == 0 ? 0 : 1;
        child_ends[fd] = std::move((*pipe)[child_side]);
        parent_ends[fd] = std::move((*pipe)[1 - child_side]);
        // dup2 clears close-on-exec on the copy; the originals close at exec.
        posix_spawn_file_actions_adddup2(&setup.actions, child_ends[fd].get(), fd);
        break;
      }
    }
  }
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.cwd->c_str());

  // The child gets the default SIGPIPE action and no blocked signals, whatever this
  // process or its calling thread has set.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = spec.program.native();
  const bool search_path = program.find('/') == std::string::npos;
  // The directory change happens in the child before the program is executed, so a relative path
  // is made absolute first. With this process in /a and cwd /b, bin/tool becomes /a/bin/tool,
  // while argv[0] stays bin/tool.
  if (!search_path && spec.cwd && spec.program.is_relative()) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(spec.program, error);
    if (error) return fail(error.message());
    program = absolute.native();
  }
  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program.native());
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // These pointers reach into argv_text, which must not grow or change from here until the spawn
  // call returns.
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // Both calls return the error number directly instead of setting errno.
  int error = search_path ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) return fail(system_error_text(error));

  Child child;
  child.pid_ = pid;
  child.in_ = std::move(parent_ends[0]);
  child.out_ = std::move(parent_ends[1]);
  child.err_ = std::move(parent_ends[2]);
  return child;
}

Result<RunOutput> run_capture(const ProcessSpec& spec, std::chrono::milliseconds timeout) {
  auto started = spawn(spec);
  if (!started) return fail(started.error());
  // The Child lives in `started`, so every return below also kills and reaps a process that is
  // still running.
  Child& child = *started;
  child.stdin_fd().reset();

  RunOutput output;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<UniqueFd*, 2> streams{&child.stdout_fd(), &child.stderr_fd()};
  std::array<std::string*, 2> sinks{&output.out, &output.err};
  char buffer[8192];
  for (;;) {
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    std::array<int, 2> which{};
    for (int i = 0; i < 2; ++i) {
      if (*streams[i]) {
        polled[count] = pollfd{streams[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    }
    if (count == 0) break;
    // Rounded up so that a remaining 0.4 ms counts as 1 ms and not as an expired deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      (void)child.kill();
      (void)child.wait();
      return fail(fmt::format("{} did not finish within {} ms", spec.program.native(), timeout.count()));
    }
    // The cap keeps the value within an int; a longer timeout just takes several rounds.
    int ready = ::poll(polled.data(), count, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    for (nfds_t k = 0; k < count; ++k) {
      // Any event leads to a read, not just POLLIN: a hangup without data shows up as a read of 0
      // bytes, which ends the stream.
      if (polled[k].revents == 0) continue;
      // Ended streams are not polled, so positions shift: once standard output has ended,
      // polled[0] is standard error and which[0] is 1.
      const int i = which[k];
      auto got = read_some(streams[i]->get(), buffer, sizeof buffer);
      if (!got || *got == 0) {
        streams[i]->reset();
      } else {
        sinks[i]->append(buffer, *got);
      }
    }
  }
  // Both streams ended; the program may still be running (it closed them itself).
  for (;;) {
    // The status is checked before the deadline, so a program that has already ended counts as
    // finished even if time has just run out.
    auto status = child.try_wait();
    if (!status) return fail(status.error());
    if (*status) {
      output.status = **status;
      return output;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)child.kill();
      (void)child.wait();
      return fail(fmt::format("{} did not finish within {} ms", spec.program.native(), timeout.count()));
    }
    ::usleep(2000);
  }
}

}  // namespace brevant::support
