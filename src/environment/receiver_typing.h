// The rules by which StaticDefinitions tells what type the checker gives a method's receiver
// and the members reached through it (the receiver's uses, `# type:` comments, a class's own
// member declarations, parameters stored untyped), and how a scope binds a name, which those
// rules read too. Shared by static_definitions.cpp and receiver_typing.cpp only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "python/ast.h"
#include "python/walker.h"

namespace brevant::environment::detail {

// How one scope binds one name: its own statements, compound statements included, and the
// heads of the definitions in it, but not the bodies of those definitions.
class ScopeBindings final : public python::Visitor {
 public:
  explicit ScopeBindings(std::string_view name) : name_(name) {}

  size_t defs = 0;          // `def name`
  size_t classes = 0;       // `class name`
  size_t from_imports = 0;  // `from M import name` (or `... as name`)
  size_t others = 0;        // anything else: assignments, `import`, `global` ...
  size_t stars = 0;         // `from M import *`, which may bind it
  uint32_t last_star = 0;   // where the last of them starts

  void visit_stmt(const python::Stmt& stmt) override;
  void visit_expr(const python::Expr& expr) override;
  void visit_except_handler(const python::ExceptHandler& handler) override;
  void visit_pattern(const python::Pattern& pattern) override;

  size_t total() const { return defs + classes + from_imports + others + stars; }

 private:
  std::string_view name_;
};

ScopeBindings bindings_in(python::List<python::Stmt> body, std::string_view name);

// Whether neither a scope's own statements (a class or function body) nor the module's bind
// the name: a name of the builtins read there is the builtins' own.
bool bound_in_neither(python::List<python::Stmt> scope, python::List<python::Stmt> module_body, std::string_view name);

// In a method body: the call `self.m(...)` at the method name's offset, and whether the
// method uses its first parameter only where its type stays what the class makes it: as the
// object of attribute accesses, as `return self`, and as an argument of a call whose value
// is returned, dropped, raised, stored in an attribute or item, or itself passed straight to
// such a call, alone or as the element of a comprehension without conditions (a call that is
// no condition, nor assigned to a name that a later condition could test), with nothing
// binding the name again (an assignment, a nested parameter, an import, `global`, a pattern
// ...). Any other use (`isinstance(self, ...)`, `self is other`, `ok = check(self)`) may
// narrow the type.
class ReceiverUses final : public python::Visitor {
 public:
  ReceiverUses(std::string_view self_name, uint64_t offset) : self_(self_name), offset_(offset) {}
  bool call_found = false;
  bool other_use = false;

  void visit_expr(const python::Expr& expr) override;
  void visit_stmt(const python::Stmt& stmt) override;
  bool is_self(const python::Expr* expr) const;
  void visit_value_call(const python::Call& call);
  void visit_argument(const python::Expr& argument);
  void visit_arg(const python::Arg& arg) override;
  void visit_except_handler(const python::ExceptHandler& handler) override;
  void visit_pattern(const python::Pattern& pattern) override;
  void visit_type_param(const python::TypeParam& param) override;

 private:
  std::string_view self_;
  uint64_t offset_;
};

// Whether a `# type:` comment may stand in the text from the node's start to the end of the
// line where `until` lies: the checker reads such a comment as an annotation of a function's
// parameters or of an assignment's target. Any `#` followed by `type:` counts, in a string too.
bool may_have_type_comment(std::string_view text, uint64_t start, uint64_t until);
// The same for a function's header, its parameters' own comments and its first line of body.
bool header_may_have_type_comment(std::string_view text, const python::FunctionDef& function);

bool is_special(std::string_view name);
const python::Arg* first_parameter(const python::FunctionDef& function);
bool is_name(const python::Expr* expr, std::string_view name);

// In a method body, for the call `self.a.m(...)` whose `m` starts at the offset: `a`, and
// whether the body names `self.a` only as the object of another attribute access, where no
// assignment to it nor a test of it (`isinstance(self.a, ...)`, `self.a is None`) can narrow
// what the class declares it to be.
class MemberChain final : public python::Visitor {
 public:
  MemberChain(std::string_view self_name, uint64_t offset) : self_(self_name), offset_(offset) {}
  std::optional<std::string_view> member;      // `a`, once the call is found
  std::vector<const python::Attribute*> bare;  // every `self.x` that is no attribute's object

  void visit_expr(const python::Expr& expr) override;
  // Whether the body names `self.a` otherwise than as that object, or as `declaration` (the
  // one store that declares the member, whose value is the declared type again).
  bool narrowed(const python::Attribute* declaration = nullptr) const;

 private:
  std::string_view self_;
  uint64_t offset_;
};

// Every attribute stored or deleted under the name, on any object, and the loads of a name.
class NameUses final : public python::Visitor {
 public:
  explicit NameUses(std::string_view name) : name_(name) {}
  std::vector<const python::Attribute*> attribute_stores;
  size_t name_nodes = 0;

  void visit_expr(const python::Expr& expr) override;

 private:
  std::string_view name_;
};

// Whether every binding of the name in the class is one the checker records as a declaration
// of the class's own member, located in the class: a `def`, an assignment or annotation of
// the plain name among the class body's own statements, or `self.name = ...` in an
// undecorated method (see SelfStores). Whatever the member's value, an answer points there.
bool declared_in_class(const python::ClassDef& class_def, std::string_view name);

// Whether the checker types the value as a class of the builtins from the text alone: a
// string, bytes or number literal, an f-string, a dict, list, set or tuple display or
// comprehension, or a call of one of those classes (`dict()`, `list(items)`, `str(x)`) by a
// name that `unbound` says no scope in reach binds (`str`, `dict[...]` ...), whose methods it
// finds in its stubs.
bool has_builtin_type(const python::Expr& value, const std::function<bool(std::string_view)>& unbound);

// Whether `self.a = v` stores such a value, as the one target of an assignment among the
// statements of the method (compound statements included, nested definitions not), an
// undecorated method that takes an instance as its first parameter `self` (no annotation nor
// `# type:` comment types it), and no `# type:` comment types the assignment; the names the
// value calls are looked up in the method and then in the module's body.
bool stores_builtin_value(std::string_view text, python::List<python::Stmt> module_body,
                          const python::FunctionDef& method, const python::Attribute& store);

// Whether `self.a = p` stores a parameter of the method that has no annotation (nor a type
// comment) and no default (the checker knows nothing of it, and infers nothing for it here,
// the caller checks why), the store is a statement of the method's own body and the method
// names `p` nowhere else.
bool stores_untyped_parameter(std::string_view text, const python::FunctionDef& method, const python::Attribute& store);

}  // namespace brevant::environment::detail
