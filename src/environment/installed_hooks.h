// Learns which methods of installed packages' classes the packages call themselves.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "environment/search_paths.h"
#include "records/hook_map.h"
#include "support/result.h"
#include "ty_resolver/ty_client.h"

namespace brevant::environment {

// The map holds the methods a checked file names (defines or mentions) only: no other name is
// ever looked up in it.
Result<model::HookMap> collect_installed_hooks(const std::vector<std::filesystem::path>& files,
                                               const std::filesystem::path& project_root);

// How long each phase of one collection took (for the benchmark).
struct HookPhaseTimes {
  std::chrono::nanoseconds probe{}, index{}, self_calls{}, conversation{}, flatten{};
  std::chrono::nanoseconds server_start{};  // from the start's launch to an initialised server
  std::chrono::nanoseconds server_wait{};   // of which the collection still waited, after the scan
  std::chrono::nanoseconds queries_wall{};  // from the first query sent to the last answer
  size_t modules = 0;
  size_t calls = 0;
  size_t named_calls = 0;          // of which a checked file names the method
  size_t known_receivers = 0;      // of those, filed without a query
  size_t unreachable = 0;          // of those, whose filing no checked class reads
  size_t queries = 0;              // definition queries answered
  std::vector<std::string> asked;  // each query's "path:line: module.method", in order
};

// What the collection depends on besides its arguments: the Python environment and how the
// type-checker client is started. The defaults are the real run's.
struct HookCollectionContext {
  PythonEnvironment python = process_python_environment();
  // Given the project root, the search paths and the interpreter the probe found by its path.
  std::function<Result<ty::TyClient>(const std::filesystem::path& project_root,
                                     const std::vector<std::filesystem::path>& search_paths,
                                     const std::optional<std::filesystem::path>& python)>
      start_client =
          [](const std::filesystem::path& root, const std::vector<std::filesystem::path>& paths,
             const std::optional<std::filesystem::path>& python) { return ty::TyClient::start(root, paths, python); };
  HookPhaseTimes* times = nullptr;  // filled when set
  // Off, every call the class order would settle is asked instead: the benchmark's check that
  // both give the same map.
  bool settle_statically = true;
  // Off, the calls whose filing no checked class reads (see reachable_classes.h) are asked
  // too, and the whole map is what the answers make it; the benchmark's check turns it off.
  bool skip_unreachable = true;
};

Result<model::HookMap> collect_installed_hooks(const std::vector<std::filesystem::path>& files,
                                               const std::filesystem::path& project_root,
                                               const HookCollectionContext& context);

// Why an override of a standard-library class keeps its defaults when the run found no
// standard library to read (the entry under SymbolRef{kNoStandardLibrary, kEveryMethod}).
inline constexpr char kNoStandardLibraryReason[] =
    "the standard library was not found, so the calls it makes cannot be seen";

// The key under which module files and the type checker's answers are matched: canonical
// (unchanged when that fails) and lower-cased.
std::filesystem::path path_key(const std::filesystem::path& path);

}  // namespace brevant::environment
