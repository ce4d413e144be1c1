// The messages name the target and the operating system's reason; the
// temporary-file facility's wording of a failure may name the temporary file.
#include "fix/apply/fix_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "report/console.h"
#include "support/channel.h"
#include "support/source_text.h"
#include "support/temp_file.h"
#include "support/worker_pool.h"

namespace brevant::fix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How many temporary files are created a batch: a batch is created while the
// one before it is flushed, so at most twice as many are open at a time. Each
// batch's flushes end in journal commits that the creation of the next batch
// waits for, so fewer, larger batches take less time: up to 256 files, an
// eighth of the descriptors the process may open, never fewer than 16.
size_t files_a_batch() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 256;
  return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur / 8), 16, 256);
}

struct PendingReplace {
  fs::path target;
  support::TempFile temporary;  // removed when dropped before its rename
  mode_t mode = 0;              // the target's permission bits
  uid_t owner = 0;              // and its owner and group
  gid_t group = 0;
  // The target's original under a second name, from when every temporary
  // file is complete until every target is replaced.
  std::optional<support::TempFile> original;
};

fs::path directory_of(const fs::path& target) {
  fs::path directory = target.parent_path();
  return directory.empty() ? fs::path(".") : directory;
}

std::optional<std::string> read_bytes(int fd) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

// The inode flags (immutable, append-only) where the file system has them.
int inode_flags(int fd) {
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

// Whether `status` is still the file that was inspected as `inspected`.
bool same_file(const struct stat& status, const struct stat& inspected) {
  return status.st_dev == inspected.st_dev && status.st_ino == inspected.st_ino &&
         status.st_size == inspected.st_size && status.st_mtim.tv_sec == inspected.st_mtim.tv_sec &&
         status.st_mtim.tv_nsec == inspected.st_mtim.tv_nsec;
}

std::string changed_message(const fs::path& target) {
  return fmt::format("could not fix {}: the file changed after it was checked", target.string());
}

// What is learnt of one target before anything is created: where it is,
// that it still holds the text the edits were made for, its mode and owner,
// and that nothing known in advance will refuse its replacement. Reads only,
// so the targets are inspected in parallel.
struct InspectedTarget {
  fs::path target;
  std::string error;  // the first of these steps to fail, else empty
  bool bom = false;
  struct stat status {};
};

InspectedTarget inspect_target(const fs::path& path, const Rewrite& rewrite) {
  InspectedTarget out;
  std::error_code ec;
  out.target = fs::canonical(path, ec);
  if (ec) out.target = path;
  auto refuse = [&](std::string_view reason) {
    out.error = fmt::format("could not atomically replace {}: {}", out.target.string(), reason);
    return out;
  };

  // The bytes, the metadata and the flags all come from one open file, so
  // that they describe the same one.
  int fd = ::open(out.target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 ? ::stat(out.target.c_str(), &out.status) != 0 : ::fstat(fd, &out.status) != 0) {
    out.error =
        fmt::format("could not inspect {} before fixing: {}", out.target.string(), support::os_error_text(errno));
    if (fd >= 0) ::close(fd);
    return out;
  }
  std::optional<std::string> current;
  int flags = 0;
  if (fd >= 0) {
    if (S_ISREG(out.status.st_mode)) {
      current = read_bytes(fd);
      flags = inode_flags(fd);
    }
    ::close(fd);
  }
  if (S_ISDIR(out.status.st_mode)) return refuse(support::os_error_text(EISDIR));
  if (!S_ISREG(out.status.st_mode)) return refuse("not a regular file");

  out.bom = current && current->starts_with(kByteOrderMark);
  if (current) {
    std::string_view text = *current;
    if (out.bom) text.remove_prefix(kByteOrderMark.size());
    if (text != rewrite.old_text) {
      out.error = changed_message(out.target);
      return out;
    }
  }
  if (flags & FS_IMMUTABLE_FL) return refuse("the file is marked immutable");
  if (flags & FS_APPEND_FL) return refuse("the file is marked append-only");
  // An immutable directory refuses the temporary file, which says so; an
  // append-only one takes it but refuses the rename, and so does a sticky
  // one (as /tmp) to a user who owns neither it nor the file.
  if (int dir_fd = ::open(directory_of(out.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    flags = inode_flags(dir_fd);
    struct stat directory {};
    bool known = ::fstat(dir_fd, &directory) == 0;
    ::close(dir_fd);
    if (flags & FS_APPEND_FL) return refuse("its directory is marked append-only");
    uid_t user = ::geteuid();
    if (known && (directory.st_mode & S_ISVTX) && user != 0 && user != directory.st_uid && user != out.status.st_uid)
      return refuse("its directory is sticky, and neither it nor the file belongs to this user");
  }
  return out;
}

// Creates and fills the temporary file of an inspected target; flushing it to
// disk and its permissions come after.
Result<PendingReplace> write_temporary(InspectedTarget& inspected, const Rewrite& rewrite) {
  if (!inspected.error.empty()) return fail(std::move(inspected.error));
  const fs::path& target = inspected.target;
  auto temporary = support::TempFile::create_in(directory_of(target));
  if (!temporary)
    return fail(fmt::format("could not create temporary file beside {}: {}", target.string(), temporary.error()));
  if (inspected.bom) {
    if (auto written = temporary->write_all(kByteOrderMark); !written)
      return fail(fmt::format("could not write temporary fix for {}: {}", target.string(), written.error()));
  }
  if (auto written = temporary->write_all(rewrite.new_text); !written)
    return fail(fmt::format("could not write temporary fix for {}: {}", target.string(), written.error()));
  const struct stat& status = inspected.status;
  return PendingReplace{
      std::move(inspected.target), std::move(*temporary), status.st_mode, status.st_uid, status.st_gid, std::nullopt};
}

// Keeps the target's original under a second name beside it, and makes sure
// it is still the file that was inspected. A hard link keeps the very file
// (its inode, links and times); where none can be made (a file system
// without them, a file of another user under protected hard links), a copy
// of its bytes with its mode, and its owner where the process may give it.
Status keep_original(PendingReplace& p, const InspectedTarget& inspected, const Rewrite& rewrite) {
  const std::string target = p.target.string();
  struct stat now {};
  if (auto linked = support::TempFile::link_beside(p.target)) {
    if (::lstat(linked->path().c_str(), &now) != 0 || !same_file(now, inspected.status))
      return fail(changed_message(p.target));
    p.original.emplace(std::move(*linked));
  } else {
    auto copy = support::TempFile::create_original_copy_in(directory_of(p.target));
    auto kept = [&]() -> Status {
      if (!copy) return fail(std::move(copy.error()));
      if (inspected.bom) {
        if (auto written = copy->write_all(kByteOrderMark); !written) return written;
      }
      if (auto written = copy->write_all(rewrite.old_text); !written) return written;
      if (auto synced = copy->sync(); !synced) return synced;
      if (auto owned = copy->set_owner(p.owner, p.group); !owned) return owned;
      if (auto mode = copy->set_permissions(p.mode); !mode) return mode;
      return copy->close();
    }();
    if (!kept) return fail(fmt::format("could not keep the original of {} while fixing: {}", target, kept.error()));
    p.original.emplace(std::move(*copy));
  }
  if (::stat(p.target.c_str(), &now) != 0 || !same_file(now, inspected.status)) return fail(changed_message(p.target));
  return {};
}

// Starts each temporary file's writeback, on a thread of its own, as soon as
// the file is written: the disk works while the next files are created, and
// the flushes that follow mostly wait for writes already under way. It must
// be dropped (which waits for its thread) before the files it was given.
class WritebackStarter {
 public:
  explicit WritebackStarter(size_t count) {
    if (count == 0) return;
    auto [sender, receiver] = support::make_channel<const support::TempFile*>();
    // Born with interrupts blocked, the thread leaves them to the one that
    // creates the temporary files.
    sigset_t interrupts;
    sigset_t previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    try {
      thread_ = std::thread([receiver = std::move(receiver)]() mutable {
        // Until the sender is dropped and every file it sent is started.
        while (auto file = receiver.recv()) (*file)->start_writeback();
      });
      sender_.emplace(std::move(sender));
    } catch (const std::system_error&) {
      // Without a thread the flushes do all the work, as they would anyway.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;
  ~WritebackStarter() {
    sender_.reset();
    if (thread_.joinable()) thread_.join();
  }

  void written(const support::TempFile& file) {
    if (sender_) sender_->send(&file);
  }

 private:
  std::optional<support::Sender<const support::TempFile*>> sender_;
  std::thread thread_;
};

// Renames the kept originals of `replaced` back over their targets, after a
// later target could not be replaced, and flushes their directories. An
// original that cannot be put back stays where it is, and the returned text
// says where, to be added to the failure's message.
std::string put_back(std::span<PendingReplace> replaced, const support::PathSet& directories) {
  std::string unrestored;
  for (PendingReplace& p : replaced) {
    if (auto restored = p.original->rename_over(p.target); !restored) {
      p.original->leave_in_place();
      unrestored += fmt::format("; could not put back {}: {}", p.target.string(), restored.error());
    }
  }
  for (const fs::path& directory : directories) (void)support::sync_directory(directory);
  return unrestored;
}

}  // namespace

Status write_rewrites(const Rewrites& rewritten) { return write_rewrites(rewritten, nullptr); }

Status write_rewrites(const Rewrites& rewritten, const std::function<void(const fs::path&)>& before_replacing) {
  // Dropping `pending` on any failure removes every temporary file and kept
  // original.
  std::vector<PendingReplace> pending;
  pending.reserve(rewritten.size());
  std::vector<const Rewrites::value_type*> entries;
  entries.reserve(rewritten.size());
  for (const auto& entry : rewritten) entries.push_back(&entry);
  std::vector<InspectedTarget> inspected = support::parallel_map_index(
      entries.size(), [&](size_t i) { return inspect_target(entries[i]->first, entries[i]->second); });
  // The temporary files are prepared a batch at a time, and each is closed
  // once written, flushed and given its target's owner and mode, so that a
  // run holds at most two batches of descriptors open however many files it
  // replaces (the replacements go by name).
  //
  // They are created on the calling thread, the process's main thread, which
  // the interrupt cleanup runs on: it never meets a file half created. They
  // are created in path order, each once its target's inspection has passed,
  // so that the first failure to create or write one is the one a file-by-
  // file run would meet. Flushing to disk is what takes the time, so a
  // batch's files are flushed, and given their targets' owner and mode, in
  // parallel, beside the creation of the next batch. Those failures are
  // reported once every file is written: the first failed flush in path
  // order, else the first file whose owner or mode could not be kept.
  struct Finished {
    std::string sync_error;
    std::string keep_error;
  };
  std::vector<Finished> finished(entries.size());
  // Flushes, and closes, the files [first, end) of `pending`.
  auto finish = [&](size_t first, size_t end) {
    std::vector<Finished> batch = support::parallel_map_index(end - first, [&](size_t k) {
      PendingReplace& p = pending[first + k];
      Finished out;
      if (auto synced = p.temporary.sync(); !synced) {
        out.sync_error = fmt::format("could not sync temporary fix for {}: {}", p.target.string(), synced.error());
      } else if (auto kept = p.temporary.set_owner(p.owner, p.group); !kept) {
        // The owner first: giving a file away clears its set-user-id bits, which the mode then restores.
        out.keep_error =
            fmt::format("could not preserve the owner while fixing {}: {}", p.target.string(), kept.error());
      } else if (auto kept_mode = p.temporary.set_permissions(p.mode); !kept_mode) {
        out.keep_error =
            fmt::format("could not preserve permissions while fixing {}: {}", p.target.string(), kept_mode.error());
      }
      if (auto closed = p.temporary.close(); !closed && out.sync_error.empty()) {
        out.sync_error = fmt::format("could not sync temporary fix for {}: {}", p.target.string(), closed.error());
      }
      return out;
    });
    std::move(batch.begin(), batch.end(), finished.begin() + static_cast<std::ptrdiff_t>(first));
  };
  // Each batch is created while the one before it is flushed on the pool, so
  // two batches at most are open.
  const size_t batch = files_a_batch();
  size_t unfinished = 0;  // the first file not flushed yet
  for (size_t first = 0; first < entries.size() || unfinished < first;) {
    const size_t end = std::min(entries.size(), first + batch);
    std::string failure;
    support::run_beside([&] { finish(unfinished, first); },
                        [&] {
                          // Declared after `pending`, so dropped before it on a failure too.
                          WritebackStarter writeback(end - first);
                          for (size_t i = first; i < end; ++i) {
                            auto written = write_temporary(inspected[i], entries[i]->second);
                            if (!written) {
                              failure = std::move(written.error());
                              return;
                            }
                            pending.push_back(std::move(*written));
                            // `pending` was reserved for every file: its elements stay in place.
                            writeback.written(pending.back().temporary);
                          }
                        });
    if (!failure.empty()) return fail(std::move(failure));
    unfinished = first;
    first = end;
  }
  for (Finished& f : finished)
    if (!f.sync_error.empty()) return fail(std::move(f.sync_error));
  for (Finished& f : finished)
    if (!f.keep_error.empty()) return fail(std::move(f.keep_error));

  // Every target is known to be in place and its original kept before the
  // first is replaced. The originals are kept in path order on this thread,
  // like the temporary files.
  for (size_t i = 0; i < pending.size(); ++i) {
    if (auto kept = keep_original(pending[i], inspected[i], entries[i]->second); !kept) return kept;
  }

  support::PathSet directories;
  for (size_t i = 0; i < pending.size(); ++i) {
    PendingReplace& p = pending[i];
    directories.insert(directory_of(p.target));
    if (before_replacing) before_replacing(p.target);
    p.original->put_back_on_interrupt(p.target);
    if (auto renamed = p.temporary.rename_over(p.target); !renamed) {
      p.original->remove_on_interrupt();
      return fail(fmt::format("could not atomically replace {}: {}{}", p.target.string(), renamed.error(),
                              put_back(std::span(pending).first(i), directories)));
    }
  }
  // From here an interrupt removes the kept originals instead of putting
  // them back, so that it never undoes part of a complete run.
  for (PendingReplace& p : pending) p.original->remove_on_interrupt();
  // Removing a kept original frees the replaced file's blocks, which the file
  // system may keep the caller waiting for: the names are removed on the
  // pool. Nothing is created any more, and an interrupt meanwhile removes the
  // same names.
  support::parallel_for_index(pending.size(), [&](size_t i) { pending[i].original.reset(); });

  // The renames are done; a directory that cannot be flushed costs only the
  // guarantee that they survive a crash of the machine. They are flushed in
  // parallel and reported in order.
  const std::vector<fs::path> flushed(directories.begin(), directories.end());
  std::vector<std::string> flush_errors = support::parallel_map_index(flushed.size(), [&](size_t i) {
    auto synced = support::sync_directory(flushed[i]);
    return synced ? std::string() : std::move(synced.error());
  });
  for (size_t i = 0; i < flushed.size(); ++i) {
    if (!flush_errors[i].empty()) {
      report::write_stderr(
          fmt::format("warning: could not flush {} to disk after fixing: {}\n", flushed[i].string(), flush_errors[i]));
    }
  }
  return {};
}

}  // namespace brevant::fix
