// How a method receives its first argument, decided from its decorators.
#pragma once
#include <string_view>

#include "model/name_sets.h"
#include "python/ast.h"
#include "records/fix_target.h"

namespace brevant::model {

struct KnownSymbols;

// Staticmethod when any decorator denotes the builtin staticmethod, else
// classmethod when any denotes classmethod, else instance. `shadowed` holds
// the names the module binds at module level (empty: nothing shadowed).
MethodKind method_kind(python::List<python::Expr> decorators, const KnownSymbols& known, const NameSet& shadowed);

// The kind of the method `name` as Python calls it: `__init_subclass__` and
// `__class_getitem__` are class methods without a decorator.
MethodKind implicit_method_kind(std::string_view name, MethodKind decorated);

}  // namespace brevant::model
