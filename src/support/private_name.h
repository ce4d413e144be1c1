// Python's private names, which the check and the environment both tell apart.
#pragma once
#include <string_view>

namespace brevant::support {

// Starts with "_" and does not both begin and end with "__" ("_" is private,
// "__x" too; "__init__" is not).
bool is_private_name(std::string_view name);

}  // namespace brevant::support
