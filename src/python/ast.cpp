// Names of node kinds as Python spells them, and dotted_name.
#include "python/ast.h"

#include <fmt/format.h>

namespace brevant::python {

namespace {
constexpr std::string_view kNames[] = {
    "FunctionDef",   "ClassDef",      "Return",      "Delete",     "Assign",     "TypeAlias",      "AugAssign",
    "AnnAssign",     "For",           "While",       "If",         "With",       "Match",          "Raise",
    "Try",           "Assert",        "Import",      "ImportFrom", "Global",     "Nonlocal",       "Expr",
    "Pass",          "Break",         "Continue",    "BoolOp",     "NamedExpr",  "BinOp",          "UnaryOp",
    "Lambda",        "IfExp",         "Dict",        "Set",        "ListComp",   "SetComp",        "DictComp",
    "GeneratorExp",  "Await",         "Yield",       "YieldFrom",  "Compare",    "Call",           "FormattedValue",
    "Interpolation", "JoinedStr",     "TemplateStr", "Constant",   "Attribute",  "Subscript",      "Starred",
    "Name",          "List",          "Tuple",       "Slice",      "MatchValue", "MatchSingleton", "MatchSequence",
    "MatchMapping",  "MatchClass",    "MatchStar",   "MatchAs",    "MatchOr",    "TypeVar",        "ParamSpec",
    "TypeVarTuple",  "arguments",     "arg",         "keyword",    "alias",      "withitem",       "match_case",
    "comprehension", "ExceptHandler",
};
static_assert(std::size(kNames) == static_cast<size_t>(NodeKind::ExceptHandler) + 1);
}  // namespace

std::string_view python_class_name(const Node& node) {
  if (auto* f = dyn_cast<FunctionDef>(&node); f && f->is_async) return "AsyncFunctionDef";
  if (auto* f = dyn_cast<For>(&node); f && f->is_async) return "AsyncFor";
  if (auto* w = dyn_cast<With>(&node); w && w->is_async) return "AsyncWith";
  if (auto* t = dyn_cast<Try>(&node); t && t->is_star) return "TryStar";
  return kNames[static_cast<size_t>(node.kind)];
}

std::optional<std::string> dotted_name(const Expr& expr) {
  if (auto* name = dyn_cast<Name>(&expr)) return std::string(name->id);
  if (auto* attr = dyn_cast<Attribute>(&expr)) {
    auto inner = dotted_name(*attr->value);
    if (!inner) return std::nullopt;
    return fmt::format("{}.{}", *inner, attr->attr.text);
  }
  return std::nullopt;
}

}  // namespace brevant::python
