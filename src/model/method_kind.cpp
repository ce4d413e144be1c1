// Telling instance, class and static methods apart by their decorators.
#include "model/method_kind.h"

#include "model/known_symbols.h"

namespace brevant::model {
namespace {

// Whether one decorator denotes the builtin `builtin_name` (staticmethod or
// classmethod), seeing through imports from builtins under other names.
bool denotes_builtin(const python::Expr& decorator, std::string_view builtin_name, const NameSet& imported_names,
                     const KnownSymbols& known, const NameSet& shadowed) {
  if (const auto* name = python::dyn_cast<python::Name>(&decorator)) {
    // The bare builtin name needs no import, but a module-level binding of the same name hides it.
    if (name->id == builtin_name && !shadowed.contains(builtin_name)) return true;
    // Still reached when the builtin name is shadowed, so a name recorded by `from builtins import
    // staticmethod` counts even though the module binds it.
    return imported_names.contains(name->id);
  }
  if (const auto* attribute = python::dyn_cast<python::Attribute>(&decorator)) {
    if (attribute->attr.text != builtin_name) return false;
    // Only a plain name may own the attribute: after `import builtins as b`, `b.staticmethod`
    // matches, but `x.b.staticmethod` does not.
    const auto* owner = python::dyn_cast<python::Name>(attribute->value);
    return owner != nullptr && known.builtins_modules.contains(owner->id);
  }
  // Other expressions, such as a decorator that is a call, denote neither builtin.
  return false;
}

bool any_denotes(python::List<python::Expr> decorators, std::string_view builtin_name, const NameSet& imported_names,
                 const KnownSymbols& known, const NameSet& shadowed) {
  for (const python::Expr* decorator : decorators) {
    if (denotes_builtin(*decorator, builtin_name, imported_names, known, shadowed)) return true;
  }
  return false;
}

}  // namespace

MethodKind method_kind(python::List<python::Expr> decorators, const KnownSymbols& known, const NameSet& shadowed) {
  // All decorators are searched for staticmethod before any is tested for classmethod, so their
  // order does not matter and staticmethod wins when both appear.
  if (any_denotes(decorators, "staticmethod", known.staticmethod_names, known, shadowed)) {
    return MethodKind::StaticMethod;
  }
  if (any_denotes(decorators, "classmethod", known.classmethod_names, known, shadowed)) {
    return MethodKind::ClassMethod;
  }
  return MethodKind::Instance;
}

MethodKind implicit_method_kind(std::string_view name, MethodKind decorated) {
  // An explicit decorator takes precedence: `__init_subclass__` under staticmethod stays a
  // StaticMethod.
  if (decorated == MethodKind::Instance && (name == "__init_subclass__" || name == "__class_getitem__")) {
    return MethodKind::ClassMethod;
  }
  return decorated;
}

}  // namespace brevant::model
