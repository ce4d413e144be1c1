// The import resolver and its path helpers. Paths follow the resolver's own
// model rather than std::filesystem's in two places: a root and the empty path
// have no parent (std::filesystem answers "/" and "" and would loop), and the
// extension of a module candidate replaces an existing one.
#include "model/module_resolution.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "model/import_cache.h"
#include "model/stdlib_modules.h"
#include "support/canonical.h"
#include "support/json_io.h"

namespace brevant::model {

namespace fs = std::filesystem;

namespace {

ModuleResolution resolve_uncached(std::string_view dotted, uint32_t level, const fs::path& importing_file,
                                  const support::PathSet& checked_files, ImportCache* cache);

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
#ifndef _WIN32
  std::string_view text = stem.native();
  if (!text.empty() && text.back() != '/' && !text.ends_with("/.") && !text.ends_with("/..") && text != "." &&
      text != ".." && text.find("//") == std::string_view::npos && text.find("/./") == std::string_view::npos) {
    fs::path out = stem;
    out.replace_extension("py");
    return out;
  }
#endif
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
std::optional<fs::path> pythonpath_candidate(const fs::path& stem, const support::PathSet& checked_files,
                                             ImportCache* cache) {
  auto contains = [&](const fs::path& path) {
    return cache ? cache->checked_contains(checked_files, path) : checked_files.contains(path);
  };
  for (fs::path candidate : {stem / "__init__.py", with_py_extension(stem)}) {
    if (contains(candidate)) return candidate;
    fs::path canonical = canonical_path(candidate);
    if (contains(canonical)) return canonical;
  }
  return std::nullopt;
}

bool same_file(const fs::path& a, const fs::path& b) { return support::compare_paths(a, b) == 0; }

// Strategy A: the entries of PYTHONPATH. Two entries that find different
// files cancel each other out.
std::optional<fs::path> resolve_on_pythonpath(const std::vector<std::string>& parts,
                                              const support::PathSet& checked_files, ImportCache* cache) {
  const char* value = std::getenv("PYTHONPATH");
  if (value == nullptr) return std::nullopt;
  std::optional<fs::path> found;
  for (const std::string& entry : split_search_path_variable(value)) {
    std::optional<fs::path> match = pythonpath_candidate(join_parts(fs::path(entry), parts), checked_files, cache);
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
// package, up to and including the one without a parent. `own_directory`
// tells whether the match kept is the importing file's own directory's.
AncestorOutcome resolve_in_ancestors(const std::vector<std::string>& parts, const fs::path& importing_file,
                                     const support::PathSet& checked_files, ImportCache* cache,
                                     std::optional<fs::path>& found, bool& own_directory) {
  std::optional<fs::path> directory = parent_directory(importing_file);
  bool first = true;
  for (; directory; first = false) {
    if (!(cache ? cache->package_init_file(*directory) : package_init_file(*directory))) {
      if (std::optional<fs::path> match = module_file_candidates(join_parts(*directory, parts), checked_files, cache)) {
        if (!found) {
          found = std::move(match);
          own_directory = first;
        } else if (!same_file(*found, *match)) {
          return AncestorOutcome::Conflict;
        }
      }
    }
    directory = parent_directory(*directory);
  }
  return found ? AncestorOutcome::Found : AncestorOutcome::NotFound;
}

// Whether the path's `component_strings` end with `suffix`. The fallback of
// the resolver asks this of every checked file for many imports, so POSIX
// paths are compared in place: a raw component equals a text exactly when
// its lossy form would, unless the text itself holds a replacement
// character (then the component texts are built).
bool ends_with_components(const fs::path& path, std::span<const std::string> suffix) {
#ifndef _WIN32
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  bool plain = std::none_of(suffix.begin(), suffix.end(),
                            [&](const std::string& text) { return text.find(kReplacement) != std::string::npos; });
  if (plain) {
    std::string_view native = path.native();
    size_t end = native.size();
    for (size_t k = suffix.size(); k-- > 0;) {
      // The previous component that counts, or none.
      std::optional<std::string_view> component;
      while (!component) {
        while (end > 0 && native[end - 1] == '/') --end;
        if (end == 0) break;
        size_t start = native.rfind('/', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view piece = native.substr(start, end - start);
        end = start;
        if (piece != "." || start == 0) component = piece;
      }
      if (!component) {
        // Only the root can be left.
        if (native.starts_with('/') && end == 0 && suffix[k] == "/" && k == 0) return true;
        return false;
      }
      if (*component != suffix[k]) return false;
    }
    return true;
  }
#endif
  std::vector<std::string> components = component_strings(path);
  if (components.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), components.end() - static_cast<std::ptrdiff_t>(suffix.size()));
}

// Strategy C: the one checked file whose path ends in the parts (as a
// package, then as a module). With a cache only the files whose last two
// components fit are looked at, in set order, which gives the same answer.
std::optional<fs::path> resolve_by_suffix(const std::vector<std::string>& parts, const support::PathSet& checked_files,
                                          ImportCache* cache) {
  for (bool package : {true, false}) {
    std::vector<std::string> suffix = parts;
    if (package) {
      suffix.emplace_back("__init__.py");
    } else {
      suffix.back() += ".py";
    }
    // The suffix has two entries at least: the last two parts, or a part and "__init__.py".
    const std::vector<const fs::path*>* named =
        cache ? cache->files_ending(checked_files, suffix[suffix.size() - 2], suffix.back()) : nullptr;
    if (named != nullptr) {
      const fs::path* first = nullptr;
      bool unique = true;
      for (const fs::path* file : *named) {
        if (!ends_with_components(*file, suffix)) continue;
        if (first != nullptr) {
          unique = false;
          break;
        }
        first = file;
      }
      if (first != nullptr && unique) return *first;
      continue;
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
  fs::path canonical = support::canonical(path, error);
  if (error) return path;
  return canonical;
}

std::optional<fs::path> parent_directory(const fs::path& path) {
#ifndef _WIN32
  // A path without doubled separators, inner "." or a trailing separator:
  // std::filesystem's parent is the same, except that a root has none here.
  std::string_view text = path.native();
  if (!text.empty() && text.back() != '/' && !text.ends_with("/.") && text.find("//") == std::string_view::npos &&
      text.find("/./") == std::string_view::npos) {
    return path.parent_path();
  }
#endif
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

std::optional<fs::path> module_file_candidates(const fs::path& stem, const support::PathSet& checked_files,
                                               ImportCache* cache) {
  auto contains = [&](const fs::path& path) {
    return cache ? cache->checked_contains(checked_files, path) : checked_files.contains(path);
  };
  fs::path package = stem / "__init__.py";
  if (contains(package)) return package;
  fs::path module = with_py_extension(stem);
  if (contains(module)) return module;
  return std::nullopt;
}

std::optional<fs::path> find_file_by_suffix(CheckedFileCursor& cursor, std::span<const std::string> suffix) {
  while (cursor.next_ != cursor.end_) {
    const fs::path& file = *cursor.next_++;
    if (ends_with_components(file, suffix)) return file;
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_module_file(std::string_view dotted, uint32_t level, const fs::path& importing_file,
                                            const support::PathSet& checked_files, ImportCache* cache) {
  return resolve_module_import(dotted, level, importing_file, checked_files, cache).file;
}

ModuleResolution resolve_module_import(std::string_view dotted, uint32_t level, const fs::path& importing_file,
                                       const support::PathSet& checked_files, ImportCache* cache) {
  if (cache != nullptr) {
    // The importing file matters only through its directory (the start of
    // relative imports and of the ancestor search), so the modules of one
    // directory share their answers.
    const char* pythonpath = level == 0 ? std::getenv("PYTHONPATH") : nullptr;
    std::optional<fs::path> directory = parent_directory(importing_file);
    std::string key =
        fmt::format("{}\n{}\n{}{}\n{}{}", level, dotted, pythonpath ? "=" : "", pythonpath ? pythonpath : "",
                    directory ? "/" : "", directory ? directory->native() : "");
    return cache->resolution(key,
                             [&] { return resolve_uncached(dotted, level, importing_file, checked_files, cache); });
  }
  return resolve_uncached(dotted, level, importing_file, checked_files, nullptr);
}

namespace {

// Whether a checked file lies directly in a directory above `directory`.
// Where none does, `directory` is the top of the checked tree, from which
// its programs are run or which is itself on Python's path.
bool checked_file_above(const fs::path& directory, const support::PathSet& checked_files, ImportCache* cache) {
  support::PathSet above;
  for (auto up = parent_directory(directory); up; up = parent_directory(*up)) above.insert(*up);
  if (const support::PathSet* directories = cache ? cache->checked_directories(checked_files) : nullptr) {
    return std::any_of(above.begin(), above.end(), [&](const fs::path& up) { return directories->contains(up); });
  }
  return std::any_of(checked_files.begin(), checked_files.end(), [&](const fs::path& file) {
    std::optional<fs::path> holder = parent_directory(file);
    return holder && above.contains(*holder);
  });
}

enum class Strategy { Sure, OwnDirectory, PathEnding };

// Whether Python surely imports the file a strategy found for the name,
// rather than a module of its own of the same top-level name.
bool surely_imported(std::string_view top, Strategy strategy, const fs::path& importing_file,
                     const support::PathSet& checked_files, ImportCache* cache) {
  if (may_be_builtin_module(top)) return false;
  if (!is_stdlib_module_name(top)) return true;
  switch (strategy) {
    case Strategy::Sure: return true;
    case Strategy::OwnDirectory: {
      std::optional<fs::path> directory = parent_directory(importing_file);
      return directory && !checked_file_above(*directory, checked_files, cache);
    }
    case Strategy::PathEnding: return false;
  }
  return false;
}

ModuleResolution resolve_uncached(std::string_view dotted, uint32_t level, const fs::path& importing_file,
                                  const support::PathSet& checked_files, ImportCache* cache) {
  std::vector<std::string> parts = split_nonempty(dotted, '.');
  if (level >= 1) {
    std::optional<fs::path> directory = parent_directory(importing_file);
    for (uint32_t step = 1; directory && step < level; ++step) directory = parent_directory(*directory);
    if (!directory) return {};
    return {module_file_candidates(join_parts(*directory, parts), checked_files, cache)};
  }
  if (parts.empty()) return {};

  auto found = [&](std::optional<fs::path> file, Strategy strategy) {
    const bool certain = !file || surely_imported(parts.front(), strategy, importing_file, checked_files, cache);
    return ModuleResolution{std::move(file), certain};
  };
  std::optional<fs::path> on_path = resolve_on_pythonpath(parts, checked_files, cache);
  std::optional<fs::path> in_ancestor;
  bool own_directory = false;
  if (resolve_in_ancestors(parts, importing_file, checked_files, cache, in_ancestor, own_directory) ==
      AncestorOutcome::Conflict) {
    return {};
  }
  if (on_path && in_ancestor) {
    if (same_file(*on_path, *in_ancestor)) return found(std::move(on_path), Strategy::Sure);
    return {};
  }
  if (on_path) return found(std::move(on_path), Strategy::Sure);
  if (in_ancestor) return found(std::move(in_ancestor), own_directory ? Strategy::OwnDirectory : Strategy::Sure);
  if (parts.size() < 2) return {};
  return found(resolve_by_suffix(parts, checked_files, cache), Strategy::PathEnding);
}

}  // namespace

}  // namespace brevant::model
