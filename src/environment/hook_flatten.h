// Turning the hooks filed under defining classes into the HookMap: every class gets its
// own shapes followed by those of its bases, and names that re-export a class get a copy.
#pragma once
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

// Per top-level installed package, the attribute names its code uses other than as
// recorded self-calls.
using PackageUses = std::map<std::string, std::set<std::string>>;

// Every class's entry: its own hooks and its bases', the built-in table's row of each base
// that has one, an entry for every method (kEveryMethod) where a base cannot be followed or
// the class dispatches by computed names, and a marker for each installed package of its
// order (kPackagePrefix), whose used names get an entry of their own (kPackageUses). Names
// that bind a class (imports, star imports) get copies.
model::HookMap flatten_hooks(const ClassTable& table, const model::HookMap& own, const PackageUses& uses = {});

}  // namespace brevant::environment
