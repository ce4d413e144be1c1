// Tying a callee expression to the fixed definition it reaches, from the
// rewriter's scope state and the definition index: names, attribute chains,
// receivers, classes and their instances, super(), constructors.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "fix/call_site_rewriter.h"
#include "model/definition_ref.h"

namespace brevant::fix {

using ClassRef = model::DefinitionRef;

// The class an expression denotes or whose instance it holds.
struct CalleeSymbol {
  ClassRef key;
  bool is_instance = false;
  bool via_super = false;  // only with is_instance: lookup starts after the class
};

struct BindingScope {
  bool bound = false;
  size_t position = 0;  // of the binding record in `scopes`
  bool by_definition = false;
};

struct CallTarget {
  const model::FixTarget* target = nullptr;
  uint32_t implicit_positionals = 0;
};

bool contains_name_or_head(const NameSet& names, std::string_view name);
BindingScope find_binding_scope(const CallSiteRewriter& rewriter, std::string_view name);
std::optional<Binding> find_binding(const CallSiteRewriter& rewriter, std::string_view name);
std::optional<Binding> lookup_name_binding(const CallSiteRewriter& rewriter, std::string_view name);
bool is_builtin_super(const CallSiteRewriter& rewriter, const python::Expr& expr);
std::optional<CalleeSymbol> enclosing_class_symbol(const CallSiteRewriter& rewriter);
std::optional<CalleeSymbol> resolve_callee_symbol(const CallSiteRewriter& rewriter, const python::Expr& expr);
CallTarget resolve_call_target(const CallSiteRewriter& rewriter, const python::Expr& callee);
void record_instance_binding(CallSiteRewriter& rewriter, std::string_view name, const python::Expr& value);
bool calls_self_instantiating_class(const CallSiteRewriter& rewriter, const python::Expr& expr);
bool mro_unavailable(const CallSiteRewriter& rewriter, const python::Expr& expr);

}  // namespace brevant::fix
