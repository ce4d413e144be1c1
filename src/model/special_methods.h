// The special-method names of Python's data model and the pickling hooks,
// whose defaults are reported but never fixed.
#pragma once
#include <span>
#include <string_view>

namespace brevant::model {

// The whole list, sorted by length and then by bytes.
std::span<const std::string_view> special_method_names();

// True exactly for the data-model and pickling-hook names (not __init__).
bool is_data_model_method(std::string_view name);

}  // namespace brevant::model
