// How installed code reaches methods other than by calling them on its own instance: the
// attribute names it uses on any object, names it looks up with getattr, and the module
// facts that stop a base from being followed by name.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "python/ast.h"

namespace brevant::environment {

// Every name read as an attribute (`x.name`, a bound method taken, a call on any
// receiver) and every constant name given to getattr, hasattr or methodcaller, except the
// attributes that start at one of `excluded` (the method names of recorded self-calls).
std::set<std::string> attribute_uses(python::List<python::Stmt> statements, const std::set<uint64_t>& excluded);

// Whether the statements call getattr on `self_name` with a name that is not a constant.
bool calls_computed_getattr(python::List<python::Stmt> statements, std::string_view self_name);

// The names a module's top level binds otherwise than by `class` or an import, and whether
// it supplies names at run time (a module `__getattr__`) or assigns into `sys.modules`.
struct ModuleLevelFacts {
  std::set<std::string> assigned;
  bool dynamic = false;
};
ModuleLevelFacts module_level_facts(python::List<python::Stmt> statements);

// A base expression as written, for a warning: its dotted name, or the callee's with "(...)".
std::string describe_base(const python::Expr& base);

}  // namespace brevant::environment
