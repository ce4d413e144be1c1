// Inheritance and aliases of the hook map.
#include "environment/hook_flatten.h"

#include <deque>
#include <utility>
#include <vector>

#include "model/hook_table.h"
#include "support/worker_pool.h"

namespace brevant::environment {

std::optional<model::SymbolRef> follow_import_chain(model::SymbolRef symbol, const ClassTable& table) {
  std::set<model::SymbolRef> visited;
  while (true) {
    if (!visited.insert(symbol).second) return std::nullopt;
    auto module = table.find(symbol.module);
    if (module == table.end()) return std::nullopt;
    if (module->second.classes.contains(symbol.name)) return symbol;
    auto bound = module->second.bindings.find(symbol.name);
    if (bound == module->second.bindings.end() || !bound->second.is_symbol()) return std::nullopt;
    symbol = model::SymbolRef{bound->second.module, *bound->second.name};
  }
}

namespace {

// Calls visit(base) for each base of the class `symbol` in the table, in
// order, each followed through its import chain to the class it names.
template <class Visit>
void for_each_base(const model::SymbolRef& symbol, const ClassTable& table, Visit&& visit) {
  auto module = table.find(symbol.module);
  if (module == table.end()) return;
  auto cls = module->second.classes.find(symbol.name);
  if (cls == module->second.classes.end()) return;
  for (const model::SymbolRef& base : cls->second) visit(follow_import_chain(base, table).value_or(base));
}

}  // namespace

model::MethodHooks inherited_hooks(const model::SymbolRef& symbol, const ClassTable& table, const model::HookMap& own,
                                   std::set<model::SymbolRef>& path) {
  if (!path.insert(symbol).second) return {};
  model::MethodHooks result;
  if (auto it = own.find(symbol); it != own.end()) result = it->second;
  for_each_base(symbol, table, [&](const model::SymbolRef& target) {
    model::merge_hook_methods(result, inherited_hooks(target, table, own, path));
  });
  path.erase(symbol);
  return result;
}

namespace {

// inherited_hooks with a memo: a result that never met the current chain (no cycle cut
// inside it) does not depend on the chain, so it is computed once per class. Large
// packages have thousands of classes sharing deep bases.
struct InheritedMemo {
  const ClassTable& table;
  const model::HookMap& own;
  std::map<model::SymbolRef, model::MethodHooks> done;
  std::deque<model::MethodHooks> cut_results;  // results that depend on the chain, kept for the caller
  std::set<model::SymbolRef> path;
  const model::MethodHooks empty;

  // The class's hooks; `cut` is set when a cycle was cut somewhere below it.
  const model::MethodHooks& compute(const model::SymbolRef& symbol, bool& cut) {
    if (auto it = done.find(symbol); it != done.end()) return it->second;
    if (!path.insert(symbol).second) {
      cut = true;
      return empty;
    }
    bool own_cut = false;
    model::MethodHooks result;
    if (auto it = own.find(symbol); it != own.end()) result = it->second;
    for_each_base(symbol, table,
                  [&](const model::SymbolRef& target) { model::merge_hook_methods(result, compute(target, own_cut)); });
    path.erase(symbol);
    if (own_cut) {
      cut = true;
      return cut_results.emplace_back(std::move(result));
    }
    return done.emplace(symbol, std::move(result)).first->second;
  }
};

}  // namespace

model::HookMap flatten_hooks(const ClassTable& table, const model::HookMap& own) {
  model::HookMap out;
  if (own.empty()) return out;  // nothing to inherit or copy
  InheritedMemo memo{table, own, {}, {}, {}, {}};
  for (const auto& [module, classes] : table) {
    for (const auto& [name, bases] : classes.classes) {
      model::SymbolRef symbol{module, name};
      bool cut = false;
      const model::MethodHooks& hooks = memo.compute(symbol, cut);
      if (!hooks.empty()) out.emplace(std::move(symbol), hooks);
    }
  }
  // Aliases: a large package re-exports thousands of classes, so the copies are made on the
  // worker pool from the finished class entries and inserted afterwards in table order.
  std::vector<std::pair<model::SymbolRef, const model::MethodHooks*>> aliases;
  for (const auto& [module, classes] : table) {
    for (const auto& [local, target] : classes.bindings) {
      model::SymbolRef alias{module, local};
      auto resolved = follow_import_chain(alias, table);
      if (!resolved || *resolved == alias) continue;
      auto entry = out.find(*resolved);
      if (entry == out.end()) continue;
      aliases.emplace_back(std::move(alias), &entry->second);
    }
  }
  auto copies = support::parallel_map(
      aliases, [](const std::pair<model::SymbolRef, const model::MethodHooks*>& alias) { return *alias.second; });
  for (size_t i = 0; i < aliases.size(); ++i) out.insert_or_assign(std::move(aliases[i].first), std::move(copies[i]));
  return out;
}

}  // namespace brevant::environment
