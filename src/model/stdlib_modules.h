// Which top-level module names Python may take from its own standard library
// rather than from a file of the project.
#pragma once
#include <string_view>

namespace brevant::model {

// A top-level module of the standard library of some Python 3.11 to 3.13.
bool is_stdlib_module_name(std::string_view name);

// A module that some common interpreter build compiles in: Python finds it
// before it looks at any directory, so no file of the same name is imported.
bool may_be_builtin_module(std::string_view name);

}  // namespace brevant::model
