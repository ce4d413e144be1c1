// Combining the built-in hook table with the hook methods learnt from
// installed packages.
#include "model/hook_table.h"

#include <algorithm>

#include "model/stdlib_modules.h"

namespace brevant::model {

static_assert(std::size(kHookTable) == 83);
static_assert(std::ranges::is_sorted(kHookTable, [](const HookRow& a, const HookRow& b) {
  return a.module != b.module ? a.module < b.module : a.class_name < b.class_name;
}));

MethodHooks known_hook_methods(const HookMap& hooks, std::string_view module, std::string_view class_name) {
  MethodHooks result;
  if (const HookRow* row = find_hook_row(module, class_name)) {
    for (std::string_view method : row->methods) {
      result.insert_or_assign(std::string(method), HookMethod{.calls = {}, .builtin = true});
    }
  }
  auto found = hooks.find(SymbolRef{std::string(module), std::string(class_name)});
  // A module that supplies its names at run time has an entry for the names it does not define.
  if (found == hooks.end()) found = hooks.find(SymbolRef{std::string(module), kEveryMethod});
  // Without the standard library read, its classes' calls are unknown; the built-in
  // classes are the builtins module's and the table's rows above stay the floor.
  if (found == hooks.end()) {
    const std::string_view top = module.substr(0, module.find('.'));
    if (top != "builtins" && is_stdlib_module_name(top))
      found = hooks.find(SymbolRef{kNoStandardLibrary, kEveryMethod});
  }
  if (found != hooks.end()) merge_hook_methods(result, found->second);
  return result;
}

void merge_hook_methods(MethodHooks& into, const MethodHooks& from) {
  if (&into == &from) {
    // Appending a vector to itself from its own range is undefined; merge a copy.
    const MethodHooks copy = from;
    merge_hook_methods(into, copy);
    return;
  }
  for (const auto& [name, method] : from) {
    HookMethod& entry = into[name];
    entry.builtin = entry.builtin || method.builtin;
    if (entry.kept.empty()) entry.kept = method.kept;
    entry.calls.insert(entry.calls.end(), method.calls.begin(), method.calls.end());
  }
}

}  // namespace brevant::model
