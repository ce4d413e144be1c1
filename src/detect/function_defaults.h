// Defaults of functions, methods and lambdas: what is reported, which
// defaults may be removed, the fix targets of removed ones, and the small
// rebinding operations that keep the detector's knowledge of names current.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "detect/detector_state.h"
#include "python/ast.h"
#include "support/private_name.h"

namespace brevant::detect {

void detect_function_defaults(DetectorState& state, const python::FunctionDef& def);
void detect_expr(DetectorState& state, const python::Expr& expr);
// Reports a lambda's defaults, then walks its parameters and body.
void detect_lambda(DetectorState& state, const python::Lambda& lambda);

// From the end of the parameter (its name or annotation) to the end of the
// default, over the closing parentheses that belong to the default.
TextRange parameter_default_range(std::span<const python::Token> tokens, uint32_t parameter_end,
                                  const python::Expr& default_value);

// The spans inside a removal range that stay when it is removed: each run of
// comments and line breaks between the range's tokens, with the blanks around
// it, so that every comment stays on its line and the rest of the line breaks
// after it too. None when the line breaks would then end the statement in the
// middle (a lambda's default outside any brackets): the range cannot be
// removed without losing a comment or breaking the code.
std::optional<std::vector<TextRange>> kept_comment_spans(std::span<const python::Token> tokens, TextRange range);

// None for `...` in a stub file, else `range`.
std::optional<TextRange> fix_range_unless_stub_ellipsis(const std::filesystem::path& path,
                                                        const python::Expr& default_value, TextRange range);

// A copy of a method's target under an alias name bound in the class body.
std::optional<model::FixTarget> alias_fix_target(const model::FixTarget& method_target, std::string_view method_name,
                                                 model::MethodKind default_kind, const MemberRef& ref);

// A statement binds the name in the current scope (forgetting what it denoted when `forget`).
void rebind_scope_name(DetectorState& state, std::string_view name, bool forget);
void rebind_scope_names(DetectorState& state, const model::NameSet& names, bool forget);
void forget_global_rebinds(DetectorState& state, python::List<python::Stmt> body);
void bind_walrus_target(DetectorState& state, const python::Expr& target);

void collect_receiver_attribute_targets(std::string_view receiver, model::NameSet& out, const python::Expr& target);
void record_class_alias(DetectorState& state, const std::string& qualified_name, ClassFieldsRecord record);

// Arguments: positional arguments, then keyword values.
bool any_call_argument_matches(const DetectorState& state, python::List<python::Expr> args,
                               python::List<python::Keyword> keywords);

// Named unqualified throughout the detector.
using support::is_private_name;

// The name Python binds for `name` written at the walk's position: a private
// name `__x` inside a class (at any depth of functions) becomes `_Class__x`.
std::string bound_name(const DetectorState& state, std::string_view name);

}  // namespace brevant::detect
