// Path and name helpers shared by the environment code: package init files, dotted-name
// splitting, search-path variables and component-wise path comparison.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::environment {

// `__init__.py` in the directory when it is a regular file, else `__init__.pyi`, else none.
std::optional<std::filesystem::path> package_init_file(const std::filesystem::path& directory);

// The non-empty pieces of `text` between separators, in order.
std::vector<std::string> split_nonempty(std::string_view text, char separator);

// The entries of a search-path variable such as PYTHONPATH, empty entries included.
std::vector<std::string> split_search_path_variable(std::string_view value);

// Whether `path`'s components begin with all components of `base` (equal paths included).
// Empty components (from a trailing separator) are not counted.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

// Equal component by component, empty components ignored.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// A private Python name: starts with "_" and is not a name that begins and ends with "__".
bool is_private_name(std::string_view name);

// The last component as text, invalid UTF-8 replaced.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace brevant::environment
