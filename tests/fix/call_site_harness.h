// Running the call-site pass on small fixture trees: the check supplies the
// fix targets, they are registered in an index as the fix run does, every
// file goes through fix_file, and the edits and deletions are applied.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "detect/check_file.h"
#include "fix/fix_file.h"
#include "fix/index_access.h"
#include "support/path_order.h"

namespace brevant::fix::testing {

struct Outcome {
  std::map<std::string, std::string> files;  // relative path -> text after the fix
  std::vector<std::string> warnings;         // "path:line:col callee: reason"
  std::vector<Edit> edits;                   // of every file, in file order
};

class FixtureTree {
 public:
  explicit FixtureTree(std::map<std::string, std::string> files) : files_(std::move(files)) {
    root_ = std::filesystem::temp_directory_path() /
            fmt::format("brevant-calls-{}-{}", ::getpid(), counter()++);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
    for (const auto& [relative, text] : files_) {
      const auto path = root_ / relative;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
    }
  }
  ~FixtureTree() { std::filesystem::remove_all(root_); }

  const std::filesystem::path& root() const { return root_; }

  // Registers every fix target of the check and runs the pass on each file.
  Outcome fix() {
    model::DefinitionIndex index;
    support::PathMap<std::filesystem::path> canonical_paths;
    support::PathSet canonical_files;
    std::vector<std::pair<std::string, report::Diagnostic>> diagnostics;
    for (const auto& [relative, text] : files_) {
      const auto path = root_ / relative;
      canonical_paths.emplace(path, path);
      canonical_files.insert(path);
      auto result = detect::check_file(path, text, settings::Enforcement::All, root_, environment::ReexportInfo(),
                                       settings::FieldBaseClasses{{"pydantic.BaseModel"}, {"BaseModel"}}, {}, true);
      for (auto& d : result.diagnostics) diagnostics.emplace_back(relative, d);
      for (auto& target : result.fix_targets) register_target(index, path, std::move(target));
      for (auto& generated : result.generated_init_classes) {
        index.generated_init_classes.insert(model::DefinitionRef{generated.path, generated.qualname});
      }
      for (const auto& [key, members] : extra_members_) {
        if (key.path == relative) index.class_members[model::DefinitionRef{path, key.qualname}];
      }
    }
    for (const auto& [sub, bases] : extra_bases_) {
      auto& list = index.class_bases[model::DefinitionRef{root_ / sub.path, sub.qualname}];
      for (const auto& base : bases) list.push_back(model::DefinitionRef{root_ / base.path, base.qualname});
    }
    const FixContext context{canonical_paths, index, canonical_files};
    Outcome out;
    std::map<std::string, std::vector<Edit>> edits;
    std::set<model::DefaultKey> vetoed;
    for (const auto& [relative, text] : files_) {
      FileFix fix = fix_file(root_ / relative, context);
      for (const Edit& e : fix.edits) out.edits.push_back(e);
      edits[relative] = fix.edits;
      for (const auto& s : fix.skipped) {
        out.warnings.push_back(fmt::format("{}:{}:{} {}: {}", relative, s.line, s.column, s.callee, s.reason));
      }
      vetoed.insert(fix.vetoed.begin(), fix.vetoed.end());
    }
    for (const auto& [relative, d] : diagnostics) {
      if (!d.fix) continue;
      if (vetoed.contains(model::DefaultKey{root_ / relative, d.fix->start, d.fix->end})) continue;
      edits[relative].push_back(Edit{"", d.fix->start, d.fix->end, d.fix->start, {}});
    }
    for (const auto& [relative, text] : files_) {
      std::vector<Edit> list = edits[relative];
      std::stable_sort(list.begin(), list.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
      std::string result = text;
      for (const Edit& e : list) result.replace(e.start, e.end - e.start, e.text);
      out.files[relative] = result;
    }
    return out;
  }

  // Classes the index should know (normally found by indexing the modules).
  void add_class(const std::string& relative, const std::string& qualname, std::vector<std::pair<std::string, std::string>> bases = {}) {
    extra_members_[Key{relative, qualname}];
    auto& list = extra_bases_[Key{relative, qualname}];
    for (auto& [path, name] : bases) list.push_back(Key{path, name});
  }

 private:
  struct Key {
    std::string path;
    std::string qualname;
    auto operator<=>(const Key&) const = default;
  };

  static int& counter() {
    static int value = 0;
    return value;
  }

  static void register_target(model::DefinitionIndex& index, const std::filesystem::path& module, model::FixTarget target) {
    const std::string& name = target.qualname;
    const std::string simple = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    index.fixed_names.insert(simple);
    for (const auto& removed : target.removed_defaults) {
      index.default_keys[simple].insert(model::DefaultKey{target.file, removed.range.start, removed.range.end});
    }
    model::TargetSlots* slots = nullptr;
    if (const auto* method = std::get_if<model::MethodTarget>(&target.kind)) {
      slots = &index.class_members[model::DefinitionRef{module, method->class_qualname}];
    } else {
      slots = &index.fix_targets[module];
    }
    auto it = slots->find(name);
    if (it != slots->end()) {
      it->second.reset();
      return;
    }
    const std::string key = name;
    slots->emplace(key, std::move(target));
  }

  std::filesystem::path root_;
  std::map<std::string, std::string> files_;
  std::map<Key, int> extra_members_;
  std::map<Key, std::vector<Key>> extra_bases_;
};

// Runs main.py of a tree with the system's Python and returns what it printed.
inline std::string run_python(const std::filesystem::path& root) {
  const std::string command = fmt::format("cd '{}' && /usr/bin/python3 -B main.py 2>&1", root.string());
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace brevant::fix::testing
