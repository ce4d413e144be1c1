// The file-object protocol's method names, as the standard library calls them
// on the file-like objects it is given.
#include "model/protocol_methods.h"

#include <algorithm>

namespace brevant::model {
namespace {

constexpr std::string_view kFileProtocolMethods[] = {
    "close",    "fileno",    "flush", "isatty", "read",  "readinto",
    "readline", "readlines", "seek",  "tell",   "write", "writelines",
};

static_assert(std::ranges::is_sorted(kFileProtocolMethods));

}  // namespace

std::span<const std::string_view> file_protocol_method_names() { return kFileProtocolMethods; }

bool is_file_protocol_method(std::string_view name) { return std::ranges::binary_search(kFileProtocolMethods, name); }

}  // namespace brevant::model
