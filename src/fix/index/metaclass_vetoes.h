// Metaclasses found across the checked files. A class statement calls its
// metaclass's `__init__` with the name, bases and namespace alone, and no
// call of the checked files shows it: the per-file check keeps the defaults
// of a class whose bases lead to `type` in its own file, and this keeps those
// of the metaclasses only the whole run can see.
#pragma once
#include <set>

#include "model/definition_index.h"
#include "records/fix_target.h"

namespace brevant::fix {

// Adds to `vetoed` the removed defaults of the `__init__` and `mro` of every
// metaclass of the index: a class named as `metaclass=` by a checked class,
// one with a base written as `type` or a metaclass of the standard library
// (`ABCMeta`, `EnumMeta`, `EnumType`), and every checked class deriving from
// one of those.
void keep_metaclass_defaults(const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed);

}  // namespace brevant::fix
