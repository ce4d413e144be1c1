// Methods of the protocols through which the standard library uses objects
// that a program hands to it: code outside the checked files calls them, so
// their defaults are reported but never removed.
#pragma once
#include <span>
#include <string_view>

namespace brevant::model {

// The file-object protocol that `json.load`, `shutil.copyfileobj`,
// `contextlib.closing`, `io.TextIOWrapper` and their kin call, often with
// fewer arguments than a method declares (`read()`, `close()`); sorted.
std::span<const std::string_view> file_protocol_method_names();

// True exactly for a name of the file-object protocol.
bool is_file_protocol_method(std::string_view name);

}  // namespace brevant::model
