// What import resolution and the bindings walk find out about the checked
// files, kept for one fix run so that each fact is found once: the top-level
// names of a module (read and parsed once, not once per imported name), the
// package init file of a directory, the checked files by file name for the
// path-ending search, and the answers of import resolution. Without a cache every question goes to the file system
// again; with one the answers are the same as long as neither the files nor
// the checked-file set change while it lives. Safe to share between threads.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/name_sets.h"
#include "python/ast.h"
#include "support/path_order.h"

namespace brevant::model {

// What the bindings walk reads of another module.
struct ModuleFacts {
  NameSet bound;   // the finished top-level names of its statements
  NameSet direct;  // the names it defines directly (see module_defines_name_directly)
};

// Reads and parses the module; none when either fails.
std::shared_ptr<const ModuleFacts> read_module_facts(const std::filesystem::path& module_file);

// The finished names that a module's top-level statements bind.
NameSet top_level_bound_names(python::List<python::Stmt> body);
// Top-level definitions, plain-name targets of `=` and of annotated
// assignments with a value, and aliases of from-imports that name a module.
NameSet directly_defined_names(python::List<python::Stmt> body);

class ImportCache {
 public:
  std::shared_ptr<const ModuleFacts> module_facts(const std::filesystem::path& module_file);
  // Records the facts of a module the caller has parsed anyway (from the
  // same text a read would give), so that nobody reads it again.
  void add_module_facts(const std::filesystem::path& module_file, python::List<python::Stmt> body);
  std::optional<std::filesystem::path> package_init_file(const std::filesystem::path& directory);

  // The members of `checked_files` whose last component is `file_name`, in
  // set order. Built once, for the first set asked about; another set gets
  // none, and the caller walks that set itself.
  const std::vector<const std::filesystem::path*>* files_named(const support::PathSet& checked_files,
                                                               std::string_view file_name);

  // A resolution depends on the PYTHONPATH value, the level, the name and
  // the importing file's directory (and on the files, which do not change
  // while the cache lives): `resolve()`'s answer is remembered under them.
  template <class Resolve>
  std::optional<std::filesystem::path> resolution(const std::string& key, Resolve&& resolve) {
    {
      std::lock_guard lock(mutex_);
      if (auto found = resolutions_.find(key); found != resolutions_.end()) return found->second;
    }
    std::optional<std::filesystem::path> answer = resolve();
    std::lock_guard lock(mutex_);
    return resolutions_.emplace(key, std::move(answer)).first->second;
  }

 private:
  std::mutex mutex_;
  // Keyed by the path as written: a path spelled otherwise is only looked up again.
  std::map<std::string, std::shared_ptr<const ModuleFacts>, std::less<>> facts_;
  std::map<std::string, std::optional<std::filesystem::path>, std::less<>> init_files_;
  std::map<std::string, std::optional<std::filesystem::path>, std::less<>> resolutions_;
  const support::PathSet* indexed_set_ = nullptr;
  std::map<std::string, std::vector<const std::filesystem::path*>, std::less<>> files_by_name_;
};

}  // namespace brevant::model
