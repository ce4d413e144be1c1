// Path and name helpers shared by the environment code: containment and
// component-wise comparison of paths, file names. Package init
// files, dotted-name and search-path splitting live in model/module_resolution.h.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace brevant::environment {

// Whether `path`'s components begin with all components of `base` (equal paths included).
// Empty components (from a trailing separator) are not counted.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// Equal component by component, empty components ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The last component as text, invalid UTF-8 replaced.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace brevant::environment
