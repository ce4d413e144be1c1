// The console writes use write(2) directly: every failure is seen at the call
// that caused it, with no stdio buffer that could lose an error until exit.
#include "report/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace brevant::report {
namespace {

constexpr size_t kBufferLimit = 1 << 16;

std::mutex& console_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& stdout_buffer() {
  static std::string buffer;
  return buffer;
}

void write_all(int fd, std::string_view text, const char* failure) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw ConsoleWriteFailure{failure};
    }
    if (written == 0) throw ConsoleWriteFailure{failure};
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// Empties the buffer before writing it, so a failure leaves nothing to retry
// on the way out.
void flush_locked() {
  std::string pending;
  pending.swap(stdout_buffer());
  write_all(STDOUT_FILENO, pending, "failed printing to stdout");
}

}  // namespace

void write_stdout(std::string_view text) {
  std::lock_guard lock(console_mutex());
  std::string& buffer = stdout_buffer();
  if (buffer.size() + text.size() > kBufferLimit) {
    flush_locked();
    if (text.size() > kBufferLimit) {
      write_all(STDOUT_FILENO, text, "failed printing to stdout");
      return;
    }
  }
  buffer.append(text);
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(console_mutex());
  flush_locked();
  write_all(STDERR_FILENO, text, "failed printing to stderr");
}

void flush_stdout() {
  std::lock_guard lock(console_mutex());
  flush_locked();
}

}  // namespace brevant::report
