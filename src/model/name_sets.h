// The names one scope (module, function body or class body) binds, read from
// the syntax tree alone, and small scans over the same tree: nonlocal, global and
// deleted names, offsets of plain assignments, names used by an expression,
// module-level bindings and redefined functions. Nothing is resolved.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "python/ast.h"
#include "records/definition_ref.h"
#include "support/name_order.h"

namespace brevant::model {

// An ordered set of owned names; transparent, so it answers string_view
// lookups without a copy.
using NameSet = std::set<std::string, support::NameLess>;

struct NameSets {
  NameSet bound;             // every name the scope binds
  NameSet declared;          // only annotated: `x: T`
  NameSet global;            // named by `global` statements
  NameSet nonlocal;          // named by `nonlocal` statements
  NameSet functions;         // `def` names
  NameSet classes;           // `class` names
  NameSet assigned;          // bound by anything but def/class, plus nested nonlocals
  NameSet rebound;           // bound more than once, plus nested nonlocals
  NameSet attribute_owners;  // X of `X.attr = ...`
  // Filled only by the fixer's call-site pass, for finished scopes.
  std::map<std::string, DefinitionRef, support::NameLess> aliases;
  NameSet custom_instances;
  bool class_body = false;  // set by class_body_names
  bool finished = false;    // set by finish

  // The collector: records what one statement (expression, pattern) binds in
  // this scope, walking nested blocks but never nested def/class bodies.
  void visit_stmt(const python::Stmt& stmt);
  void visit_expr(const python::Expr& expr);
  void visit_pattern(const python::Pattern& pattern);

  // Moves declared names into bound, drops global and nonlocal names from
  // bound, functions and classes, and marks the record finished.
  NameSets finish() &&;
};

void bind_name(NameSets& names, std::string_view name);
void bind_target_names(NameSets& names, const python::Expr& target);
void bind_parameter_names(NameSets& names, const python::Arguments& parameters);
// Calls `visit` with the name of each parameter, in the order they are declared.
template <class Visit>
void for_each_parameter_name(const python::Arguments& parameters, Visit&& visit) {
  for (const python::Arg* arg : parameters.posonlyargs) visit(arg->arg.text);
  for (const python::Arg* arg : parameters.args) visit(arg->arg.text);
  for (const python::Arg* arg : parameters.kwonlyargs) visit(arg->arg.text);
  if (parameters.vararg != nullptr) visit(parameters.vararg->arg.text);
  if (parameters.kwarg != nullptr) visit(parameters.kwarg->arg.text);
}
// Binds a def or class name; the nonlocal names anywhere in `body` count as
// assigned and rebound (an empty body for a definition known to have none).
void bind_definition_name(NameSets& names, std::string_view name, python::List<python::Stmt> body);

// The names a statement list binds at its level, annotated-only names excluded.
NameSet bound_names(python::List<python::Stmt> statements);
// The names a class body binds (no annotated-only names; `del` at body level
// and global/nonlocal names taken out; `if TYPE_CHECKING:` bodies skipped).
NameSet class_body_names(python::List<python::Stmt> body);

// Every `nonlocal` name at any depth, nested def and class bodies included.
struct NonlocalNames {
  static void visit_stmt(NameSet& out, const python::Stmt& stmt);
};
// Names declared `global`, nested blocks included, def/class bodies not.
struct GlobalNames {
  static void visit_stmt(NameSet& out, const python::Stmt& stmt);
};
// Names removed by `del` statements, nested blocks included, def/class bodies not.
struct DeletedNames {
  static void visit_stmt(NameSet& out, const python::Stmt& stmt);
};
// For names bound by plain `=` statements: the start offsets of those statements.
using AssignmentOffsetMap = std::map<std::string, std::vector<uint32_t>, support::NameLess>;
struct AssignmentOffsets {
  static void visit_stmt(AssignmentOffsetMap& out, const python::Stmt& stmt);
};
// Every name an expression uses, lambda bodies and comprehensions included.
struct NameRefs {
  static void visit_expr(NameSet& out, const python::Expr& expr);
  // Defaults first (positional-only, ordinary, keyword-only), then annotations.
  static void visit_arguments(NameSet& out, const python::Arguments& parameters);
};

// Adds the names a module binds other than by imports (every branch counts).
void collect_module_bound_names(python::List<python::Stmt> statements, NameSet& out);
// Records function names defined more than once in one scope.
void find_redefined_functions(python::List<python::Stmt> statements, NameSet& seen, NameSet& redefined);
// Removes from `names` every name that `other` holds.
void extract_names_in(NameSet& names, const NameSet& other);

}  // namespace brevant::model
