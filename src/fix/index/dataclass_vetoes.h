// Keeping the defaults of dataclass subclasses whose base keeps one.
#pragma once
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "fix/index/fix_index.h"
#include "fix/index/index_access.h"
#include "records/fix_target.h"
#include "support/path_order.h"

namespace brevant::fix {

// A generated constructor lists the fields of its bases first, so once a
// field of a dataclass keeps its default, every positional field of each
// subclass among the checked files must keep its default too, or the
// subclass raises "non-default argument follows default argument" when its
// module is imported. Adds those subclass defaults to `vetoed`.
DirectSubclasses direct_subclasses(const model::DefinitionIndex& index);

// Every class among the checked files that inherits from `base`, at any depth.
std::vector<model::DefinitionRef> subclasses_of(const DirectSubclasses& subclasses, const model::DefinitionRef& base);
// The same classes in the same order, without copying them: pointers into `subclasses`.
std::vector<const model::DefinitionRef*> subclass_refs(const DirectSubclasses& subclasses,
                                                       const model::DefinitionRef& base);

// `subclasses` is direct_subclasses(index), built here when null.
void extend_dataclass_vetoes(const model::DefinitionIndex& index,
                             const support::PathMap<std::filesystem::path>& canonical_paths,
                             std::set<model::DefaultKey>& vetoed, const DirectSubclasses* subclasses = nullptr);

}  // namespace brevant::fix
