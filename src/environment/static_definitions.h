// The class that defines the method of a call through `self`, read off the package's own
// classes where they settle it, so that the type checker need not be asked: the first class
// of the calling class's method resolution order that defines the method.
#pragma once
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "environment/module_index.h"
#include "environment/self_calls.h"
#include "records/hook_map.h"

namespace brevant::environment {

class StaticDefinitions {
 public:
  StaticDefinitions(const ModuleIndex& index, const ClassTable& table) : index_(index), table_(table) {}

  // The class to file a call `self.m(...)` under, made directly in a method of a top-level
  // class K of an installed package, or none when the type checker may answer otherwise:
  // - the method's first parameter has no annotation (nor a `# type:` comment in the
  //   method's header, which the checker reads as one), and the method uses it only as the
  //   object of attribute accesses (nothing rebinds it or could narrow its type); in a
  //   `staticmethod` it is an argument without a type unless it has a default or a class of
  //   the order but K binds the method's name (the checker lends it the type of the base
  //   method's parameter), or the order is not read whole: K;
  // - K's order (C3) is read off top-level class statements of installed packages' modules
  //   that bind their names once, each base named there or through single
  //   `from M import name` imports; a base of the standard library or the builtins ends the
  //   part of the order that is read (the checker reads those from its stubs), a base that
  //   cannot be followed leaves the call to the checker;
  // - `m` is not private (`__m`), nor special (`__m__`) where a class of the order is
  //   decorated or names a metaclass (the checker may synthesise it);
  // - the first class whose body binds `m` binds it only by `def` statements: that class.
  //   The classes before it bind `m` in no other way, assign no attribute `m`, list no `m`
  //   in `__slots__` and have no `NamedTuple`, `TypedDict` or `Enum` among their bases;
  // - the first class that binds `m` or stores an attribute `m` declares it only by `def`
  //   statements, assignments or annotations of `m` among its body's own statements and
  //   `self.m = ...` in its undecorated methods, lists no `m` in `__slots__` and has none of
  //   those bases, `m` is not special, the call's method is undecorated, and every later
  //   class is read and binds no `m` and stores no attribute `m`: that class;
  // - when no class binds `m`, the whole order was read, or all of it but the builtins'
  //   exception classes (`Exception`, `ValueError` ..., whose stubs lie in `builtins`, which
  //   has no source), and none of the classes read has `__getattr__`, `__getattribute__` or
  //   a metaclass: K, as for an answer of nothing or of the stubs.
  std::optional<model::SymbolRef> defining_class(const SelfCall& call);

  // Whether the type checker's answer for a call `self.a.m(...)` that has no receiver (no
  // annotation types `a`), made directly in an undecorated method of a top-level class K
  // whose first parameter is used as above and names `self.a` only as the object of
  // attribute accesses (or as the target of the store below, when the method makes it),
  // can name no class of the indexed modules, so that the call is filed
  // nowhere. K's whole order is read (no class of the standard library or the builtins but
  // `object`, and the builtins' exception classes whose stubs declare no member `a`: none
  // of a private name, and of a public one none but `BaseException`'s `args`,
  // `with_traceback` and `add_note` on `Exception`, `ValueError`, `UserWarning` and the
  // others that neither add one nor derive from one that does), none of its classes is
  // decorated, names a metaclass, has `__getattr__` or `__getattribute__` or lists `a` in
  // `__slots__`, and exactly one of them declares `a`, once, so that no base lends it a
  // type, and without a `# type:` comment (on the declaration or in its method's header)
  // that would give it one:
  // - as `a = v` in its body, or as `self.a = v` among the statements of one of its
  //   undecorated methods that take an instance (not in a function nested there), where `v`
  //   is a string, bytes or number literal, an f-string, a dict, list, set or tuple display
  //   or comprehension, or a call of such a class by a name of the builtins that neither the
  //   module nor the method or class body binds: a class of the builtins, defined in the
  //   checker's stubs;
  // - as `self.a = p` in its own body of an undecorated method, where `p` is a parameter
  //   without annotation or default that the method names nowhere else, and no other class
  //   binds the method's name (whose parameter would lend `p` its type): the checker knows
  //   nothing of `a` and finds no definition.
  // So too for `cls.a.m(...)` in a method decorated by `@classmethod` alone (a name that
  // neither the module nor K's body binds), with `a` declared in a class body as above,
  // and no `abc.ABC` in the order, whose metaclass lends members to the class object.
  bool names_no_class(const SelfCall& call);

 private:
  struct ClassStatement {
    const python::ClassDef* statement = nullptr;
    const InstalledModule* module = nullptr;
  };
  // The one top-level class statement that binds the class's name; cached per class.
  std::optional<ClassStatement> class_statement(const model::SymbolRef& symbol);
  std::optional<ClassStatement> find_class_statement(const model::SymbolRef& symbol) const;
  // The class statement a base names, through single `from M import name` imports.
  std::optional<model::SymbolRef> follow_base(const model::SymbolRef& base);
  // Whether the checker may give the class members its body does not define: a direct base
  // such as `NamedTuple`, `TypedDict` or `Enum`.
  bool may_synthesise(const model::SymbolRef& symbol);
  // The class's method resolution order (C3), or none where it cannot be read off the
  // package's classes; cached per class.
  const std::optional<std::vector<model::SymbolRef>>& order(const model::SymbolRef& symbol);
  // Whether the classes of the order from the index on are read and none binds the name or
  // stores an attribute of it.
  bool declared_nowhere(const std::vector<model::SymbolRef>& classes, size_t from, std::string_view name);
  // Whether the whole order is read and no class of it but the owner binds the name.
  bool only_binder(const std::vector<model::SymbolRef>& classes, const model::SymbolRef& owner, std::string_view name);

  const ModuleIndex& index_;
  const ClassTable& table_;
  std::map<model::SymbolRef, std::optional<ClassStatement>> statements_;
  std::map<model::SymbolRef, std::optional<std::vector<model::SymbolRef>>> orders_;
  std::vector<model::SymbolRef> computing_;  // the classes whose order is being computed
};

}  // namespace brevant::environment
