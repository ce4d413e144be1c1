// The check's side of the fix records: copying a target and the literal
// text of a default.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "model/fix_target.h"

namespace brevant::python {
struct Expr;
}

namespace brevant::detect {

// An independent deep copy of a target (the fixer derives constructor
// targets from method targets with it).
model::FixTarget build_fix_target(const model::FixTarget& target);

// The default's source text when it is a literal (unary operators looked
// through), copied out of the file text; none otherwise.
std::optional<std::string> literal_default_text(const python::Expr& default_value, std::string_view text);

}  // namespace brevant::detect
