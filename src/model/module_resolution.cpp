// The import resolver and its path helpers. Paths follow the resolver's own
// model rather than std::filesystem's in two places: a root and the empty path
// have no parent (std::filesystem answers "/" and "" and would loop), and the
// extension of a module candidate replaces an existing one.
#include "model/module_resolution.h"

#include <cstdlib>
#include <system_error>

#include "support/json_io.h"

namespace brevant::model {

namespace fs = std::filesystem;

namespace {

bool is_existing_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The components that count: repeated separators, a trailing separator and
// "." after the first component give nothing, a leading "." counts.
std::vector<fs::path> significant_components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path) {
    if (part.empty()) continue;
    if (part == "." && !out.empty()) continue;
    out.push_back(part);
  }
  return out;
}

bool is_root_component(const fs::path& part) { return part.has_root_directory() || part.has_root_name(); }

// The stem with its extension set to "py": a path whose last component is a
// name; a root, "." or ".." stays as it is (no such file is ever checked).
fs::path with_py_extension(const fs::path& stem) {
  std::vector<fs::path> parts = significant_components(stem);
  if (parts.empty() || is_root_component(parts.back()) || parts.back() == "." || parts.back() == "..") return stem;
  fs::path out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) out /= parts[i];
  fs::path last = parts.back();
  last.replace_extension("py");
  return out / last;
}

fs::path join_parts(fs::path stem, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) stem /= part;
  return stem;
}

// The first candidate of `stem` in the set, directly or through its canonical form.
std::optional<fs::path> pythonpath_candidate(const fs::path& stem, const support::PathSet& checked_files) {
  for (fs::path candidate : {stem / "__init__.py", with_py_extension(stem)}) {
    if (checked_files.contains(candidate)) return candidate;
    fs::path canonical = canonical_path(candidate);
    if (checked_files.contains(canonical)) return canonical;
  }
  return std::nullopt;
}

bool same_file(const fs::path& a, const fs::path& b) { return support::compare_paths(a, b) == 0; }

// Strategy A: the entries of PYTHONPATH. Two entries that find different
// files cancel each other out.
std::optional<fs::path> resolve_on_pythonpath(const std::vector<std::string>& parts,
                                              const support::PathSet& checked_files) {
  const char* value = std::getenv("PYTHONPATH");
  if (value == nullptr) return std::nullopt;
  std::optional<fs::path> found;
  for (const std::string& entry : split_search_path_variable(value)) {
    std::optional<fs::path> match = pythonpath_candidate(join_parts(fs::path(entry), parts), checked_files);
    if (!match) continue;
    if (!found) {
      found = std::move(match);
    } else if (!same_file(*found, *match)) {
      return std::nullopt;
    }
  }
  return found;
}

enum class AncestorOutcome { NotFound, Found, Conflict };

// Strategy B: every ancestor directory of the importing file that is not a
// package, up to and including the one without a parent.
AncestorOutcome resolve_in_ancestors(const std::vector<std::string>& parts, const fs::path& importing_file,
                                     const support::PathSet& checked_files, std::optional<fs::path>& found) {
  std::optional<fs::path> directory = parent_directory(importing_file);
  while (directory) {
    if (!package_init_file(*directory)) {
      if (std::optional<fs::path> match = module_file_candidates(join_parts(*directory, parts), checked_files)) {
        if (!found) {
          found = std::move(match);
        } else if (!same_file(*found, *match)) {
          return AncestorOutcome::Conflict;
        }
      }
    }
    directory = parent_directory(*directory);
  }
  return found ? AncestorOutcome::Found : AncestorOutcome::NotFound;
}

// Strategy C: the one checked file whose path ends in the parts (as a
// package, then as a module).
std::optional<fs::path> resolve_by_suffix(const std::vector<std::string>& parts,
                                          const support::PathSet& checked_files) {
  for (bool package : {true, false}) {
    std::vector<std::string> suffix = parts;
    if (package) {
      suffix.emplace_back("__init__.py");
    } else {
      suffix.back() += ".py";
    }
    CheckedFileCursor cursor(checked_files);
    std::optional<fs::path> first = find_file_by_suffix(cursor, suffix);
    if (first && !find_file_by_suffix(cursor, suffix)) return first;
  }
  return std::nullopt;
}

}  // namespace

fs::path canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return path;
  return canonical;
}

std::optional<fs::path> parent_directory(const fs::path& path) {
  std::vector<fs::path> parts = significant_components(path);
  if (parts.empty() || is_root_component(parts.back())) return std::nullopt;
  fs::path parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
  return parent;
}

std::optional<fs::path> package_init_file(const fs::path& directory) {
  fs::path py = directory / "__init__.py";
  if (is_existing_file(py)) return py;
  fs::path pyi = directory / "__init__.pyi";
  if (is_existing_file(pyi)) return pyi;
  return std::nullopt;
}

std::vector<std::string> split_nonempty(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> split_search_path_variable(std::string_view value) {
#ifdef _WIN32
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
#else
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t end = value.find(':', start);
    if (end == std::string_view::npos) {
      out.emplace_back(value.substr(start));
      return out;
    }
    out.emplace_back(value.substr(start, end - start));
    start = end + 1;
  }
#endif
}

std::vector<std::string> component_strings(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : significant_components(path)) {
    if (part.has_root_directory() && !part.has_root_name()) {
#ifdef _WIN32
      out.emplace_back("\\");
#else
      out.emplace_back("/");
#endif
    } else {
      out.push_back(support::utf8_lossy(part.string()));
    }
  }
  return out;
}

std::optional<fs::path> module_file_candidates(const fs::path& stem, const support::PathSet& checked_files) {
  fs::path package = stem / "__init__.py";
  if (checked_files.contains(package)) return package;
  fs::path module = with_py_extension(stem);
  if (checked_files.contains(module)) return module;
  return std::nullopt;
}

std::optional<fs::path> find_file_by_suffix(CheckedFileCursor& cursor, std::span<const std::string> suffix) {
  while (cursor.next_ != cursor.end_) {
    const fs::path& file = *cursor.next_++;
    std::vector<std::string> components = component_strings(file);
    if (components.size() < suffix.size()) continue;
    if (std::equal(suffix.begin(), suffix.end(), components.end() - static_cast<std::ptrdiff_t>(suffix.size()))) {
      return file;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_module_file(std::string_view dotted, uint32_t level, const fs::path& importing_file,
                                            const support::PathSet& checked_files) {
  std::vector<std::string> parts = split_nonempty(dotted, '.');
  if (level >= 1) {
    std::optional<fs::path> directory = parent_directory(importing_file);
    for (uint32_t step = 1; directory && step < level; ++step) directory = parent_directory(*directory);
    if (!directory) return std::nullopt;
    return module_file_candidates(join_parts(*directory, parts), checked_files);
  }
  if (parts.empty()) return std::nullopt;

  std::optional<fs::path> on_path = resolve_on_pythonpath(parts, checked_files);
  std::optional<fs::path> in_ancestor;
  if (resolve_in_ancestors(parts, importing_file, checked_files, in_ancestor) == AncestorOutcome::Conflict) {
    return std::nullopt;
  }
  if (on_path && in_ancestor) {
    if (same_file(*on_path, *in_ancestor)) return on_path;
    return std::nullopt;
  }
  if (on_path) return on_path;
  if (in_ancestor) return in_ancestor;
  if (parts.size() >= 2) return resolve_by_suffix(parts, checked_files);
  return std::nullopt;
}

}  // namespace brevant::model
