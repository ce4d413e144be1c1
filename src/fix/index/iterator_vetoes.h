// Methods that generators call on the iterators they delegate to: a
// generator suspended in `yield from it` passes its own `close()`, `throw(...)`
// and `send(v)` on to `it`, with no argument for any further parameter. A
// class is such an iterator when its order among the checked classes binds
// both `__iter__` and `__next__`, wherever in that order they are bound.
#pragma once
#include <set>

#include "model/definition_index.h"
#include "records/fix_target.h"

namespace brevant::fix {

// Adds to `vetoed` the removed defaults of the `close`, `send` and `throw`
// methods that an iterator class of the index reaches.
void keep_iterator_method_defaults(const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed);

}  // namespace brevant::fix
