// The checked files as modules of the class table, so that a checked class whose base is an
// installed class, imported from another checked module, carries that base's hooks. Their
// own calls are the fixer's to see: they add no shapes and no package uses.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "environment/self_calls.h"

namespace brevant::environment {

// The dotted name of a checked file below `root` (`pkg/mod.py` is `pkg.mod`, a package's
// `__init__.py` its package), or none outside it.
std::optional<std::string> checked_module_name(const std::filesystem::path& file, const std::filesystem::path& root);

// The names a checked file has in the class table: its dotted name below `root`, then, for a
// module other than a package's `__init__`, its own stem where that differs (a script's
// sibling imports); none outside the root.
std::vector<std::string> checked_module_names(const std::filesystem::path& file, const std::filesystem::path& root);

// Adds every readable, parsable checked file under its name below the project root and
// under its own stem (a script's sibling imports), where no installed module has the name.
void add_checked_modules(ClassTable& table, const std::vector<std::filesystem::path>& files,
                         const std::filesystem::path& project_root);

}  // namespace brevant::environment
