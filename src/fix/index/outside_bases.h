// Class orders over every base, the ones outside the checked files too, as
// Python computes them: a member or constructor looked up along such an
// order may be found in an outside base before the checked class that
// defines it, and then no call can be tied to that definition.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "fix/index/fix_index.h"
#include "model/definition_index.h"
#include "records/definition_ref.h"

namespace brevant::fix {

// A ref in an order of outside_orders that stands for an outside base.
inline bool is_outside_class(const model::DefinitionRef& ref) { return ref.path.empty(); }

// The outside_orders table: every class whose ancestry has a base outside
// the checked files, ordered by C3 over all its bases, each outside base a
// class of its own without bases, the same for the same dotted name.
std::map<model::DefinitionRef, std::optional<std::vector<model::DefinitionRef>>> compute_outside_orders(
    const model::DefinitionIndex& index);

// The open_base_family table: the classes with a base that may be any class,
// and their subclasses.
std::set<model::DefinitionRef> compute_open_base_family(const model::DefinitionIndex& index,
                                                        const DirectSubclasses& subclasses);

// Whether looking a name up along the order of `key` (after `after` when
// given) may stop at an outside base before it reaches a checked class for
// which `defines` holds: true also when the classes cannot be ordered.
bool outside_base_first(const model::DefinitionIndex& index, const model::DefinitionRef& key,
                        const model::DefinitionRef* after,
                        const std::function<bool(const model::DefinitionRef&)>& defines);

}  // namespace brevant::fix
