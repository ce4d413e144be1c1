// Names of node kinds as Python spells them, and dotted_name.
#include "python/ast.h"

#include <fmt/format.h>

namespace brevant::python {

namespace {
// Indexed by the numeric value of NodeKind, so the entries must follow the enum's order exactly.
// ExprStmt's slot holds "Expr", and kinds such as Arguments or WithItem have Python's lower-case
// spelling.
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
// Compares the count only: a kind added without a name fails to compile, but two swapped entries
// do not. It also relies on ExceptHandler staying the last enumerator.
static_assert(std::size(kNames) == static_cast<size_t>(NodeKind::ExceptHandler) + 1);
}  // namespace

std::string_view python_class_name(const Node& node) {
  // These four variants share a kind with their plain form and differ only by a flag, so they must
  // be settled before the table lookup, which sees the kind alone.
  if (auto* f = dyn_cast<FunctionDef>(&node); f && f->is_async) return "AsyncFunctionDef";
  if (auto* f = dyn_cast<For>(&node); f && f->is_async) return "AsyncFor";
  if (auto* w = dyn_cast<With>(&node); w && w->is_async) return "AsyncWith";
  if (auto* t = dyn_cast<Try>(&node); t && t->is_star) return "TryStar";
  return kNames[static_cast<size_t>(node.kind)];
}

std::optional<std::string> dotted_name(const Expr& expr) {
  // Down the chain to its name first, then the text in one pass: building it
  // level by level would copy a long chain's text once per level.
  size_t size = 0;
  const Expr* current = &expr;
  while (const auto* attr = dyn_cast<Attribute>(current)) {
    // One extra for the dot in front of each attribute.
    size += attr->attr.text.size() + 1;
    current = attr->value;
  }
  const auto* name = dyn_cast<Name>(current);
  if (name == nullptr) return std::nullopt;
  // Filled with dots, so only the names need writing and the separators are already in place. For
  // `a.b.c` the size is 1 + 4, giving five dots.
  std::string text(name->id.size() + size, '.');
  size_t end = text.size();
  // The outermost node holds the last name, so the text is filled from the right: `c` goes to
  // offset 4, `b` to offset 2, and each --end steps over a dot.
  for (current = &expr; const auto* attr = dyn_cast<Attribute>(current); current = attr->value) {
    end -= attr->attr.text.size();
    text.replace(end, attr->attr.text.size(), attr->attr.text);
    --end;
  }
  text.replace(0, name->id.size(), name->id);
  return text;
}

}  // namespace brevant::python
