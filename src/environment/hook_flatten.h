// Turning the hooks filed under defining classes into the HookMap: every class gets its
// own shapes followed by those of its bases, and names that re-export a class get a copy.
#pragma once
#include <optional>
#include <set>

#include "environment/self_calls.h"
#include "records/hook_map.h"

namespace brevant::environment {

// The class a name finally refers to through `from m import n` chains, or none.
std::optional<model::SymbolRef> follow_import_chain(model::SymbolRef symbol, const ClassTable& table);

// The class's own hooks merged with its bases' (depth first, bases in order); `path`
// holds the classes of the current chain and breaks cycles.
model::MethodHooks inherited_hooks(const model::SymbolRef& symbol, const ClassTable& table, const model::HookMap& own,
                                   std::set<model::SymbolRef>& path);

model::HookMap flatten_hooks(const ClassTable& table, const model::HookMap& own);

}  // namespace brevant::environment
