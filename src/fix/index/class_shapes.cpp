// The decorators and receiver assignments of a module's class statements.
#include "fix/index/class_shapes.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "model/child_bodies.h"
#include "model/definition_index.h"
#include "python/walker.h"

namespace brevant::fix {

using namespace python;

namespace {

// Decorators that hand back the class they are given, by their last name.
constexpr std::string_view kKeepingDecorators[] = {
    "dataclass", "total_ordering", "final",           "runtime_checkable",
    "unique",    "verify",         "type_check_only", "dataclass_transform",
    "skip",      "skipIf",         "skipUnless",      "expectedFailure"};
// The modules they come from, when written as an attribute.
constexpr std::string_view kKeepingModules[] = {
    "dataclasses", "functools", "typing", "typing_extensions", "enum", "pydantic", "pydantic.dataclasses", "unittest",
};

}  // namespace

// Strips at most one call, then splits the dotted name at its last dot and checks both halves.
// `@pydantic.dataclasses.dataclass(...)` gives `dataclass` and `pydantic.dataclasses`, both
// listed, so it keeps the class.
bool keeps_class(const Expr& decorator) {
  const Expr* at = &decorator;
  if (const auto* call = dyn_cast<Call>(at)) at = call->func;  // @dataclass(frozen=True)
  const std::optional<std::string> dotted = dotted_name(*at);
  // A decorator that has no dotted name counts as one that may replace the class, the cautious
  // answer.
  if (!dotted) return false;
  const size_t dot = dotted->rfind('.');
  const std::string_view last =
      dot == std::string::npos ? std::string_view(*dotted) : std::string_view(*dotted).substr(dot + 1);
  if (std::ranges::find(kKeepingDecorators, last) == std::end(kKeepingDecorators)) return false;
  // A bare name, as after `from dataclasses import dataclass`, is accepted on its name alone. A
  // dotted one needs a listed module too: `dc.dataclass` is refused because `dc` is not in the
  // table, even where it is an import alias.
  return dot == std::string::npos ||
         std::ranges::find(kKeepingModules, std::string_view(*dotted).substr(0, dot)) != std::end(kKeepingModules);
}

namespace {

// Unpacking targets are taken apart recursively: with receiver `self`, `self.a, (self.b, *self.c)
// = v` notes a, b and c. The attribute must sit directly on the receiver, so `self.a.b = v` and
// `self.a[0] = v` note nothing: they change the object held in `a`, not the binding of `a`.
void note_target(const Expr& target, std::string_view receiver, std::vector<std::string>& out) {
  if (const auto* attribute = dyn_cast<Attribute>(&target)) {
    const auto* owner = dyn_cast<Name>(attribute->value);
    if (owner != nullptr && owner->id == receiver) out.emplace_back(attribute->attr.text);
  } else if (const auto* tuple = dyn_cast<Tuple>(&target)) {
    for (const Expr* element : tuple->elts) note_target(*element, receiver, out);
  } else if (const auto* list = dyn_cast<ListExpr>(&target)) {
    for (const Expr* element : list->elts) note_target(*element, receiver, out);
  } else if (const auto* starred = dyn_cast<Starred>(&target)) {
    note_target(*starred->value, receiver, out);
  }
}

// The assignments through `receiver` anywhere in a method body, nested
// functions included (they close over it) unless they bind it themselves.
void collect_assignments(List<Stmt> body, std::string_view receiver, std::vector<std::string>& out) {
  for (const Stmt* statement : body) {
    if (const auto* assign = dyn_cast<Assign>(statement)) {
      for (const Expr* target : assign->targets) note_target(*target, receiver, out);
    } else if (const auto* annotated = dyn_cast<AnnAssign>(statement)) {
      // A bare `self.x: int` stores nothing at run time, so only annotations with a value count.
      if (annotated->value != nullptr) note_target(*annotated->target, receiver, out);
    } else if (const auto* augmented = dyn_cast<AugAssign>(statement)) {
      note_target(*augmented->target, receiver, out);
    } else if (const auto* function = dyn_cast<FunctionDef>(statement)) {
      // A parameter with the receiver's name makes that name mean another object inside the nested
      // function, so its assignments say nothing about this instance.
      const Arguments& args = *function->args;
      const auto binds = [&](List<Arg> list) {
        return std::ranges::any_of(list, [&](const Arg* arg) { return arg->arg.text == receiver; });
      };
      if (!binds(args.posonlyargs) && !binds(args.args) && !binds(args.kwonlyargs))
        collect_assignments(function->body, receiver, out);
    } else if (!isa<ClassDef>(statement)) {
      // Other compound statements are entered through their bodies, so `if ready: self.a = 1`
      // counts as well. Class statements end the descent.
      model::for_each_child_body(*statement,
                                 [&](model::StatementList nested) { collect_assignments(nested, receiver, out); });
    }
  }
}

// Needed because a static method gets no receiver: its first parameter is an ordinary argument,
// and assignments through it would be credited to the wrong class.
bool is_staticmethod(const FunctionDef& function) {
  return std::ranges::any_of(function.decorator_list, [](const Expr* decorator) {
    const std::optional<std::string> dotted = dotted_name(*decorator);
    return dotted && (*dotted == "staticmethod" || *dotted == "builtins.staticmethod");
  });
}

// The methods of a class body, in its branches too, but not in nested classes.
void collect_methods(List<Stmt> body, std::vector<std::string>& out) {
  for (const Stmt* statement : body) {
    if (const auto* function = dyn_cast<FunctionDef>(statement)) {
      if (is_staticmethod(*function)) continue;
      const Arguments& args = *function->args;
      // The receiver is whatever the first positional parameter is called, with positional-only
      // ones first: `def m(this, /, x)` gives `this`. Class methods yield `cls` the same way. A
      // method with no such parameter, like `def m(*args)`, adds nothing.
      const Arg* first = !args.posonlyargs.empty() ? args.posonlyargs[0] : !args.args.empty() ? args.args[0] : nullptr;
      if (first != nullptr) collect_assignments(function->body, first->arg.text, out);
    } else if (!isa<ClassDef>(statement)) {
      model::for_each_child_body(*statement, [&](model::StatementList nested) { collect_methods(nested, out); });
    }
  }
}

// Goes by the context of each attribute expression rather than by statement kind or receiver, so
// its result is much wider than that of collect_assignments. It appends to the caller's vector,
// which must outlive it, and may add duplicates.
class StoredAttributes final : public Visitor {
 public:
  explicit StoredAttributes(std::vector<std::string>& out) : out_(out) {}
  void visit_expr(const Expr& expr) override {
    if (const auto* attribute = dyn_cast<Attribute>(&expr); attribute && attribute->ctx != ExprContext::Load)
      out_.emplace_back(attribute->attr.text);
    // The walk must go on below a match, or attributes nested in it would be missed. In `a.b.c =
    // 1` only `c` is stored; `b` is merely loaded.
    walk_expr(*this, expr);
  }

 private:
  std::vector<std::string>& out_;
};

// Unlike collect_assignments, this also takes an annotation without a value, so a field declared
// as `x: int` counts as data. It looks only at statements directly in the class body.
void note_class_data(const ClassDef& class_def, std::vector<std::string>& out) {
  for (const Stmt* statement : class_def.body) {
    if (const auto* assign = dyn_cast<Assign>(statement)) {
      for (const Expr* target : assign->targets) {
        if (const auto* name = dyn_cast<Name>(target)) out.emplace_back(name->id);
      }
    } else if (const auto* annotated = dyn_cast<AnnAssign>(statement)) {
      if (const auto* name = dyn_cast<Name>(annotated->target)) out.emplace_back(name->id);
    }
  }
}

}  // namespace

// The module-wide walk and the class bodies both feed stored_attributes, which is why that list is
// sorted only after the loop, while each class's own names are finished inside it.
ClassShapes class_shapes(List<Stmt> statements, std::span<const model::AnalysedClass> classes) {
  ClassShapes out;
  StoredAttributes stored(out.stored_attributes);
  for (const Stmt* statement : statements) stored.visit_stmt(*statement);
  for (const auto& [statement, qualname] : classes) {
    const ClassDef& class_def = *statement;
    note_class_data(class_def, out.stored_attributes);
    // One unknown decorator is enough to list the class; a class without decorators passes, since
    // all_of holds for an empty list.
    if (!std::ranges::all_of(class_def.decorator_list, [](const Expr* decorator) { return keeps_class(*decorator); }))
      out.replaceable.push_back(qualname);
    std::vector<std::string> names;
    collect_methods(class_def.body, names);
    // Classes whose methods assign nothing get no entry, so a reader must take a missing class as
    // having no such names.
    if (names.empty()) continue;
    std::ranges::sort(names);
    // std::unique drops only neighbouring duplicates, so the sort has to come first: b, a, b
    // becomes a, b, b and then a, b.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    out.receiver_attributes.emplace_back(qualname, std::move(names));
  }
  std::ranges::sort(out.stored_attributes);
  out.stored_attributes.erase(std::unique(out.stored_attributes.begin(), out.stored_attributes.end()),
                              out.stored_attributes.end());
  return out;
}

}  // namespace brevant::fix
