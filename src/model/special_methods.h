// The special-method names of Python's data model and the pickling hooks,
// and the methods Python calls implicitly (`keys` for `**` unpacking), whose
// defaults are reported but never fixed.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace brevant::model {

// The whole list, sorted by length and then by bytes.
std::span<const std::string_view> special_method_names();

// True exactly for the data-model and pickling-hook names (not __init__) and
// the implicitly called methods.
bool is_data_model_method(std::string_view name);

// `name` as Python compiles it inside the body of the class `class_name`:
// `__x` becomes `_Class__x` (leading underscores of the class name dropped);
// a special name `__x__`, a dotted name, and any name inside a class whose
// name is all underscores stay as written.
std::string mangled_name(std::string_view name, std::string_view class_name);

}  // namespace brevant::model
