// Hooks that reach a checked class through the order of another class: library code calls a
// method on the object it was handed, so a mixin's method is called whenever a checked class
// combines the mixin with a library class that calls that name.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "environment/checked_modules.h"
#include "environment/self_calls.h"
#include "records/hook_map.h"

namespace brevant::environment {

// The HookMap key of a checked class's own entry: the file as collected and the class's
// top-level name.
model::SymbolRef checked_class_key(const std::filesystem::path& file, std::string_view class_name);

// For every checked class C that some checked class X derives from together with a library
// class L (a class of a module that is not checked) that C does not derive from, files L's
// hooks under checked_class_key(C's file, C). The orders are not computed: whichever of C and
// L comes first, library code calls the method on X's instances either way when L only calls
// it, so every such pair counts.
void add_mixin_hooks(model::HookMap& hooks, const ClassTable& table, const std::vector<std::filesystem::path>& files,
                     const CheckedFileNames& names);

}  // namespace brevant::environment
