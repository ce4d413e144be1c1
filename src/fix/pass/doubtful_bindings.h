// Bindings that may not hold where a call runs: those a block dropped because
// it may or may not have run, and the module names that a function body,
// which runs after the whole module, may find bound otherwise than where the
// walk reads it. A call through such a name is not tied; it keeps the
// defaults of every fixed definition the name may hold.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fix/pass/call_site_rewriter.h"

namespace brevant::fix {

// Every binding the module's top-level statements make, blocks included, by
// key, in order; a def, class or other binding of a name counts as none.
void collect_module_binding_history(CallSiteRewriter& rewriter, python::List<python::Stmt> body);

// Remembers the bindings of `current` and `snapshot` that differ, in the
// walk's present scope, before the walk drops them.
void remember_changed_bindings(CallSiteRewriter& rewriter, const Bindings& current, const Bindings& snapshot);
// Remembers a binding of `key` that may hold, in the walk's present scope;
// the doubt lasts until that scope closes.
void remember_doubt(CallSiteRewriter& rewriter, std::string key, Binding binding);

// Whether the walk is in code that runs after the module has (a function or
// lambda body, a generator expression's deferred parts) and the callee's
// head is a module name bound more than once, or the head is a module name
// that some def or class body rebinds through `global`.
bool reads_rebound_module_name(const CallSiteRewriter& rewriter, const python::Expr& callee);
// The same for a module name or dotted key the walk reads, known to be bound
// in no open scope.
bool reads_rebound_module_key(const CallSiteRewriter& rewriter, std::string_view dotted);

// Whether the walk is in code that runs later than the module's top level
// reaches it: a def or lambda body, a generator expression's deferred parts.
bool runs_after_the_module(const CallSiteRewriter& rewriter);
// Whether the def's binding at `position` of the key may not be the one the
// present code reads: a nested def or class rebinds it through `nonlocal`,
// or the def binds it more than once and the present code runs later than
// the def's own statements (a nested def, lambda or generator).
bool local_binding_in_doubt(const CallSiteRewriter& rewriter, size_t position, std::string_view key);
// Whether the innermost def that maps the key holds it in doubt.
bool function_binding_in_doubt(const CallSiteRewriter& rewriter, std::string_view key);

// The binding that code running after the module finds for a plain name the
// module binds only after the walk's present point: the module's one binding
// of it, or null.
const Binding* later_module_binding(const CallSiteRewriter& rewriter, std::string_view name);
// Whether code running after the module reads a builtin's name that the
// module binds only after the walk's present point: called before that
// binding runs, the code reaches the builtin.
bool reads_builtin_bound_later(const CallSiteRewriter& rewriter, std::string_view name);
// Whether the module's top level has bound `name` before `offset`, or binds
// it nowhere: a module-level read before its def does not reach the def.
bool module_bound_before(const CallSiteRewriter& rewriter, std::string_view name, uint32_t offset);

// Whether a call of the callee may make an instance of a class that the
// module binds under the callee's name and rebinds: the class the instance
// is of is then not known.
bool calls_rebound_class(const CallSiteRewriter& rewriter, const python::Expr& callee);

// The fixed definitions an untied callee may reach through doubtful bindings.
std::vector<const model::FixTarget*> doubtful_targets(const CallSiteRewriter& rewriter, const python::Expr& callee);

}  // namespace brevant::fix
