// Stand-in declarations of the model's bindings and definition index, used
// until the model's own headers are merged. Only index_access.h includes it.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "model/definition_ref.h"
#include "model/fix_target.h"
#include "python/ast.h"
#include "support/path_order.h"

namespace brevant::model {

// Holds the data the call pass reads when it ties a call to a definition. A name maps to a
// binding, which leads to a module, to a member of one, or nowhere further. The index then maps
// modules and classes to slots by name, and a slot may lead to a fix target. The maps that take a
// path and a name as key share one ordering.
struct ModuleBinding {
  std::filesystem::path path;
};
struct MemberBinding {
  std::filesystem::path path;
  std::string name;
};
// Carries no path, so a name bound this way cannot be followed to a file; an untied call through
// it falls back to a veto by name.
struct LocalBinding {};
using Binding = std::variant<ModuleBinding, MemberBinding, LocalBinding>;
using Bindings = std::map<std::string, Binding, std::less<>>;

struct BindingKeyLess {
  bool operator()(const std::pair<std::filesystem::path, std::string>& a,
                  const std::pair<std::filesystem::path, std::string>& b) const {
    // Names are compared only when the paths tie, so entries of one path stay adjacent.
    if (auto c = support::compare_paths(a.first, b.first); c != 0) return c < 0;
    return a.second < b.second;
  }
};

using TargetSlots = std::map<std::string, std::optional<FixTarget>, std::less<>>;

struct DefinitionIndex {
  support::PathMap<TargetSlots> fix_targets;
  // An empty slot differs from a missing key: the member is bound there, which ends a lookup along
  // the class order without a target.
  std::map<DefinitionRef, TargetSlots> class_members;
  std::map<std::pair<std::filesystem::path, std::string>, Binding, BindingKeyLess> bindings;
  std::map<DefinitionRef, std::vector<DefinitionRef>> class_bases;
  std::set<DefinitionRef> unreliable_classes;
  std::set<std::string, std::less<>> fixed_names;
  // Definitions sharing a name share one set, so a veto by name covers them all.
  std::map<std::string, std::set<DefaultKey>, std::less<>> default_keys;
  std::map<std::pair<std::filesystem::path, std::string>, std::set<DefinitionRef>, BindingKeyLess> assignment_aliases;
  std::set<DefinitionRef> generated_init_classes;
  std::map<DefinitionRef, std::set<DefinitionRef>> metaclasses;
};

void collect_bindings(python::List<python::Stmt> statements, const std::filesystem::path& importing_file,
                      const support::PathSet& checked_files, Bindings& bindings);
std::optional<std::filesystem::path> resolve_module_file(std::string_view module, uint32_t level,
                                                         const std::filesystem::path& importing_file,
                                                         const support::PathSet& checked_files);

}  // namespace brevant::model
