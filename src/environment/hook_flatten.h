// Turning the hooks filed under defining classes into the HookMap: every class gets its
// own shapes followed by those of its bases, and names that re-export a class get a copy.
#pragma once
#include <optional>
#include <set>

#include "environment/hook_map.h"
#include "environment/self_calls.h"

namespace brevant::environment {

// The class a name finally refers to through `from m import n` chains, or none.
std::optional<SymbolRef> follow_import_chain(SymbolRef symbol, const ClassTable& table);

// The class's own hooks merged with its bases' (depth first, bases in order); `path`
// holds the classes of the current chain and breaks cycles.
MethodHooks inherited_hooks(const SymbolRef& symbol, const ClassTable& table, const HookMap& own,
                            std::set<SymbolRef>& path);

HookMap flatten_hooks(const ClassTable& table, const HookMap& own);

}  // namespace brevant::environment
