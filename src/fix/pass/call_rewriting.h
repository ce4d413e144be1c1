// Making a call pass, explicitly, the removed defaults it relied on, or
// refusing it (keeping the defaults) where that could change its meaning.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fix/pass/call_site_rewriter.h"
#include "support/name_order.h"

namespace brevant::fix {

// The texts to append to a call: positional ones first, then keyword ones.
struct AppendedArguments {
  std::vector<std::string> positional;
  std::vector<std::string> keyword;
  // The removed defaults whose values the texts pass, list by list.
  std::vector<model::DefaultKey> positional_supplies;
  std::vector<model::DefaultKey> keyword_supplies;
  bool empty() const { return positional.empty() && keyword.empty(); }
};

// The texts, or the reason the call cannot pass them.
std::variant<AppendedArguments, std::string> arguments_to_append(
    const model::FixTarget& target, uint32_t implicit_positionals, size_t positional_count,
    const std::set<std::string, support::NameLess>& keywords);

void rewrite_call(CallSiteRewriter& rewriter, const python::Call& call);

// A class that Python calls with no arguments where the source names it
// without a call (`raise C`): the call is written out (`raise C(x=1)`) when
// it is tied, else it keeps the defaults it may rely on and warns, as a
// written `C()` would. A function named there is not called and is left to
// the check of names that are not called.
void rewrite_implicit_call(CallSiteRewriter& rewriter, const python::Expr& callee);

// Why the texts cannot be written where the walk stands (in an f-string's
// replacement field, or a file of another encoding), or none.
std::optional<std::string_view> insertion_refusal(const CallSiteRewriter& rewriter, const AppendedArguments& texts);

// Where an argument really ends: after the closing parentheses that wrap it.
uint32_t argument_end(const CallSiteRewriter& rewriter, const python::Call& call, const python::Node& argument);

// The class that the owner of a method call stands for when, at run time, it
// may be any subclass: `self` or `cls` of the method being walked,
// `self.__class__`, `type(self)` and `super()`. None for every other owner.
std::optional<CalleeSymbol> open_receiver(const CallSiteRewriter& rewriter, const python::Expr& owner);

std::vector<model::DefaultKey> constructor_default_keys(const model::DefinitionIndex& index,
                                                        const std::set<model::DefinitionRef>& candidates);

inline constexpr std::string_view kNamedNotCalled =
    "it is named here without being called, so the removed default cannot be supplied";
inline constexpr std::string_view kUntiedCall = "this call cannot be tied to the definition that was fixed";
inline constexpr std::string_view kFieldReadAsClassAttribute =
    "the field's default is also a class attribute, read here, so the default is kept";
inline constexpr std::string_view kUntiedDecorator = "this decorator cannot be tied to the definition that was fixed";

}  // namespace brevant::fix
