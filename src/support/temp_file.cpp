// Every temporary file is listed in a process-wide record before it is
// created, so that the interrupt handler can remove whatever is still
// pending, or put a kept original back over the file it was taken from. The
// handler only reads the list and calls unlink and rename, which are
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

// What an interrupt does with a listed file.
enum class OnInterrupt { kRemove, kPutBack, kNothing };

struct PendingEntry {
  std::atomic<OnInterrupt> on_interrupt{OnInterrupt::kRemove};
  std::atomic<const char*> put_back_to{nullptr};  // set before kPutBack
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
    switch (e->on_interrupt.load()) {
      case OnInterrupt::kRemove: ::unlink(e->path); break;
      case OnInterrupt::kPutBack:
        // A link to the file still in place renames as a no-op and leaves
        // both names: the second one goes too.
        if (::rename(e->path, e->put_back_to.load()) == 0) ::unlink(e->path);
        break;
      case OnInterrupt::kNothing: break;
    }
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

// Returned by a maker of a file that it leaves closed (a hard link).
constexpr int kNoDescriptor = -2;

int create_exclusively(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

}  // namespace

// `make` creates the file at a path that must not exist yet and returns its
// descriptor, kNoDescriptor for a file left closed, or -1 with errno set.
template <class Make>
Result<TempFile> TempFile::make_fresh(const fs::path& directory, std::string_view suffix, Make make) {
  install_interrupt_cleanup();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path path = directory / fmt::format(".brevant-{}{}", random_suffix(), suffix);
    PendingEntry* entry = list_pending(path);
    int fd = make(path);
    if (fd == -1) {
      int error_number = errno;
      entry->on_interrupt.store(OnInterrupt::kNothing);
      if (error_number == EEXIST) continue;
      return fail(fmt::format("{} (in {})", os_error_text(error_number), directory.string()));
    }
    TempFile file(std::move(path), fd == kNoDescriptor ? -1 : fd, entry);
    // An interrupt whose handler ran before this file existed could not
    // remove it; the process is going down, so remove it here.
    if (interrupted.load()) return fail("interrupted");
    return file;
  }
  return fail(fmt::format("{} (in {})", os_error_text(EEXIST), directory.string()));
}

Result<TempFile> TempFile::create_in(const fs::path& directory) {
  return make_fresh(directory, ".tmp", create_exclusively);
}

Result<TempFile> TempFile::create_original_copy_in(const fs::path& directory) {
  return make_fresh(directory, ".orig", create_exclusively);
}

Result<TempFile> TempFile::link_beside(const fs::path& original) {
  fs::path directory = original.parent_path();
  if (directory.empty()) directory = ".";
  return make_fresh(directory, ".orig", [&](const fs::path& path) {
    return ::link(original.c_str(), path.c_str()) == 0 ? kNoDescriptor : -1;
  });
}

TempFile::TempFile(fs::path path, int fd, PendingEntry* entry) : path_(std::move(path)), fd_(fd), entry_(entry) {}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), entry_(std::exchange(other.entry_, nullptr)) {}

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
    std::exchange(entry_, nullptr)->on_interrupt.store(OnInterrupt::kNothing);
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

Status TempFile::close() {
  if (fd_ < 0) return {};
  // The descriptor is released even when close reports an error.
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return fail(error_at(errno, path_));
  return {};
}

Status TempFile::rename_over(const fs::path& target) {
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(error_at(errno, path_));
  std::exchange(entry_, nullptr)->on_interrupt.store(OnInterrupt::kNothing);
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  return {};
}

void TempFile::put_back_on_interrupt(const fs::path& target) {
  entry_->put_back_to.store(::strdup(target.c_str()));
  entry_->on_interrupt.store(OnInterrupt::kPutBack);
}

void TempFile::remove_on_interrupt() { entry_->on_interrupt.store(OnInterrupt::kRemove); }

void TempFile::leave_in_place() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (entry_ != nullptr) std::exchange(entry_, nullptr)->on_interrupt.store(OnInterrupt::kNothing);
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
