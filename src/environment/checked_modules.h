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

// The names each checked file has in the class table: its dotted name below the project
// root (`pkg/mod.py` is `pkg.mod`, a package's `__init__.py` its package), then, for a
// module other than a package's `__init__`, its own stem where that differs (a script's
// sibling imports); none for a file outside the root. Looked up on the worker pool.
using CheckedFileNames = std::vector<std::vector<std::string>>;
CheckedFileNames checked_file_names(const std::vector<std::filesystem::path>& files,
                                    const std::filesystem::path& project_root);

// Adds every readable, parsable checked file under its names (checked_file_names), where
// no installed module has the name.
void add_checked_modules(ClassTable& table, const std::vector<std::filesystem::path>& files,
                         const CheckedFileNames& names);

}  // namespace brevant::environment
