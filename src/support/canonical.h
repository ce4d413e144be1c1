// std::filesystem::canonical with each directory resolved once per run. A run
// asks for the canonical form of every checked file several times (the file
// list, the settings, the privacy test, the fixer's index), and resolving a
// path costs one readlink per component; while a CanonicalCacheScope is alive,
// every answer is remembered, so a file whose directory is known costs one
// lstat, once.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

namespace brevant::support {

// What std::filesystem::canonical(path, error) answers: the absolute path with
// every link, "." and ".." resolved; empty with `error` set when a component
// is missing or cannot be read.
std::filesystem::path canonical(const std::filesystem::path& path, std::error_code& error);

// canonical(path, error), spelled as a string: an answer the cache holds
// already is copied out without being taken apart into components.
std::string canonical_string(const std::filesystem::path& path, std::error_code& error);

// Tells the cache what `path` resolves to, for a caller that knows without
// asking (a walk that came down through real directories). Nothing happens
// without a scope.
void remember_canonical(const std::filesystem::path& path, std::string canonical);

// Remembers resolved paths and the current directory until it ends. The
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
