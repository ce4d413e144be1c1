// std::filesystem::canonical with each directory resolved once per run. A run
// asks for the canonical form of every checked file several times (the file
// list, the settings, the privacy test, the fixer's index), and resolving a
// path costs one readlink per component; while a CanonicalCacheScope is alive,
// a file's directory is resolved once and the file itself costs one lstat.
#pragma once
#include <filesystem>
#include <system_error>

namespace brevant::support {

// What std::filesystem::canonical(path, error) answers: the absolute path with
// every link, "." and ".." resolved; empty with `error` set when a component
// is missing or cannot be read.
std::filesystem::path canonical(const std::filesystem::path& path, std::error_code& error);

// Remembers resolved directories and the current directory until it ends. The
// program does not change its working directory or the links it resolves while
// one is alive. Scopes do not nest.
class CanonicalCacheScope {
 public:
  CanonicalCacheScope();
  ~CanonicalCacheScope();
  CanonicalCacheScope(const CanonicalCacheScope&) = delete;
  CanonicalCacheScope& operator=(const CanonicalCacheScope&) = delete;
};

}  // namespace brevant::support
