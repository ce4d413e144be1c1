#include "support/allocator_tuning.h"

#include <unistd.h>

#include <cstdlib>  // defines __GLIBC__ on glibc
#include <string>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevant::support {

namespace {

constexpr const char* kTunables = "GLIBC_TUNABLES";
// Set only in the environment of the restarted program: "-" when the caller
// had no GLIBC_TUNABLES, else "=" and the caller's value.
constexpr const char* kCallerTunables = "BREVANT_CALLER_GLIBC_TUNABLES";
constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432";

bool restarted = false;

void put_back(const std::string& caller) {
  if (caller.starts_with('=')) {
    ::setenv(kTunables, caller.c_str() + 1, 1);
  } else {
    ::unsetenv(kTunables);
  }
}

}  // namespace

void finish_restart() {
  const char* caller = std::getenv(kCallerTunables);
  if (caller == nullptr) return;
  restarted = true;
  const std::string value(caller);
  ::unsetenv(kCallerTunables);
  put_back(value);
}

void restart_with_huge_pages(char** argv) {
#if defined(__GLIBC__)
  if (restarted) return;
  const char* current = std::getenv(kTunables);
  if (current != nullptr && std::string_view(current).find("glibc.malloc.hugetlb") != std::string_view::npos) return;
  const std::string caller = current == nullptr ? std::string("-") : "=" + std::string(current);
  // The caller's own tunables come after these, and so win where both set one.
  std::string tunables(kHugePages);
  if (current != nullptr && *current != '\0') tunables += ":" + std::string(current);
  // Started by its own file's name, the program keeps its name in the
  // process list ("/proc/self/exe" would show as "exe").
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = '\0';
  ::setenv(kCallerTunables, caller.c_str(), 1);
  ::setenv(kTunables, tunables.c_str(), 1);
  ::execv(self, argv);
  // Not started again: the run goes on here, in the caller's environment.
  ::unsetenv(kCallerTunables);
  put_back(caller);
#else
  (void)argv;
#endif
}

void tune_allocator_for_workers() {
#if defined(__GLIBC__)
  // Buffers up to 4 MiB come from the arenas; an arena keeps up to 8 MiB of
  // free space at its top before trimming it.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace brevant::support
