// What import resolution and the bindings walk find out about the checked
// files, kept for one fix run so that each fact is found once: the top-level
// names of a module (read and parsed once, not once per imported name), the
// package init file of a directory, the checked files by file name for the
// path-ending search, and the answers of import resolution. Without a cache every question goes to the file system
// again; with one the answers are the same as long as neither the files nor
// the checked-file set change while it lives. Safe to share between threads.
#pragma once
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/module_resolution.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "python/parser.h"
#include "support/name_order.h"
#include "support/path_order.h"

namespace brevant::model {

// A `from M import *` of a module: M as written and its level.
struct StarImportSource {
  std::string module;
  uint32_t level = 0;
};

// What the bindings walk reads of another module.
struct ModuleFacts {
  NameSet bound;   // the finished top-level names of its statements
  NameSet direct;  // the names it defines directly (see module_defines_name_directly)
  // Its star imports at top level and in the bodies of `if` and `try`, in order.
  std::vector<StarImportSource> star_imports;
  // The names it binds other than by a top-level `from . import name` of a
  // submodule under its own name: in a package's init file, what makes the
  // package's attribute something else than that submodule.
  NameSet bound_otherwise;
  // The names a module-level `__getattr__` compares its parameter with
  // (`if name == "codec":`, `name in ("a", "b")`): it serves those itself,
  // even where a submodule of the name exists and has not been imported.
  NameSet lazy_names;
};

// Reads and parses the module; none when either fails.
std::shared_ptr<const ModuleFacts> read_module_facts(const std::filesystem::path& module_file);
// The facts of a parsed module body.
ModuleFacts module_facts_of(python::List<python::Stmt> body);

// The finished names that a module's top-level statements bind.
NameSet top_level_bound_names(python::List<python::Stmt> body);
// Top-level definitions, plain-name targets of `=` and of annotated
// assignments with a value, and aliases of from-imports that name a module.
NameSet directly_defined_names(python::List<python::Stmt> body);

// A map that many threads read at once: split into shards by the key's hash,
// each with its own lock, so that readers do not queue behind one lock.
// Only looked up, never iterated; the first value stored for a key stays.
template <class Value>
class ShardedMap {
 public:
  template <class Compute>
  Value get_or_compute(std::string_view key, Compute&& compute) {
    Shard& shard = shards_[std::hash<std::string_view>{}(key) % kShards];
    {
      std::shared_lock lock(shard.mutex);
      if (auto found = shard.map.find(std::string(key)); found != shard.map.end()) return found->second;
    }
    Value value = compute();
    std::unique_lock lock(shard.mutex);
    return shard.map.emplace(std::string(key), std::move(value)).first->second;
  }
  void put(std::string_view key, Value value) {
    Shard& shard = shards_[std::hash<std::string_view>{}(key) % kShards];
    std::unique_lock lock(shard.mutex);
    shard.map.emplace(std::string(key), std::move(value));
  }

 private:
  static constexpr size_t kShards = 64;
  struct Shard {
    std::shared_mutex mutex;
    std::unordered_map<std::string, Value> map;
  };
  std::array<Shard, kShards> shards_;
};

// A module's text and its parse, which refers into the text.
struct ParsedSource {
  std::unique_ptr<std::string> text;
  python::ParsedModule module;
};

class ImportCache {
 public:
  std::shared_ptr<const ModuleFacts> module_facts(const std::filesystem::path& module_file);
  // While on, a module that module_facts reads and parses is kept, so that a
  // caller that will parse it anyway later (the fix index, which prepares
  // modules in turn) takes it instead of parsing it twice. Turning it off
  // drops what nobody took.
  void keep_parsed_modules(bool keep);
  // The kept parse of the module (read from this very path), once; none when
  // none is kept.
  std::optional<ParsedSource> take_parsed_module(const std::filesystem::path& module_file);
  // Records the facts of a module the caller has parsed anyway (from the
  // same text a read would give), so that nobody reads it again.
  void add_module_facts(const std::filesystem::path& module_file, python::List<python::Stmt> body);
  std::optional<std::filesystem::path> package_init_file(const std::filesystem::path& directory);

  // The members of `checked_files` whose last two components are `directory`
  // and `file_name`, in set order. Built once, for the first set asked about;
  // another set gets none, and the caller walks that set itself.
  const std::vector<const std::filesystem::path*>* files_ending(const support::PathSet& checked_files,
                                                                std::string_view directory, std::string_view file_name);

  // Whether the set holds the path, answered from a hashed copy of the set
  // when both are written plainly (no doubled separator, no inner "." and
  // no trailing separator: then equal components means equal text). Built
  // once, like files_ending; another set or an unplain path is looked up in
  // the set itself.
  bool checked_contains(const support::PathSet& checked_files, const std::filesystem::path& path);

  // The directories that hold a member of `checked_files` directly. Built
  // once, like files_ending; none for another set.
  const support::PathSet* checked_directories(const support::PathSet& checked_files);

  // A resolution depends on the PYTHONPATH value, the level, the name and
  // the importing file (and on the files, which do not change while the
  // cache lives): `resolve()`'s answer is remembered under them.
  template <class Resolve>
  ModuleResolution resolution(std::string_view key, Resolve&& resolve) {
    return resolutions_.get_or_compute(key, std::forward<Resolve>(resolve));
  }

 private:
  // Keyed by the path as written: a path spelled otherwise is only looked up again.
  ShardedMap<std::shared_ptr<const ModuleFacts>> facts_;
  std::atomic<bool> keep_parsed_{false};
  std::mutex parsed_mutex_;
  std::unordered_map<std::string, ParsedSource> parsed_;
  ShardedMap<std::optional<std::filesystem::path>> init_files_;
  ShardedMap<ModuleResolution> resolutions_;
  void index_files(const support::PathSet& checked_files);
  std::once_flag files_indexed_;
  const support::PathSet* indexed_set_ = nullptr;
  bool all_plain_ = false;
  std::unordered_set<std::string> plain_members_;
  support::PathSet directories_;
  std::map<std::string, std::vector<const std::filesystem::path*>, support::NameLess> files_by_tail_;
};

}  // namespace brevant::model
