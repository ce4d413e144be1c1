#include "support/canonical.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "support/exit_release.h"

namespace brevant::support {
namespace {

namespace fs = std::filesystem;

struct CanonicalCache {
  std::optional<fs::path> current_dir;  // absent when it could not be read
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::string> resolved;  // path as asked -> canonical
};

std::atomic<CanonicalCache*> active_cache{nullptr};

// Answers are kept under the path as it was asked about.
std::optional<fs::path> remembered(CanonicalCache& cache, const fs::path& asked) {
  std::shared_lock lock(cache.mutex);
  if (auto found = cache.resolved.find(asked.native()); found != cache.resolved.end()) return fs::path(found->second);
  return std::nullopt;
}

fs::path remember(CanonicalCache& cache, const fs::path& asked, fs::path canonical) {
  std::unique_lock lock(cache.mutex);
  cache.resolved.try_emplace(asked.native(), canonical.native());
  return canonical;
}

// Resolves an absolute path whose directory may be known already. Failures are
// not remembered.
fs::path resolve(CanonicalCache& cache, const fs::path& absolute, std::error_code& error) {
  if (auto known = remembered(cache, absolute)) {
    error.clear();
    return std::move(*known);
  }
  // Only a plain last component is taken from the directory's answer: a
  // "." or "..", a trailing separator or a root goes the long way.
  const fs::path name = absolute.filename();
  const fs::path directory = absolute.parent_path();
  if (name.empty() || name == "." || name == ".." || directory.empty() || directory == absolute) {
    fs::path canonical = fs::canonical(absolute, error);
    if (error) return {};
    return remember(cache, absolute, std::move(canonical));
  }
  fs::path resolved_directory = resolve(cache, directory, error);
  if (error) return fs::canonical(absolute, error);
  fs::path candidate = resolved_directory / name;
  struct stat status;
  if (::lstat(candidate.c_str(), &status) != 0) {
    error = std::error_code(errno, std::generic_category());
    return {};
  }
  if (S_ISLNK(status.st_mode)) {
    candidate = fs::canonical(candidate, error);
    if (error) return {};
  }
  error.clear();
  return remember(cache, absolute, std::move(candidate));
}

}  // namespace

fs::path canonical(const fs::path& path, std::error_code& error) {
  CanonicalCache* cache = active_cache.load(std::memory_order_acquire);
#ifdef _WIN32
  cache = nullptr;
#endif
  if (cache == nullptr || path.empty()) return fs::canonical(path, error);
  if (path.is_absolute()) return resolve(*cache, path, error);
  if (!cache->current_dir) return fs::canonical(path, error);
  // A relative path is also remembered as it is spelled: the working
  // directory does not change while the cache lives.
  if (auto known = remembered(*cache, path)) {
    error.clear();
    return std::move(*known);
  }
  fs::path resolved = resolve(*cache, *cache->current_dir / path, error);
  if (error) return {};
  return remember(*cache, path, std::move(resolved));
}

std::string canonical_string(const fs::path& path, std::error_code& error) {
  CanonicalCache* cache = active_cache.load(std::memory_order_acquire);
#ifdef _WIN32
  cache = nullptr;
#endif
  // The paths canonical() looks up under their own spelling first.
  if (cache != nullptr && !path.empty() && (path.is_absolute() || cache->current_dir)) {
    std::shared_lock lock(cache->mutex);
    if (auto found = cache->resolved.find(path.native()); found != cache->resolved.end()) {
      error.clear();
      return found->second;
    }
  }
  return support::canonical(path, error).native();
}

void remember_canonical(const fs::path& path, std::string canonical) {
  CanonicalCache* cache = active_cache.load(std::memory_order_acquire);
  if (cache == nullptr || path.empty()) return;
  if (!path.is_absolute() && !cache->current_dir) return;
  std::unique_lock lock(cache->mutex);
  cache->resolved.try_emplace(path.native(), std::move(canonical));
}

CanonicalCacheScope::CanonicalCacheScope() {
  auto* cache = new CanonicalCache;
  std::error_code error;
  fs::path current = fs::current_path(error);
  if (!error) cache->current_dir = std::move(current);
  delete active_cache.exchange(cache, std::memory_order_acq_rel);
}

CanonicalCacheScope::~CanonicalCacheScope() {
  support::release_at_exit(std::unique_ptr<CanonicalCache>(active_cache.exchange(nullptr, std::memory_order_acq_rel)));
}

}  // namespace brevant::support
