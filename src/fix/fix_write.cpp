// The messages name the target and the operating system's reason; the
// temporary-file facility's wording of a failure may name the temporary file.
#include "fix/fix_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "report/console.h"
#include "support/source_text.h"
#include "support/temp_file.h"
#include "support/worker_pool.h"

namespace brevant::fix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct PendingReplace {
  fs::path target;
  support::TempFile temporary;  // removed when dropped before its rename
  mode_t mode = 0;              // the target's permission bits
};

std::optional<std::string> read_bytes(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Creates and fills the temporary file of one target; flushing it to disk and
// its permissions come after.
Result<PendingReplace> write_temporary(const fs::path& path, const Rewrite& rewrite) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) target = path;

  std::optional<std::string> current = read_bytes(target);
  bool bom = current && current->starts_with(kByteOrderMark);
  if (current) {
    std::string_view text = *current;
    if (bom) text.remove_prefix(kByteOrderMark.size());
    if (text != rewrite.old_text)
      return fail(fmt::format("could not fix {}: the file changed after it was checked", target.string()));
  }

  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";

  struct stat status {};
  if (::stat(target.c_str(), &status) != 0)
    return fail(fmt::format("could not inspect {} before fixing: {}", target.string(), support::os_error_text(errno)));

  auto temporary = support::TempFile::create_in(directory);
  if (!temporary)
    return fail(fmt::format("could not create temporary file beside {}: {}", target.string(), temporary.error()));
  if (bom) {
    if (auto written = temporary->write_all(kByteOrderMark); !written)
      return fail(fmt::format("could not write temporary fix for {}: {}", target.string(), written.error()));
  }
  if (auto written = temporary->write_all(rewrite.new_text); !written)
    return fail(fmt::format("could not write temporary fix for {}: {}", target.string(), written.error()));
  return PendingReplace{std::move(target), std::move(*temporary), status.st_mode};
}

}  // namespace

Status write_rewrites(const Rewrites& rewritten) {
  // Dropping `pending` on any failure removes every temporary file.
  std::vector<PendingReplace> pending;
  pending.reserve(rewritten.size());
  for (const auto& [path, rewrite] : rewritten) {
    auto written = write_temporary(path, rewrite);
    if (!written) return fail(std::move(written.error()));
    pending.push_back(std::move(*written));
  }
  // Flushing to disk is what takes the time, so the files are flushed in
  // parallel; the first failure in path order is the one reported.
  std::vector<std::string> sync_errors = support::parallel_map_index(pending.size(), [&](size_t i) {
    auto synced = pending[i].temporary.sync();
    return synced ? std::string() : std::move(synced.error());
  });
  for (size_t i = 0; i < pending.size(); ++i) {
    const PendingReplace& p = pending[i];
    if (!sync_errors[i].empty())
      return fail(fmt::format("could not sync temporary fix for {}: {}", p.target.string(), sync_errors[i]));
  }
  for (PendingReplace& p : pending) {
    if (auto kept = p.temporary.set_permissions(p.mode); !kept)
      return fail(fmt::format("could not preserve permissions while fixing {}: {}", p.target.string(), kept.error()));
  }

  support::PathSet directories;
  for (PendingReplace& p : pending) {
    if (auto renamed = p.temporary.rename_over(p.target); !renamed)
      return fail(fmt::format("could not atomically replace {}: {}", p.target.string(), renamed.error()));
    fs::path directory = p.target.parent_path();
    directories.insert(directory.empty() ? fs::path(".") : directory);
  }
  // The renames are done; a directory that cannot be flushed costs only the
  // guarantee that they survive a crash of the machine.
  for (const fs::path& directory : directories) {
    if (auto synced = support::sync_directory(directory); !synced) {
      report::write_stderr(fmt::format("warning: could not flush {} to disk after fixing: {}\n", directory.string(),
                                       synced.error()));
    }
  }
  return {};
}

}  // namespace brevant::fix
