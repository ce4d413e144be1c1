// How installed code reaches methods other than by calling them on its own instance: the
// attribute names it uses on any object, names it looks up with getattr, and the module
// facts that stop a base from being followed by name.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "environment/module_index.h"
#include "python/ast.h"
#include "records/hook_map.h"

namespace brevant::environment {

// One use that library code makes of an attribute name.
struct NameUse {
  std::optional<model::CallShape> call;  // none: not a call (a bound method, getattr ...)
  // The name the receiver is bound to (`mod`, `mod.Cls`, an imported name), to be dropped
  // when it turns out to be a module or a class; none for any other receiver.
  std::optional<model::SymbolRef> receiver;
  bool operator==(const NameUse&) const = default;
};

// The uses of one module's code: every attribute read (`x.name`, a bound method taken, a
// call on any receiver) and every constant name given to getattr, hasattr or
// methodcaller, except the calls that start at one of `excluded` (its self-calls) and the
// uses whose receiver cannot hold another module's object (a module it imports, a
// literal, a class it defines, `super()`); and the words of its string literals,
// docstrings and other bare string statements aside.
struct ModuleNameUses {
  std::map<std::string, std::vector<NameUse>> uses;  // distinct uses per name
  std::set<std::string> string_words;
};
ModuleNameUses module_name_uses(python::List<python::Stmt> statements, const ImportBindings& bindings,
                                const std::set<uint64_t>& excluded);

// The prefixes of the names a method's body computes for getattr or hasattr on
// `self_name` (`getattr(self, "do_" + cmd)` gives "do_"; a local name only ever assigned
// such values counts the same); "" stands for a name computed otherwise. Empty when none
// is computed.
std::set<std::string> computed_getattr_prefixes(const python::FunctionDef& function, std::string_view self_name);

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
