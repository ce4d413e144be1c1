// Exception classes that derive from an exception through checked classes of
// other files, where the per-file check cannot see that they are exceptions:
// copying or pickling one calls the class with its `args` alone, so a
// parameter of its `__init__` that `args` does not carry keeps its default.
#pragma once
#include <set>

#include "model/definition_index.h"
#include "records/fix_target.h"

namespace brevant::fix {

// Adds to `vetoed` the removed defaults of every fixed `__init__` of a class
// with a checked ancestor whose bases name an exception, unless its body lets
// `args` carry every parameter. The modules concerned are read and parsed
// again; one that cannot be keeps the defaults of its classes.
void keep_rebuilt_exception_defaults(const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed);

}  // namespace brevant::fix
