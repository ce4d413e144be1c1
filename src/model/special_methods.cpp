// The special-method list: Python's data-model methods (without __init__)
// and the pickling hooks that pickle calls on its own subclasses.
#include "model/special_methods.h"

#include <algorithm>

namespace brevant::model {
namespace {

// Sorted by length, then by bytes, so a lookup is one binary search.
constexpr std::string_view kSpecialMethods[] = {
    // 6
    "__eq__",
    "__ge__",
    "__gt__",
    "__le__",
    "__lt__",
    "__ne__",
    "__or__",
    // 7
    "__abs__",
    "__add__",
    "__and__",
    "__del__",
    "__dir__",
    "__get__",
    "__int__",
    "__ior__",
    "__len__",
    "__mod__",
    "__mul__",
    "__neg__",
    "__new__",
    "__pos__",
    "__pow__",
    "__ror__",
    "__set__",
    "__str__",
    "__sub__",
    "__xor__",
    // 8
    "__bool__",
    "__call__",
    "__ceil__",
    "__copy__",
    "__exit__",
    "__hash__",
    "__iadd__",
    "__iand__",
    "__imod__",
    "__imul__",
    "__ipow__",
    "__isub__",
    "__iter__",
    "__ixor__",
    "__next__",
    "__radd__",
    "__rand__",
    "__repr__",
    "__rmod__",
    "__rmul__",
    "__rpow__",
    "__rsub__",
    "__rxor__",
    // 9
    "__aexit__",
    "__aiter__",
    "__anext__",
    "__await__",
    "__bytes__",
    "__enter__",
    "__float__",
    "__floor__",
    "__index__",
    "__round__",
    "__trunc__",
    // 10
    "__aenter__",
    "__buffer__",
    "__delete__",
    "__divmod__",
    "__format__",
    "__fspath__",
    "__invert__",
    "__lshift__",
    "__matmul__",
    "__reduce__",
    "__rshift__",
    "__sizeof__",
    "find_class",
    // 11
    "__complex__",
    "__conform__",
    "__delattr__",
    "__delitem__",
    "__getattr__",
    "__getitem__",
    "__ilshift__",
    "__imatmul__",
    "__irshift__",
    "__missing__",
    "__prepare__",
    "__rdivmod__",
    "__replace__",
    "__rlshift__",
    "__rmatmul__",
    "__rrshift__",
    "__setattr__",
    "__setitem__",
    "__truediv__",
    // 12
    "__annotate__",
    "__contains__",
    "__deepcopy__",
    "__floordiv__",
    "__getstate__",
    "__itruediv__",
    "__reversed__",
    "__rtruediv__",
    "__set_name__",
    "__setstate__",
    // 13
    "__ifloordiv__",
    "__reduce_ex__",
    "__rfloordiv__",
    "persistent_id",
    // 14
    "__getnewargs__",
    // 15
    "__length_hint__",
    "__mro_entries__",
    "persistent_load",
    // 16
    "__getattribute__",
    "__subclasshook__",
    "reducer_override",
    // 17
    "__class_getitem__",
    "__getnewargs_ex__",
    "__init_subclass__",
    "__instancecheck__",
    "__subclasscheck__",
    // 18
    "__release_buffer__",
};

// Orders by size first and by bytes only within one size, so "__xor__" (7) stands before
// "__bool__" (8) although 'x' is above 'b'. Equal names compare false both ways, as the sort check
// and the binary search require.
constexpr bool shorter_then_smaller(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The sort check below accepts equal neighbours, so a name entered twice would pass it; the count
// catches that, and must change with each name added or dropped.
static_assert(std::size(kSpecialMethods) == 120);
static_assert(std::ranges::is_sorted(kSpecialMethods, shorter_then_smaller));

// Methods Python calls on objects of any class without a call in the source:
// `{**m}`, `dict(m)` and `f(**m)` call `m.keys()` with no arguments.
constexpr std::string_view kImplicitlyCalledMethods[] = {"keys"};

}  // namespace

// The span views a constant array of static storage, so it stays valid for the whole run. It lacks
// "keys", which only is_data_model_method accepts.
std::span<const std::string_view> special_method_names() { return kSpecialMethods; }

bool is_data_model_method(std::string_view name) {
  // This has to come before the length test: "keys" has 4 characters and would be turned away
  // there.
  if (std::ranges::find(kImplicitlyCalledMethods, name) != std::end(kImplicitlyCalledMethods)) return true;
  // The shortest entry has 6 characters ("__eq__") and the longest 18 ("__release_buffer__"), so
  // other lengths skip the search. A table entry outside this range would never be found unless
  // the bounds move with it.
  if (name.size() < 6 || name.size() > 18) return false;
  // The search must use the comparator the table is sorted by; plain byte order could miss names
  // that are present. "__init__" passes the length test but has no entry, so it gives false.
  return std::ranges::binary_search(kSpecialMethods, name, shorter_then_smaller);
}

std::string mangled_name(std::string_view name, std::string_view class_name) {
  // A name of underscores alone, such as "__" or "___", also ends with two and stays as it is,
  // while "__x_" ends with just one and is mangled.
  if (!name.starts_with("__") || name.ends_with("__") || name.find('.') != std::string_view::npos) {
    return std::string(name);
  }
  const size_t kept = class_name.find_first_not_of('_');
  // An empty class name ends here too. Without this return, substr would be given npos and throw.
  if (kept == std::string_view::npos) return std::string(name);
  // For "__x" in class "__Foo", kept is 2, so the parts are "_", "Foo" and "__x", giving
  // "_Foo__x". The result starts with a single underscore, so mangling it again changes nothing.
  std::string out = "_";
  out.append(class_name.substr(kept));
  out.append(name);
  return out;
}

}  // namespace brevant::model
