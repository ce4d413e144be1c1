// Turning the hooks filed under defining classes into the HookMap: every class gets its
// own shapes followed by those of its bases, and names that re-export a class get a copy.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "environment/self_calls.h"
#include "records/hook_map.h"

namespace brevant::environment {

// The class a name finally refers to through `from m import n` chains, or none.
std::optional<model::SymbolRef> follow_import_chain(model::SymbolRef symbol, const ClassTable& table);

// The class's own hooks merged with its bases' (depth first, bases in order); `path`
// holds the classes of the current chain and breaks cycles.
model::MethodHooks inherited_hooks(const model::SymbolRef& symbol, const ClassTable& table, const model::HookMap& own,
                                   std::set<model::SymbolRef>& path);

// The uses library code makes of attribute names, per module, and the names worth filing
// (every name when `wanted` is unset).
struct LibraryUses {
  const std::map<std::string, ModuleNameUses>* modules = nullptr;
  std::function<bool(const std::string&)> wanted{};
};

// Every class's entry: its own hooks and its bases', the built-in table's row of each base
// that has one, an entry for every method (kEveryMethod) where a base cannot be followed or
// the class dispatches by computed names (kDispatchPrefix for the names with a literal
// prefix), and an entry for every class of an installed package's module without Python
// source that a class of the table derives from. Names that bind a class (imports, star
// imports) get copies. The library's uses of each name on other objects are filed under
// SymbolRef{kLibraryUses, kEveryMethod}, those on a module or class dropped.
model::HookMap flatten_hooks(const ClassTable& table, const model::HookMap& own, const LibraryUses& uses = {});

}  // namespace brevant::environment
