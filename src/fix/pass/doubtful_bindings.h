// Bindings that may not hold where a call runs: those a block dropped because
// it may or may not have run, and the module names that a function body,
// which runs after the whole module, may find bound otherwise than where the
// walk reads it. A call through such a name is not tied; it keeps the
// defaults of every fixed definition the name may hold.
#pragma once
#include <string>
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
// lambda body) and the callee's head is a module name bound more than once.
bool reads_rebound_module_name(const CallSiteRewriter& rewriter, const python::Expr& callee);

// The fixed definitions an untied callee may reach through doubtful bindings.
std::vector<const model::FixTarget*> doubtful_targets(const CallSiteRewriter& rewriter, const python::Expr& callee);

}  // namespace brevant::fix
