// The names Python finds in its builtins module when neither the function's
// own scopes nor the module bind them.
#pragma once
#include <string_view>

namespace brevant::model {

// A name that the builtins module of some Python 3.11 to 3.13 binds.
bool is_builtin_name(std::string_view name);

}  // namespace brevant::model
