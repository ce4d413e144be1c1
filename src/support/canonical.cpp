#include "support/canonical.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

struct CanonicalCache {
  std::optional<fs::path> current_dir;  // absent when it could not be read
  std::shared_mutex mutex;
  std::unordered_map<std::string, fs::path> directories;  // absolute directory -> canonical
};

std::atomic<CanonicalCache*> active_cache{nullptr};

fs::path cached_directory(CanonicalCache& cache, const fs::path& directory, std::error_code& error) {
  {
    std::shared_lock lock(cache.mutex);
    if (auto found = cache.directories.find(directory.native()); found != cache.directories.end()) {
      error.clear();
      return found->second;
    }
  }
  fs::path resolved = fs::canonical(directory, error);
  if (error) return {};
  std::unique_lock lock(cache.mutex);
  return cache.directories.try_emplace(directory.native(), std::move(resolved)).first->second;
}

}  // namespace

fs::path canonical(const fs::path& path, std::error_code& error) {
  CanonicalCache* cache = active_cache.load(std::memory_order_acquire);
#ifdef _WIN32
  cache = nullptr;
#endif
  if (cache == nullptr || path.empty()) return fs::canonical(path, error);
  fs::path absolute;
  if (path.is_absolute()) {
    absolute = path;
  } else {
    if (!cache->current_dir) return fs::canonical(path, error);
    absolute = *cache->current_dir / path;
  }
  // Only a plain last component is taken from the directory's answer: a
  // "." or "..", a trailing separator or a root goes the long way.
  const fs::path name = absolute.filename();
  if (name.empty() || name == "." || name == ".." || !absolute.has_parent_path()) return fs::canonical(path, error);
  const fs::path directory = absolute.parent_path();
  if (directory == absolute) return fs::canonical(path, error);
  fs::path resolved_directory = cached_directory(*cache, directory, error);
  if (error) return fs::canonical(path, error);
  fs::path candidate = resolved_directory / name;
  struct stat status;
  if (::lstat(candidate.c_str(), &status) != 0) {
    error = std::error_code(errno, std::generic_category());
    return {};
  }
  if (S_ISLNK(status.st_mode)) return fs::canonical(candidate, error);
  error.clear();
  return candidate;
}

CanonicalCacheScope::CanonicalCacheScope() {
  auto* cache = new CanonicalCache;
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (!error) cache->current_dir = std::move(current);
  delete active_cache.exchange(cache, std::memory_order_acq_rel);
}

CanonicalCacheScope::~CanonicalCacheScope() { delete active_cache.exchange(nullptr, std::memory_order_acq_rel); }

}  // namespace brevant::support
