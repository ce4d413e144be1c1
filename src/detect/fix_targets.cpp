// Fix targets: the copy the fixer and the function detector make of a target,
// and the literal text of a removed default.
#include "detect/fix_records.h"

#include "python/ast.h"

namespace brevant::detect {

model::FixTarget build_fix_target(const model::FixTarget& target) {
  // Every member owns its data, so a copy shares nothing with its source.
  return target;
}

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
