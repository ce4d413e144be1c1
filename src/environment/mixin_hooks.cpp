#include "environment/mixin_hooks.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "environment/checked_modules.h"
#include "environment/hook_flatten.h"
#include "model/hook_table.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

// A checked class's ancestry, split by where each class comes from.
struct Ancestry {
  std::set<model::SymbolRef> checked;  // the class itself excluded
  std::set<model::SymbolRef> library;  // classes of other modules, and bases that cannot be followed
};

bool is_checked_class(const ClassTable& table, const model::SymbolRef& symbol) {
  auto module = table.find(symbol.module);
  return module != table.end() && module->second.checked && module->second.classes.contains(symbol.name);
}

class AncestryMemo {
 public:
  explicit AncestryMemo(const ClassTable& table) : table_(table) {}

  // The ancestry of a checked class; a cycle is cut where it closes.
  const Ancestry& of(const model::SymbolRef& symbol) {
    if (auto done = done_.find(symbol); done != done_.end()) return done->second;
    static const Ancestry kEmpty;
    if (!path_.insert(symbol).second) return kEmpty;
    Ancestry result;
    const ModuleClasses& module = table_.at(symbol.module);
    for (const model::SymbolRef& base : module.classes.at(symbol.name)) {
      std::optional<model::SymbolRef> target = follow_import_chain(base, table_);
      const model::SymbolRef& named = target ? *target : base;
      if (!target || !is_checked_class(table_, named)) {
        result.library.insert(named);
        continue;
      }
      if (named == symbol) continue;
      result.checked.insert(named);
      const Ancestry& inherited = of(named);
      result.checked.insert(inherited.checked.begin(), inherited.checked.end());
      result.library.insert(inherited.library.begin(), inherited.library.end());
    }
    result.checked.erase(symbol);
    path_.erase(symbol);
    return done_.emplace(symbol, std::move(result)).first->second;
  }

 private:
  const ClassTable& table_;
  std::map<model::SymbolRef, Ancestry> done_;
  std::set<model::SymbolRef> path_;
};

}  // namespace

model::SymbolRef checked_class_key(const fs::path& file, std::string_view class_name) {
  return model::SymbolRef{std::string(model::kCheckedClassPrefix) + file.native(), std::string(class_name)};
}

void add_mixin_hooks(model::HookMap& hooks, const ClassTable& table, const std::vector<fs::path>& files,
                     const fs::path& project_root) {
  // The names a checked file has in the table, the first file of a name keeping it.
  std::map<std::string, const fs::path*> file_of;
  for (const fs::path& file : files) {
    for (std::string& name : checked_module_names(file, project_root)) file_of.emplace(std::move(name), &file);
  }

  AncestryMemo memo(table);
  // Per mixin, the library classes whose calls reach it, each once.
  std::map<model::SymbolRef, std::set<model::SymbolRef>> reached;
  for (const auto& [module, classes] : table) {
    if (!classes.checked) continue;
    for (const auto& [name, bases] : classes.classes) {
      const Ancestry& ancestry = memo.of(model::SymbolRef{module, name});
      if (ancestry.checked.empty() || ancestry.library.empty()) continue;
      for (const model::SymbolRef& mixin : ancestry.checked) {
        const Ancestry& own = memo.of(mixin);
        for (const model::SymbolRef& library : ancestry.library) {
          if (!own.library.contains(library)) reached[mixin].insert(library);
        }
      }
    }
  }

  std::map<model::SymbolRef, model::MethodHooks> added;
  for (const auto& [mixin, libraries] : reached) {
    auto file = file_of.find(mixin.module);
    if (file == file_of.end()) continue;
    model::MethodHooks& entry = added[checked_class_key(*file->second, mixin.name)];
    for (const model::SymbolRef& library : libraries) {
      model::merge_hook_methods(entry, model::known_hook_methods(hooks, library.module, library.name));
    }
  }
  for (auto& [key, entry] : added) {
    if (!entry.empty()) model::merge_hook_methods(hooks[key], entry);
  }
}

}  // namespace brevant::environment
