// The literal text of a default, which the fixer writes into the calls that
// relied on it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace brevant::python {
struct Expr;
}

namespace brevant::detect {

// The default's source text when it is a literal (unary operators looked
// through), copied out of the file text; none otherwise.
std::optional<std::string> literal_default_text(const python::Expr& default_value, std::string_view text);

}  // namespace brevant::detect
