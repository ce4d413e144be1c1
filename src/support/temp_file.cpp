// Every temporary file is listed in a process-wide record before it is
// created, so that the interrupt handler can remove whatever is still
// pending. The handler only reads the list and calls unlink, which is
// async-signal-safe; list entries are never freed (they stay reachable from
// the list head), so a handler running on another thread never reads freed
// memory.
#include "support/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "support/source_text.h"

namespace brevant::support {

struct PendingEntry {
  std::atomic<bool> pending{true};
  PendingEntry* next = nullptr;
  char* path = nullptr;
};

namespace {

namespace fs = std::filesystem;

std::atomic<PendingEntry*> pending_head{nullptr};
std::atomic<bool> interrupted{false};

void remove_pending_and_die(int signal_number) {
  interrupted.store(true);
  for (PendingEntry* e = pending_head.load(); e != nullptr; e = e->next) {
    if (e->pending.load()) ::unlink(e->path);
  }
  // Die of the same signal, as the caller expects of an interrupted program.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
}

void install_interrupt_cleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal_number : {SIGINT, SIGTERM}) {
      struct sigaction previous {};
      ::sigaction(signal_number, nullptr, &previous);
      if (previous.sa_handler == SIG_IGN) continue;  // a run started to ignore it keeps ignoring it
      struct sigaction action {};
      action.sa_handler = remove_pending_and_die;
      sigemptyset(&action.sa_mask);
      sigaddset(&action.sa_mask, SIGINT);
      sigaddset(&action.sa_mask, SIGTERM);
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

PendingEntry* list_pending(const fs::path& path) {
  auto* entry = new PendingEntry;
  entry->path = ::strdup(path.c_str());
  PendingEntry* head = pending_head.load();
  do {
    entry->next = head;
  } while (!pending_head.compare_exchange_weak(head, entry));
  return entry;
}

std::string random_suffix() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string out;
  for (int i = 0; i < 6; ++i) out += kChars[random() % kChars.size()];
  return out;
}

std::string error_at(int error_number, const fs::path& path) {
  return fmt::format("{} (at {})", os_error_text(error_number), path.string());
}

}  // namespace

Result<TempFile> TempFile::create_in(const fs::path& directory) {
  install_interrupt_cleanup();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path path = directory / (".tmp" + random_suffix());
    PendingEntry* entry = list_pending(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      int error_number = errno;
      entry->pending.store(false);
      if (error_number == EEXIST) continue;
      return fail(fmt::format("{} (in {})", os_error_text(error_number), directory.string()));
    }
    TempFile file(std::move(path), fd, entry);
    // An interrupt whose handler ran before this file existed could not
    // remove it; the process is going down, so remove it here.
    if (interrupted.load()) return fail("interrupted");
    return file;
  }
  return fail(fmt::format("{} (in {})", os_error_text(EEXIST), directory.string()));
}

TempFile::TempFile(fs::path path, int fd, PendingEntry* entry) : path_(std::move(path)), fd_(fd), entry_(entry) {}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      entry_(std::exchange(other.entry_, nullptr)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (entry_ != nullptr) {
    ::unlink(path_.c_str());
    std::exchange(entry_, nullptr)->pending.store(false);
  }
}

Status TempFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(error_at(errno, path_));
    }
    if (written == 0) return fail(error_at(EIO, path_));
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

void TempFile::start_writeback() const {
#if defined(__linux__)
  // Errors are left to sync(), which meets them again.
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Status TempFile::sync() {
  if (::fsync(fd_) != 0) return fail(error_at(errno, path_));
  return {};
}

Status TempFile::set_permissions(mode_t mode) {
  if (::fchmod(fd_, mode & 07777) != 0) return fail(error_at(errno, path_));
  return {};
}

Status TempFile::set_owner(uid_t owner, gid_t group) {
  if (owner == ::geteuid() && group == ::getegid()) return {};
  if (::fchown(fd_, owner, group) != 0 && errno != EPERM) return fail(error_at(errno, path_));
  return {};
}

Status TempFile::rename_over(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(error_at(errno, path_));
  std::exchange(entry_, nullptr)->pending.store(false);
  ::close(std::exchange(fd_, -1));
  return {};
}

Status sync_directory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  int result = ::fsync(fd);
  int error_number = errno;
  ::close(fd);
  if (result != 0) return fail(os_error_text(error_number));
  return {};
}

}  // namespace brevant::support
