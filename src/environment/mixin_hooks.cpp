#include "environment/mixin_hooks.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "environment/checked_modules.h"
#include "environment/hook_flatten.h"
#include "model/hook_table.h"
#include "support/worker_pool.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

bool is_checked_class(const ClassTable& table, const model::SymbolRef& symbol) {
  auto module = table.find(symbol.module);
  return module != table.end() && module->second.checked && module->second.classes.contains(symbol.name);
}

// A base of a checked class, followed through imports: the class it names, by its id, and
// whether that is a checked class.
struct FollowedBase {
  uint32_t named = 0;
  bool checked = false;
};

// The checked classes and the classes their bases name, each by an id: the checked classes
// first, in the table's order, then the others as first met. The bases are those of the
// checked classes.
struct FollowedClasses {
  std::vector<model::SymbolRef> symbols;
  std::vector<std::vector<FollowedBase>> bases;
  size_t checked = 0;
};

// Each base is followed on the worker pool, through the table that no one writes meanwhile.
FollowedClasses followed_classes(const ClassTable& table) {
  FollowedClasses out;
  std::vector<const std::vector<model::SymbolRef>*> written;
  for (const auto& [module, entry] : table) {
    if (!entry.checked) continue;
    for (const auto& [name, bases] : entry.classes) {
      out.symbols.push_back(model::SymbolRef{module, name});
      written.push_back(&bases);
    }
  }
  out.checked = out.symbols.size();
  std::vector<std::vector<std::pair<model::SymbolRef, bool>>> followed =
      support::parallel_map(written, [&](const std::vector<model::SymbolRef>* bases) {
        std::vector<std::pair<model::SymbolRef, bool>> resolved;
        resolved.reserve(bases->size());
        for (const model::SymbolRef& base : *bases) {
          std::optional<model::SymbolRef> target = follow_import_chain(base, table);
          if (!target) {
            resolved.emplace_back(base, false);
          } else {
            const bool checked = is_checked_class(table, *target);
            resolved.emplace_back(std::move(*target), checked);
          }
        }
        return resolved;
      });
  std::map<model::SymbolRef, uint32_t> ids;
  for (size_t i = 0; i < out.symbols.size(); ++i) ids.emplace_hint(ids.end(), out.symbols[i], i);
  out.bases.resize(out.checked);
  for (size_t i = 0; i < out.checked; ++i) {
    for (auto& [symbol, checked] : followed[i]) {
      auto [it, added] = ids.try_emplace(symbol, static_cast<uint32_t>(out.symbols.size()));
      if (added) out.symbols.push_back(std::move(symbol));
      out.bases[i].push_back(FollowedBase{it->second, checked});
    }
  }
  return out;
}

// A checked class's ancestry, split by where each class comes from: ids, sorted.
struct Ancestry {
  std::vector<uint32_t> checked;  // the class itself excluded
  std::vector<uint32_t> library;  // classes of other modules, and bases that cannot be followed
};

void add_sorted(std::vector<uint32_t>& into, const std::vector<uint32_t>& from) {
  if (from.empty()) return;
  std::vector<uint32_t> merged;
  merged.reserve(into.size() + from.size());
  std::set_union(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(merged));
  into = std::move(merged);
}

void add_sorted(std::vector<uint32_t>& into, uint32_t id) {
  auto at = std::lower_bound(into.begin(), into.end(), id);
  if (at == into.end() || *at != id) into.insert(at, id);
}

bool holds(const std::vector<uint32_t>& sorted, uint32_t id) {
  return std::binary_search(sorted.begin(), sorted.end(), id);
}

class AncestryMemo {
 public:
  explicit AncestryMemo(const FollowedClasses& classes)
      : classes_(classes), done_(classes.checked), on_path_(classes.checked, false) {}

  // The ancestry of a checked class; a cycle is cut where it closes.
  const Ancestry& of(uint32_t id) {
    if (done_[id]) return *done_[id];
    static const Ancestry kEmpty;
    if (on_path_[id]) return kEmpty;
    on_path_[id] = true;
    Ancestry result;
    for (const FollowedBase& base : classes_.bases[id]) {
      if (!base.checked) {
        add_sorted(result.library, base.named);
        continue;
      }
      if (base.named == id) continue;
      add_sorted(result.checked, base.named);
      const Ancestry& inherited = of(base.named);
      add_sorted(result.checked, inherited.checked);
      add_sorted(result.library, inherited.library);
    }
    if (auto self = std::lower_bound(result.checked.begin(), result.checked.end(), id);
        self != result.checked.end() && *self == id)
      result.checked.erase(self);
    on_path_[id] = false;
    done_[id] = std::move(result);
    return *done_[id];
  }

 private:
  const FollowedClasses& classes_;
  std::vector<std::optional<Ancestry>> done_;
  std::vector<bool> on_path_;
};

}  // namespace

model::SymbolRef checked_class_key(const fs::path& file, std::string_view class_name) {
  return model::SymbolRef{std::string(model::kCheckedClassPrefix) + file.native(), std::string(class_name)};
}

void add_mixin_hooks(model::HookMap& hooks, const ClassTable& table, const std::vector<fs::path>& files,
                     const CheckedFileNames& names) {
  // The names a checked file has in the table, the first file of a name keeping it.
  std::map<std::string, const fs::path*> file_of;
  for (size_t i = 0; i < files.size(); ++i) {
    for (const std::string& name : names[i]) file_of.emplace(name, &files[i]);
  }

  const FollowedClasses classes = followed_classes(table);
  AncestryMemo memo(classes);
  // Per mixin, the library classes whose calls reach it, each once.
  std::map<model::SymbolRef, std::set<model::SymbolRef>> reached;
  for (uint32_t id = 0; id < classes.checked; ++id) {
    const Ancestry& ancestry = memo.of(id);
    if (ancestry.checked.empty() || ancestry.library.empty()) continue;
    for (uint32_t mixin : ancestry.checked) {
      const Ancestry& own = memo.of(mixin);
      for (uint32_t library : ancestry.library) {
        if (!holds(own.library, library)) reached[classes.symbols[mixin]].insert(classes.symbols[library]);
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
