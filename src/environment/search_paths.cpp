// Learning the environment's module roots. Everything here is best effort: a failing
// interpreter or a missing directory only narrows the result.
#include "environment/search_paths.h"

#include <cstdlib>
#include <system_error>

#include "model/module_resolution.h"
#include "support/json_io.h"
#include "support/process.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

// The text is copied at once, since the pointer from getenv can be invalidated by later changes to
// the environment. A variable that is set but empty gives an empty string, not none.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

PythonEnvironment process_python_environment() {
  return PythonEnvironment{.pythonpath = env_value("PYTHONPATH"), .virtual_env = env_value("VIRTUAL_ENV")};
}

// A set virtual environment shuts out the fallbacks: if its interpreter fails the probe, no system
// Python is tried in its place.
std::vector<fs::path> interpreter_candidates(const std::optional<std::string>& virtual_env) {
  if (virtual_env) {
#ifdef _WIN32
    return {fs::path(*virtual_env) / "Scripts" / "python.exe"};
#else
    return {fs::path(*virtual_env) / "bin" / "python"};
#endif
  }
  // Bare names have no parent path, which is how python_module_roots knows to leave `interpreter`
  // unset for them.
  return {"python3", "python"};
}

std::optional<std::vector<std::string>> parse_probe_output(std::string_view output) {
  auto value = support::read_json(output);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<std::string> entries;
  entries.reserve(value->size());
  for (const auto& element : *value) {
    // One element of another type rejects the whole array, so the caller moves on to the next
    // candidate instead of using a partial path.
    if (!element.is_string()) return std::nullopt;
    entries.push_back(element.get<std::string>());
  }
  return entries;
}

std::optional<std::vector<std::string>> probe_interpreter(const fs::path& program, std::chrono::milliseconds timeout) {
  // Standard input is null so that the child cannot wait for typing, and standard error has its
  // own pipe so that warnings stay out of the JSON that is parsed.
  support::ProcessSpec spec{.program = program,
                            .args = {"-c", std::string(kProbeScript)},
                            .cwd = std::nullopt,
                            .in = support::Stream::Null,
                            .out = support::Stream::Pipe,
                            .err = support::Stream::Pipe};
  auto run = support::run_capture(spec, timeout);
  if (!run || !run->status.success()) return std::nullopt;
  return parse_probe_output(run->out);
}

// Whole components are compared: `/v/lib/site-packages/x` is kept, `/v/my-site-packages` is not.
void keep_site_packages(std::vector<fs::path>& destination, std::vector<fs::path> entries) {
  for (fs::path& entry : entries) {
    bool site = false;
    for (const fs::path& part : entry) {
      if (part == "site-packages" || part == "dist-packages") {
        site = true;
        break;
      }
    }
    if (site) destination.push_back(std::move(entry));
  }
}

std::vector<fs::path> existing_search_dirs(std::vector<fs::path> paths, std::set<fs::path>& seen) {
  std::vector<fs::path> out;
  for (fs::path& path : paths) {
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing; it counts as no directory.
    if (path.empty() || !fs::is_directory(path, error)) continue;
    fs::path canonical = fs::canonical(path, error);
    if (error) canonical = std::move(path);
    // The first spelling to reach a directory fixes its place in the result. `seen` belongs to the
    // caller, so reusing it drops repeats across calls too.
    if (seen.insert(canonical).second) out.push_back(std::move(canonical));
  }
  return out;
}

SearchPaths python_search_paths(const PythonEnvironment& environment) { return python_module_roots(environment).site; }

std::optional<fs::path> stdlib_directory(const std::vector<fs::path>& entries) {
  for (const fs::path& entry : entries) {
    std::vector<fs::path> site;
    // Runs the shared component test on a copy of this one entry; a non-empty `site` means a site
    // directory.
    keep_site_packages(site, {entry});
    std::error_code error;
    if (!site.empty() || entry.empty() || !fs::is_regular_file(entry / "os.py", error)) continue;
    fs::path canonical = fs::canonical(entry, error);
    return error ? entry : canonical;
  }
  return std::nullopt;
}

ModuleRoots python_module_roots(const PythonEnvironment& environment) {
  ModuleRoots out;
  std::vector<fs::path> combined;
  if (environment.pythonpath) {
    for (const std::string& entry : model::split_search_path_variable(*environment.pythonpath))
      combined.emplace_back(entry);
  }
  for (const fs::path& candidate : interpreter_candidates(environment.virtual_env)) {
    auto entries = probe_interpreter(candidate, environment.probe_timeout);
    if (!entries) continue;
    std::vector<fs::path> paths(entries->begin(), entries->end());
    // Must come before keep_site_packages below, which takes `paths` by move.
    out.stdlib = stdlib_directory(paths);
    if (candidate.has_parent_path()) {
      std::error_code error;
      fs::path absolute = fs::absolute(candidate, error);
      if (!error) out.interpreter = std::move(absolute);
    }
    keep_site_packages(combined, std::move(paths));
    // The first interpreter that answers settles the search, even if it reported no site
    // directory.
    break;
  }
  std::set<fs::path> seen;
  // Filtering comes last so that a directory named by both PYTHONPATH and the interpreter keeps
  // its earlier, PYTHONPATH place.
  out.site = existing_search_dirs(std::move(combined), seen);
  return out;
}

}  // namespace brevant::environment
