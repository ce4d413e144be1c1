// Which checked file an import statement names: the resolver over the
// `PYTHONPATH` directories, the non-package ancestors of the importing file
// and, as a last resort, a unique path ending among the checked files; plus
// the path helpers it stands on (package init files, parents, components,
// the program's one canonicalisation). Nothing is cached: every call reads
// the environment and probes the file system afresh.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/path_order.h"

namespace brevant::model {

class ImportCache;

// The program's one canonical form of a path: made absolute and resolved by
// the file system (links, "." and ".."); the path itself, unchanged, when the
// file system cannot canonicalise it (a missing file, a permission error).
std::filesystem::path canonical_path(const std::filesystem::path& path);

// The directory that holds `path`, or none for a root ("/") and for the empty
// path. A single relative component ("mod.py") has the empty path as its
// parent, whose own parent is none, so walking upwards always ends.
// Repeated separators, inner "." components and a trailing separator are
// ignored.
std::optional<std::filesystem::path> parent_directory(const std::filesystem::path& path);

// `__init__.py` in the directory when it is an existing regular file (links
// followed), else `__init__.pyi` when that is one, else none.
std::optional<std::filesystem::path> package_init_file(const std::filesystem::path& directory);

// The non-empty pieces of `text` between separators, in order: doubled,
// leading and trailing separators give no piece; "" gives none.
std::vector<std::string> split_nonempty(std::string_view text, char separator = '.');

// The entries of a search-path variable such as PYTHONPATH by the host's
// path-list rules, empty entries kept ("" gives one empty entry). Linux: ":"
// separates. Windows: ";" separates outside double quotes; quotes are dropped.
std::vector<std::string> split_search_path_variable(std::string_view value);

// One text per path component: the root as the host writes it ("/"), "." for
// a leading current-directory component, ".." and names as written; invalid
// UTF-8 replaced. Repeated separators and inner "." components give nothing.
std::vector<std::string> component_strings(const std::filesystem::path& path);

// The first of stem/__init__.py and stem with its extension set to "py" (an
// extension already on the last component replaced) that is a member of the
// set, by exact component-wise lookup; none when neither is. The cache, when
// given, answers the lookups.
std::optional<std::filesystem::path> module_file_candidates(const std::filesystem::path& stem,
                                                            const support::PathSet& checked_files,
                                                            ImportCache* cache = nullptr);

// A resumable walk over the checked-file set in set order; the set must
// outlive it.
class CheckedFileCursor {
 public:
  explicit CheckedFileCursor(const support::PathSet& files) : next_(files.begin()), end_(files.end()) {}

 private:
  friend std::optional<std::filesystem::path> find_file_by_suffix(CheckedFileCursor&, std::span<const std::string>);
  support::PathSet::const_iterator next_;
  support::PathSet::const_iterator end_;
};

// The next file of the walk whose `component_strings` end with `suffix`
// (compared text by text, exactly; an empty suffix matches the next file), or
// none when the walk is exhausted. The cursor stays after the file returned.
std::optional<std::filesystem::path> find_file_by_suffix(CheckedFileCursor& cursor,
                                                         std::span<const std::string> suffix);

// An import's checked file, and whether Python surely loads that file. It may
// not when the module's top-level name belongs to the standard library and
// the interpreter may have it built in, or when the file was found only in
// the importing file's own directory (on Python's path only when it holds the
// script being run, unless no checked file lies above it) or by its path
// ending alone: then Python may load the standard library's module instead.
struct ModuleResolution {
  std::optional<std::filesystem::path> file;
  bool certain = true;
};

// The checked file that `import dotted` (level 0) or `from <level dots>dotted
// import ...` in `importing_file` names, or none. Only members of the set
// are ever answered (stub files never). Reads PYTHONPATH on every call.
// Safe to call from several threads at once while nobody changes the
// environment. The cache, when given, remembers package init files and the
// path-ending search (import_cache.h).
std::optional<std::filesystem::path> resolve_module_file(std::string_view dotted, uint32_t level,
                                                         const std::filesystem::path& importing_file,
                                                         const support::PathSet& checked_files,
                                                         ImportCache* cache = nullptr);

// The same resolution, with its certainty.
ModuleResolution resolve_module_import(std::string_view dotted, uint32_t level,
                                       const std::filesystem::path& importing_file,
                                       const support::PathSet& checked_files, ImportCache* cache = nullptr);

}  // namespace brevant::model
