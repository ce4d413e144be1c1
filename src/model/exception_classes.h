// Exception classes, which the standard library builds again from their
// `args`: `copy.copy`, `pickle` and process pools call `type(e)(*e.args)`.
// A parameter of such a class's `__init__` that `args` does not carry is then
// left out of the call, so it must keep its default.
#pragma once
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "python/ast.h"

namespace brevant::model {

// Whether a base of the class names an exception class: a built-in exception,
// a name whose last part reads as one (`FooError`, `socket.error`,
// `BarException`, `BazWarning`), or one of `exception_classes` (classes of the
// file already known to be exceptions).
bool is_exception_class(const python::ClassDef& class_def, const NameSet& exception_classes);

// Whether `args` carries every parameter of the class's `__init__` (a `def`
// directly in its body): the `__init__` takes only plain positional
// parameters, passes all of them after the receiver, in order and as plain
// names, to every base-class `__init__` it calls (`super().__init__(...)`,
// `Base.__init__(self, ...)`), makes at least one such call as a statement of
// its own body, and the class sets an attribute `args` nowhere.
bool init_args_carry_parameters(const python::ClassDef& class_def, const python::FunctionDef& init,
                                const KnownSymbols& known);

}  // namespace brevant::model
