// Tying a callee expression to the fixed definition it reaches, from the
// rewriter's scope state and the definition index: names, attribute chains,
// receivers, classes and their instances, super(), constructors.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fix/pass/call_site_rewriter.h"
#include "records/definition_ref.h"

namespace brevant::fix {

struct CallTarget {
  const model::FixTarget* target = nullptr;
  uint32_t implicit_positionals = 0;
};

// The text python::dotted_name gives a Name or an attribute chain over one
// ("a.b.c"): a view of the source where the chain is written as one run of
// bytes, else spelled apart; none for any other expression.
class DottedName {
 public:
  DottedName(std::string_view source, const python::Expr& expr);
  DottedName(const DottedName&) = delete;
  DottedName& operator=(const DottedName&) = delete;
  explicit operator bool() const { return valid_; }
  std::string_view operator*() const { return view_; }

 private:
  bool valid_ = false;
  std::string spelled_;
  std::string_view view_;
};

// The ways to read an attribute name as a private name that a class body
// wrote and Python mangled: `_C__m` is `__m` of a class named C (leading
// underscores of the class name dropped). A class name may itself hold
// `__`, so `_A__B__m` reads both as (A, __B__m) and as (A__B, __m).
struct MangledName {
  std::string_view owner;   // the class name without its leading underscores
  std::string_view member;  // as the class body writes it: `__m`
};
std::vector<MangledName> mangled_readings(std::string_view attribute);

bool contains_name_or_head(const NameSet& names, std::string_view name);
BindingScope find_binding_scope(const CallSiteRewriter& rewriter, std::string_view name);
// The binding in the rewriter's maps, or null; valid until the maps change.
const Binding* find_binding(const CallSiteRewriter& rewriter, std::string_view name);
const Binding* lookup_name_binding(const CallSiteRewriter& rewriter, std::string_view name);
// Whether `name` is the first parameter of the method being walked where it
// may hold something other than the method's instance or class.
bool reads_hidden_receiver(const CallSiteRewriter& rewriter, std::string_view name);
bool is_builtin_super(const CallSiteRewriter& rewriter, const python::Expr& expr);
// The fixed def that a def's own name held before a nested def or class
// rebinds it through `nonlocal`: the calls of the name cannot be tied, and
// keep the defaults of what it held. Null for any other name.
const model::FixTarget* nonlocal_rebound_definition(const CallSiteRewriter& rewriter, std::string_view name);
std::optional<CalleeSymbol> enclosing_class_symbol(const CallSiteRewriter& rewriter);
std::optional<CalleeSymbol> resolve_callee_symbol(const CallSiteRewriter& rewriter, const python::Expr& expr);
CallTarget resolve_call_target(const CallSiteRewriter& rewriter, const python::Expr& callee);

// While it lives, the symbols that the expressions of one call resolve to,
// and the name lookups made for it, are remembered: rewriting a call (or
// looking at a reference) asks about its callee and the callee's owner
// several times, and nothing that the answers depend on changes meanwhile.
// A scope opened inside another leaves the outer one's answers in place.
class SymbolMemoScope {
 public:
  explicit SymbolMemoScope(const CallSiteRewriter& rewriter);
  ~SymbolMemoScope();
  SymbolMemoScope(const SymbolMemoScope&) = delete;
  SymbolMemoScope& operator=(const SymbolMemoScope&) = delete;

 private:
  const CallSiteRewriter& rewriter_;
  bool outermost_;
};
void record_instance_binding(CallSiteRewriter& rewriter, std::string_view name, const python::Expr& value);
bool calls_self_instantiating_class(const CallSiteRewriter& rewriter, const python::Expr& expr);
bool mro_unavailable(const CallSiteRewriter& rewriter, const python::Expr& expr);

}  // namespace brevant::fix
