// The static value of a module's `__all__`, read from its top-level
// statements without running anything: known only where every path through
// the module gives the same list of plain string literals.
#pragma once
#include <filesystem>
#include <optional>
#include <span>

#include "model/name_sets.h"
#include "python/ast.h"
#include "support/path_order.h"

namespace brevant::fix {

// Unknown, or known with a set of names. Known and empty is not unknown: it
// says that a star import of the module binds nothing.
struct AllNames {
  bool known = false;
  model::NameSet names{};

  static AllNames unknown() { return {}; }
  static AllNames of(model::NameSet names) { return {.known = true, .names = std::move(names)}; }
  bool operator==(const AllNames&) const = default;
};

// Applies the statements in order to `state`. Assignments to the plain name
// `__all__` replace it, `+=` extends it; `del`, any other augmented
// assignment, an assignment to an item or slice of it and a statement that
// calls a method of it (`__all__.remove(...)`) make it unknown. Branches and
// loops are followed path by path and merged. Function and class bodies are
// never looked at.
void evaluate_dunder_all(python::List<python::Stmt> statements, AllNames& state);

// Known with S when every state is known with S; unknown otherwise, and for no state.
AllNames merge_all_names(std::span<const AllNames> states);

// A pattern that matches every subject: a capture, `_`, `P as x` with P
// irrefutable, or an or-pattern with an irrefutable alternative.
bool is_irrefutable_pattern(const python::Pattern& pattern);

// The texts of a display's elements when every one is a plain string literal
// (implicit concatenation joined); none when any element is anything else.
std::optional<model::NameSet> collect_string_elements(python::List<python::Expr> elements);

// Reads and parses the module afresh and evaluates its top-level statements
// from unknown. A file that cannot be read or parsed gives unknown, silently.
AllNames read_dunder_all(const std::filesystem::path& module_file);

// The `__all__` of modules read once for a whole run, by module path.
using StarSourceNames = support::PathMap<AllNames>;

}  // namespace brevant::fix
