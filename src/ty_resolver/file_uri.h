// Conversions between file system paths and the `file` URIs of the language server
// protocol, and the lexical absolute form under which documents are keyed.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevant::ty {

// The path made absolute against the current directory without touching the file system:
// "." parts and repeated separators drop out, ".." parts and a trailing separator stay.
// An empty path, or one whose directory cannot be determined, comes back unchanged.
std::filesystem::path absolute_lexical(const std::filesystem::path& path);

// "file://" and the absolute path with "%", " " and "#" escaped and nothing else.
std::string path_to_file_uri(const std::filesystem::path& path);

// The path a "file://" URI names, with its escapes decoded; nothing for any other text.
std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri);

}  // namespace brevant::ty
