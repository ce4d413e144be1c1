// Classes that inherit their way of making instances from outside the
// checked files: a built-in type or a standard-library class with its own
// `__new__`, which takes the call's arguments as they are, so an argument
// added for the `__init__` reaches a `__new__` that rejects it.
#pragma once
#include <string>
#include <vector>

#include "python/ast.h"

namespace brevant::fix {

// The qualified names, as the index records them, of the classes of a module
// with a base that names such a class: a built-in name that the module does
// not rebind, or a name imported from the standard library (followed through
// `import m as n` and `from m import C as D`, in any body of the module).
std::vector<std::string> classes_with_foreign_new(python::List<python::Stmt> statements);

}  // namespace brevant::fix
