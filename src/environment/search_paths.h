// The module roots of the Python environment: PYTHONPATH entries, then the site-packages
// directories that the interpreter reports when asked for its sys.path.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::environment {

using SearchPaths = std::vector<std::filesystem::path>;

// What the search paths are learnt from; the process environment in a real run.
struct PythonEnvironment {
  std::optional<std::string> pythonpath;   // PYTHONPATH, none when unset
  std::optional<std::string> virtual_env;  // VIRTUAL_ENV, none when unset
  std::chrono::milliseconds probe_timeout{30'000};
};

// Reads PYTHONPATH and VIRTUAL_ENV from the process environment.
PythonEnvironment process_python_environment();

// The program and arguments of the probe, for one candidate interpreter.
inline constexpr std::string_view kProbeScript = "import json,sys; print(json.dumps([p for p in sys.path if p]))";

// The interpreters to probe, in order: only the virtual environment's one when it is set.
std::vector<std::filesystem::path> interpreter_candidates(const std::optional<std::string>& virtual_env);

// The probe's standard output when it is exactly one JSON array of strings (blanks around
// it allowed); none otherwise.
std::optional<std::vector<std::string>> parse_probe_output(std::string_view output);

// Runs one candidate with the probe script; none when it cannot start, fails, exceeds the
// time-out or prints anything but the array.
std::optional<std::vector<std::string>> probe_interpreter(const std::filesystem::path& program,
                                                          std::chrono::milliseconds timeout);

// Appends the entries that have a "site-packages" or "dist-packages" component.
void keep_site_packages(std::vector<std::filesystem::path>& destination, std::vector<std::filesystem::path> entries);

// Existing directories only, in canonical form (unchanged when that fails), each once.
std::vector<std::filesystem::path> existing_search_dirs(std::vector<std::filesystem::path> paths,
                                                        std::set<std::filesystem::path>& seen);

// PYTHONPATH entries, then the first successful interpreter's site directories, filtered.
SearchPaths python_search_paths(const PythonEnvironment& environment);

// The module roots and, from the same probe, the interpreter's own standard library: the
// first entry of its path that is not a site directory and holds `os.py` (none when the
// probe failed or found none).
struct ModuleRoots {
  SearchPaths site;
  std::optional<std::filesystem::path> stdlib;
  // The interpreter that answered, as an absolute path, when it was named by one (the
  // virtual environment's); none for a name looked up on PATH or when no probe succeeded.
  std::optional<std::filesystem::path> interpreter;
};
ModuleRoots python_module_roots(const PythonEnvironment& environment);

// The standard-library directory among an interpreter's path entries.
std::optional<std::filesystem::path> stdlib_directory(const std::vector<std::filesystem::path>& entries);

}  // namespace brevant::environment
