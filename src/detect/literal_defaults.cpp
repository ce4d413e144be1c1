// The literal text of a removed default.
#include "detect/literal_defaults.h"

#include "python/ast.h"

namespace brevant::detect {

std::optional<std::string> literal_default_text(const python::Expr& default_value, std::string_view text) {
  const python::Expr* e = &default_value;
  while (const auto* unary = python::dyn_cast<python::UnaryOp>(e)) e = unary->operand;
  const auto* constant = python::dyn_cast<python::Constant>(e);
  if (constant == nullptr) return std::nullopt;
  // Constant covers strings (concatenations included), bytes, numbers,
  // True/False/None and `...`; f- and t-strings are other node kinds.
  TextRange r = default_value.range;
  if (r.end > text.size() || r.start > r.end) return std::nullopt;
  return std::string(text.substr(r.start, r.end - r.start));
}

}  // namespace brevant::detect
