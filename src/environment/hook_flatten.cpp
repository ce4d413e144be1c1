// Inheritance and aliases of the hook map, what makes a class's calls invisible (a base that
// cannot be followed, dispatch by computed names), and the uses library code makes of a
// name on objects other than its own instances.
#include "environment/hook_flatten.h"

#include <array>
#include <deque>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/hook_table.h"
#include "model/stdlib_modules.h"
#include "support/worker_pool.h"

namespace brevant::environment {

namespace {

// Where following a name stopped.
enum class ChainEnd : uint8_t { Class, Cycle, NoModule, NoName };

struct Chased {
  model::SymbolRef last;  // the class found, or the name that could not be followed
  ChainEnd end = ChainEnd::NoName;
};

Chased chase(model::SymbolRef symbol, const ClassTable& table, std::set<model::SymbolRef>& visited) {
  while (true) {
    if (!visited.insert(symbol).second) return {std::move(symbol), ChainEnd::Cycle};
    auto module = table.find(symbol.module);
    if (module == table.end()) return {std::move(symbol), ChainEnd::NoModule};
    if (module->second.classes.contains(symbol.name)) return {std::move(symbol), ChainEnd::Class};
    auto bound = module->second.bindings.find(symbol.name);
    if (bound != module->second.bindings.end()) {
      if (!bound->second.is_symbol()) return {std::move(symbol), ChainEnd::NoName};
      symbol = model::SymbolRef{bound->second.module, *bound->second.name};
      continue;
    }
    // A star import binds what the named module binds; the last one wins.
    if (!module->second.assigned.contains(symbol.name)) {
      const std::vector<std::string>& stars = module->second.star_modules;
      for (auto star = stars.rbegin(); star != stars.rend(); ++star) {
        Chased found = chase(model::SymbolRef{*star, symbol.name}, table, visited);
        if (found.end == ChainEnd::Class) return found;
      }
    }
    return {std::move(symbol), ChainEnd::NoName};
  }
}

bool is_builtin_class(std::string_view name) {
  static constexpr std::array<std::string_view, 30> kNames = {"BaseException",
                                                              "BaseExceptionGroup",
                                                              "ExceptionGroup",
                                                              "GeneratorExit",
                                                              "KeyboardInterrupt",
                                                              "StopAsyncIteration",
                                                              "StopIteration",
                                                              "SystemExit",
                                                              "bool",
                                                              "bytearray",
                                                              "bytes",
                                                              "classmethod",
                                                              "complex",
                                                              "dict",
                                                              "enumerate",
                                                              "filter",
                                                              "float",
                                                              "frozenset",
                                                              "int",
                                                              "list",
                                                              "map",
                                                              "memoryview",
                                                              "object",
                                                              "property",
                                                              "range",
                                                              "set",
                                                              "slice",
                                                              "staticmethod",
                                                              "str",
                                                              "tuple"};
  if (name == "type" || name == "super" || name == "zip" || name == "reversed") return true;
  if (name.ends_with("Error") || name.ends_with("Exception") || name.ends_with("Warning")) return true;
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Why the calls that reach a base cannot be seen, or none when the base is a class of the
// Python builtins or a standard-library module without Python source (the built-in table
// covers those).
std::optional<std::string> unfollowed_reason(const model::SymbolRef& written, const Chased& chased,
                                             const ClassTable& table) {
  const model::SymbolRef& last = chased.last;
  switch (chased.end) {
    case ChainEnd::Class:
    case ChainEnd::Cycle: return std::nullopt;
    case ChainEnd::NoModule: {
      const std::string top = last.module.substr(0, last.module.find('.'));
      if (model::is_stdlib_module_name(top) || model::may_be_builtin_module(top)) return std::nullopt;
      return fmt::format("its base `{}` comes from `{}`, which has no Python source here", written.name, last.module);
    }
    case ChainEnd::NoName: {
      const ModuleClasses& module = table.at(last.module);
      if (module.dynamic) {
        return fmt::format("its base `{}` comes from `{}`, which supplies its names at run time", written.name,
                           last.module);
      }
      if (!module.assigned.contains(last.name) && !module.bindings.contains(last.name) && is_builtin_class(last.name)) {
        return std::nullopt;
      }
      return fmt::format("its base `{}` of `{}` could not be followed to a class statement", written.name,
                         written.module);
    }
  }
  return std::nullopt;
}

// Calls visit(base) for each base of the class `symbol` in the table, in order, each
// followed through its import chain to the class it names (the base as written when the
// chain ends elsewhere), with the reason the base cannot be followed when there is one.
template <class Visit>
void for_each_base(const model::SymbolRef& symbol, const ClassTable& table, Visit&& visit) {
  auto module = table.find(symbol.module);
  if (module == table.end()) return;
  auto cls = module->second.classes.find(symbol.name);
  if (cls == module->second.classes.end()) return;
  for (const model::SymbolRef& base : cls->second) {
    std::set<model::SymbolRef> visited;
    Chased chased = chase(base, table, visited);
    std::optional<std::string> reason;
    if (!module->second.stdlib && !module->second.checked) reason = unfollowed_reason(base, chased, table);
    visit(chased.end == ChainEnd::Class ? chased.last : base, chased.last, reason);
  }
}

void keep_every_method(model::MethodHooks& hooks, const std::string& reason) {
  model::HookMethod& every = hooks[model::kEveryMethod];
  if (every.kept.empty()) every.kept = reason;
}

}  // namespace

std::optional<model::SymbolRef> follow_import_chain(model::SymbolRef symbol, const ClassTable& table) {
  std::set<model::SymbolRef> visited;
  Chased chased = chase(std::move(symbol), table, visited);
  if (chased.end != ChainEnd::Class) return std::nullopt;
  return chased.last;
}

model::MethodHooks inherited_hooks(const model::SymbolRef& symbol, const ClassTable& table, const model::HookMap& own,
                                   std::set<model::SymbolRef>& path) {
  if (!path.insert(symbol).second) return {};
  model::MethodHooks result;
  if (auto it = own.find(symbol); it != own.end()) result = it->second;
  for_each_base(symbol, table,
                [&](const model::SymbolRef& target, const model::SymbolRef&, const std::optional<std::string>&) {
                  model::merge_hook_methods(result, inherited_hooks(target, table, own, path));
                });
  path.erase(symbol);
  return result;
}

namespace {

// What a class and its bases hold: the merged hooks.
struct ClassHooks {
  model::MethodHooks hooks;
};

// The hooks of every class, with a memo: a result that never met the current chain (no
// cycle cut inside it) does not depend on the chain, so it is computed once per class.
// Large packages have thousands of classes sharing deep bases.
struct InheritedMemo {
  const ClassTable& table;
  const model::HookMap& own;
  std::map<model::SymbolRef, ClassHooks> done;
  std::deque<ClassHooks> cut_results;  // results that depend on the chain, kept for the caller
  std::set<model::SymbolRef> path;
  const ClassHooks empty;

  // The standard-library table's row of a base: its floor whatever the index holds.
  static void add_table_row(ClassHooks& result, const model::SymbolRef& base) {
    if (model::find_hook_row(base.module, base.name) != nullptr) {
      model::merge_hook_methods(result.hooks, model::known_hook_methods({}, base.module, base.name));
    }
  }

  void add_own_facts(const model::SymbolRef& symbol, ClassHooks& result) {
    auto module = table.find(symbol.module);
    if (module == table.end()) return;
    auto facts = module->second.facts.find(symbol.name);
    if (facts == module->second.facts.end()) return;
    if (module->second.checked) return;
    if (!facts->second.unnamed_base.empty() && !module->second.stdlib) {
      keep_every_method(result.hooks, fmt::format("its base `{}` of `{}.{}` could not be followed",
                                                  facts->second.unnamed_base, symbol.module, symbol.name));
    }
    for (const std::string& prefix : facts->second.dispatch_prefixes) {
      const std::string reason =
          prefix.empty()
              ? fmt::format("`{}.{}` calls its own methods by computed names (getattr)", symbol.module, symbol.name)
              : fmt::format("`{}.{}` calls its own methods named `{}...` by computed names (getattr)", symbol.module,
                            symbol.name, prefix);
      if (prefix.empty()) {
        keep_every_method(result.hooks, reason);
      } else {
        model::HookMethod& entry = result.hooks[model::kDispatchPrefix + prefix];
        if (entry.kept.empty()) entry.kept = reason;
      }
    }
  }

  // The class's hooks; `cut` is set when a cycle was cut somewhere below it.
  const ClassHooks& compute(const model::SymbolRef& symbol, bool& cut) {
    if (auto it = done.find(symbol); it != done.end()) return it->second;
    if (!path.insert(symbol).second) {
      cut = true;
      return empty;
    }
    bool own_cut = false;
    ClassHooks result;
    if (auto it = own.find(symbol); it != own.end()) result.hooks = it->second;
    add_own_facts(symbol, result);
    for_each_base(
        symbol, table,
        [&](const model::SymbolRef& target, const model::SymbolRef& last, const std::optional<std::string>& reason) {
          const ClassHooks& base = compute(target, own_cut);
          model::merge_hook_methods(result.hooks, base.hooks);
          add_table_row(result, last);
          if (reason) keep_every_method(result.hooks, *reason);
        });
    path.erase(symbol);
    if (own_cut) {
      cut = true;
      return cut_results.emplace_back(std::move(result));
    }
    return done.emplace(symbol, std::move(result)).first->second;
  }
};

// The modules whose names a module's star imports bind, transitively, itself excluded.
std::set<std::string> star_closure(const std::string& module, const ClassTable& table) {
  std::set<std::string> out;
  std::vector<std::string> pending{module};
  while (!pending.empty()) {
    std::string next = std::move(pending.back());
    pending.pop_back();
    auto entry = table.find(next);
    if (entry == table.end()) continue;
    for (const std::string& star : entry->second.star_modules) {
      if (star != module && out.insert(star).second) pending.push_back(star);
    }
  }
  return out;
}

}  // namespace

namespace {

// Whether a receiver name is bound to a module or a class, which never holds the program's
// objects as its attribute: `mod.sub.f(...)` and `Base.m(obj)` reach the library's own code.
class ReceiverKinds {
 public:
  explicit ReceiverKinds(const ClassTable& table) : table_(table) {}

  bool names_module_or_class(const model::SymbolRef& receiver) {
    auto [it, fresh] = memo_.try_emplace(receiver, false);
    if (fresh) it->second = decide(receiver);
    return it->second;
  }

 private:
  bool decide(const model::SymbolRef& receiver) const {
    // `os.path` is bound at run time to the platform's module.
    if (receiver.module == "os" && receiver.name == "path") return true;
    if (table_.contains(receiver.module + "." + receiver.name)) return true;
    if (follow_import_chain(receiver, table_)) return true;
    auto module = table_.find(receiver.module);
    if (module == table_.end()) return false;
    auto bound = module->second.bindings.find(receiver.name);
    return bound != module->second.bindings.end() && !bound->second.is_symbol();
  }

  const ClassTable& table_;
  std::map<model::SymbolRef, bool> memo_;
};

// A class of a compiled module of an installed package (`lxml.etree.ElementBase`) that a
// class of the table derives from: no code of it can be read, so every method keeps its
// defaults. The package is indexed, its module is not: there is no Python source for it.
void add_compiled_bases(const ClassTable& table, model::HookMap& out) {
  for (const auto& [module, classes] : table) {
    for (const auto& [name, bases] : classes.classes) {
      for (const model::SymbolRef& base : bases) {
        std::set<model::SymbolRef> visited;
        Chased chased = chase(base, table, visited);
        if (chased.end != ChainEnd::NoModule) continue;
        const model::SymbolRef& last = chased.last;
        const std::string top = last.module.substr(0, last.module.find('.'));
        if (top == last.module || !table.contains(top) || table.at(top).stdlib) continue;
        if (model::is_stdlib_module_name(top)) continue;
        keep_every_method(out[last], fmt::format("its base `{}` comes from `{}`, which has no Python source here",
                                                 last.name, last.module));
      }
    }
  }
}

void add_shape(model::HookMethod& method, model::CallShape shape) {
  for (const model::CallShape& known : method.calls) {
    if (known.positional == shape.positional && known.keywords == shape.keywords && known.unpacks == shape.unpacks) {
      return;
    }
  }
  method.calls.push_back(std::move(shape));
}

// Library code builds the program's instances by calling the class (`cls(...)`), which no
// use of the name shows; `base.__init__(obj, ...)` is the unbound form through a class,
// whose shape counts the instance, and `"__init__.py"` is a file name. The constructor's
// names are left to the calls the fixer sees.
bool is_constructor(std::string_view name) { return name == "__init__" || name == "__new__"; }

// Files each wanted name's uses, modules in name order: the first module that uses a name
// other than in a call names the reason, each distinct call shape is kept once.
void file_library_uses(const ClassTable& table, const LibraryUses& uses, model::HookMap& out) {
  ReceiverKinds receivers(table);
  model::MethodHooks filed;
  for (const auto& [module, module_uses] : *uses.modules) {
    for (const auto& [name, list] : module_uses.uses) {
      if (uses.wanted && !uses.wanted(name)) continue;
      if (is_constructor(name)) continue;
      for (const NameUse& use : list) {
        if (use.receiver && receivers.names_module_or_class(*use.receiver)) continue;
        model::HookMethod& method = filed[name];
        if (use.call) {
          model::CallShape shape = *use.call;
          shape.where = module;
          add_shape(method, std::move(shape));
        } else if (method.kept.empty()) {
          method.kept = fmt::format("`{}` uses `{}` other than in a call", module, name);
        }
      }
    }
    for (const std::string& word : module_uses.string_words) {
      if (uses.wanted && !uses.wanted(word)) continue;
      if (is_constructor(word)) continue;
      model::HookMethod& method = filed[word];
      if (method.kept.empty()) method.kept = fmt::format("`{}` names `{}` in a string", module, word);
    }
  }
  if (!filed.empty())
    out.insert_or_assign(model::SymbolRef{model::kLibraryUses, model::kEveryMethod}, std::move(filed));
}

}  // namespace

model::HookMap flatten_hooks(const ClassTable& table, const model::HookMap& own, const LibraryUses& uses) {
  model::HookMap out;
  InheritedMemo memo{table, own, {}, {}, {}, {}};
  for (const auto& [module, classes] : table) {
    for (const auto& [name, bases] : classes.classes) {
      model::SymbolRef symbol{module, name};
      bool cut = false;
      const ClassHooks& hooks = memo.compute(symbol, cut);
      if (!hooks.hooks.empty()) out.emplace(std::move(symbol), hooks.hooks);
    }
  }
  // Aliases, those of star imports included: a large package re-exports thousands of
  // classes, so the copies are made on the worker pool from the finished class entries and
  // inserted afterwards in table order.
  std::vector<std::pair<model::SymbolRef, const model::MethodHooks*>> aliases;
  auto add_alias = [&](model::SymbolRef alias) {
    auto resolved = follow_import_chain(alias, table);
    if (!resolved || *resolved == alias) return;
    auto entry = out.find(*resolved);
    if (entry == out.end()) return;
    aliases.emplace_back(std::move(alias), &entry->second);
  };
  for (const auto& [module, classes] : table) {
    std::set<std::string> names;
    for (const auto& [local, target] : classes.bindings) names.insert(local);
    for (const std::string& star : star_closure(module, table)) {
      auto starred = table.find(star);
      if (starred == table.end()) continue;
      for (const auto& [name, bases] : starred->second.classes) names.insert(name);
      for (const auto& [local, target] : starred->second.bindings) names.insert(local);
    }
    for (const std::string& name : names) {
      if (!classes.classes.contains(name)) add_alias(model::SymbolRef{module, name});
    }
  }
  auto copies = support::parallel_map(
      aliases, [](const std::pair<model::SymbolRef, const model::MethodHooks*>& alias) { return *alias.second; });
  for (size_t i = 0; i < aliases.size(); ++i) out.insert_or_assign(std::move(aliases[i].first), std::move(copies[i]));
  // A name that a module supplies at run time may be any class: the module's entry under
  // kEveryMethod stands for the names the table does not know.
  for (const auto& [module, classes] : table) {
    if (!classes.dynamic || classes.stdlib || classes.checked) continue;
    keep_every_method(out[model::SymbolRef{module, model::kEveryMethod}],
                      fmt::format("`{}` supplies its names at run time", module));
  }
  add_compiled_bases(table, out);
  if (uses.modules != nullptr) file_library_uses(table, uses, out);
  return out;
}

}  // namespace brevant::environment
