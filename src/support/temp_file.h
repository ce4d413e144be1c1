// Temporary files beside the files they will replace, for writes that either
// happen completely or not at all: a file is created exclusively under a fresh
// name, written, flushed to disk, and then renamed over its target in one
// step. Until then it is removed when its owner lets go of it, and also when
// the process is interrupted (SIGINT, SIGTERM), so that no temporary file
// outlives a run. The same records keep a replaced file's original under a
// second name until the caller knows it is no longer needed. Every name
// starts with ".brevant-", so that whoever finds one after a crash knows
// where it came from.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace brevant::support {

class TempFile {
 public:
  // Creates ".brevant-", six random letters and digits, and ".tmp" in
  // `directory`, exclusively (an existing name is never reused). Fails with
  // the OS error text and the directory.
  static Result<TempFile> create_in(const std::filesystem::path& directory);
  // A kept original: a hard link to `original` beside it, named as above but
  // ending in ".orig". Until it is renamed back it is only a second name, and
  // dropping it removes that name alone.
  static Result<TempFile> link_beside(const std::filesystem::path& original);
  // A new, empty file named as a kept original, for a copy of an original
  // that cannot be linked.
  static Result<TempFile> create_original_copy_in(const std::filesystem::path& directory);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes and removes the file unless it was renamed over its target.
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }

  // Each fails with the OS error text and the temporary file's path.
  Status write_all(std::string_view bytes);
  // Starts writing what was written so far to disk and returns without
  // waiting for it, where the system offers that; sync() still waits for the
  // data and reports any error in writing it. May be called from another
  // thread while the owner goes on with other files.
  void start_writeback() const;
  Status sync();
  Status set_permissions(mode_t mode);
  // Gives the file to `owner` and `group` where the process may (as root); a
  // process that may not give files away keeps them, as any editor's save does.
  Status set_owner(uid_t owner, gid_t group);
  // Closes the file's descriptor, keeping the file under its name (removed
  // with its owner as before, renamed by rename_over): a run that prepares
  // many files holds none of them open. Writes, flushes and the mode and
  // owner need it open; fails with the OS error text and the path.
  Status close();

  // Renames the file over `target` (replacing it) and closes it. On failure
  // the file is still owned, and removed with its owner.
  Status rename_over(const std::filesystem::path& target);

  // For a kept original: an interrupt from now on renames it back over
  // `target` instead of removing it. To be called before `target` is
  // replaced, so that no interrupt finds it replaced and the original gone.
  void put_back_on_interrupt(const std::filesystem::path& target);
  // An interrupt removes the file again, as before put_back_on_interrupt.
  void remove_on_interrupt();
  // Leaves the file where it is when its owner lets go of it.
  void leave_in_place();

 private:
  TempFile(std::filesystem::path path, int fd, struct PendingEntry* entry);
  template <class Make>
  static Result<TempFile> make_fresh(const std::filesystem::path& directory, std::string_view suffix, Make make);
  void discard();

  std::filesystem::path path_;
  int fd_ = -1;                           // none for a hard link
  struct PendingEntry* entry_ = nullptr;  // its record for the interrupt handler
};

// Flushes a directory's entries (a rename into it) to disk.
Status sync_directory(const std::filesystem::path& directory);

}  // namespace brevant::support
