// The receiver-typing rules of StaticDefinitions. Every test here errs towards asking, as
// there: a call left unsettled costs a query, a call settled wrongly files its shape under
// another class than the type checker's answer would.
#include "environment/receiver_typing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "model/name_sets.h"

namespace brevant::environment::detail {

using namespace brevant::python;

// Returning at an attribute of the receiver keeps the walk from reaching the name inside it, so a
// receiver name that does get visited here stands somewhere other than before a dot, and counts as
// another use.
void ReceiverUses::visit_expr(const Expr& expr) {
  if (const auto* attribute = dyn_cast<Attribute>(&expr)) {
    if (const auto* object = dyn_cast<Name>(attribute->value); object != nullptr && object->id == self_) {
      const uint64_t end = attribute->range.end;
      // The method name is the last thing in the attribute, so it starts at the end less its
      // length: `self.run` ending at 28 has `run` at 25. The first test keeps the unsigned
      // subtraction from wrapping.
      if (end >= attribute->attr.text.size() && end - attribute->attr.text.size() == offset_) call_found = true;
      return;
    }
  } else if (const auto* name = dyn_cast<Name>(&expr); name != nullptr && name->id == self_) {
    other_use = true;
  }
  walk_expr(*this, expr);
}

// Singles out the statements whose value is neither tested nor kept in a plain name. For the
// others `value` stays null and the generic walk at the end counts a bare receiver as another use.
void ReceiverUses::visit_stmt(const Stmt& stmt) {
  const Expr* value = nullptr;
  if (const auto* returned = dyn_cast<Return>(&stmt)) {
    if (is_self(returned->value)) return;
    value = returned->value;
  } else if (const auto* expression = dyn_cast<ExprStmt>(&stmt)) {
    value = expression->value;
  } else if (const auto* assign = dyn_cast<Assign>(&stmt);
             assign != nullptr && std::ranges::all_of(assign->targets, [](const Expr* target) {
               return isa<Attribute>(target) || isa<Subscript>(target);
             })) {
    for (const Expr* target : assign->targets) visit_expr(*target);
    value = assign->value;
  } else if (const auto* raised = dyn_cast<Raise>(&stmt)) {
    // The return after a value call skips the generic walk, so the cause has to be visited here,
    // as the targets of an assignment are above. When the value is no call both are walked twice,
    // which is harmless: the flags are set and not cleared.
    if (raised->cause != nullptr) visit_expr(*raised->cause);
    value = raised->exc;
  }
  if (const auto* call = dyn_cast<Call>(value)) {
    visit_value_call(*call);
    return;
  }
  // These statements bind names that are plain identifiers in the tree, not Name nodes, so
  // visit_expr would not notice `def self()` or `import x as self`.
  ScopeBindings bindings(self_);
  if (const auto* function = dyn_cast<FunctionDef>(&stmt)) {
    if (function->name.text == self_) other_use = true;
  } else if (const auto* class_def = dyn_cast<ClassDef>(&stmt)) {
    if (class_def->name.text == self_) other_use = true;
  } else if (isa<Import>(&stmt) || isa<ImportFrom>(&stmt) || isa<Global>(&stmt) || isa<Nonlocal>(&stmt)) {
    bindings.visit_stmt(stmt);
    if (bindings.total() != 0) other_use = true;
  }
  walk_stmt(*this, stmt);
}

bool ReceiverUses::is_self(const Expr* expr) const {
  const auto* name = dyn_cast<Name>(expr);
  return name != nullptr && name->id == self_;
}

// A call whose value is no condition: the receiver may be one of its arguments, and so
// may a call of the same kind (`raise Error(describe(self))`).
void ReceiverUses::visit_value_call(const Call& call) {
  // The callee goes through the strict visit: `self.m(...)` is an attribute access and passes, but
  // calling the receiver itself, `self(...)`, is another use.
  visit_expr(*call.func);
  for (const Expr* argument : call.args) visit_argument(*argument);
  for (const Keyword* keyword : call.keywords) visit_argument(*keyword->value);
}

// An argument of such a call: the receiver itself, such a call, or a comprehension without
// conditions whose element is one of those (`tuple(self.m(x, self) for x in items)`).
void ReceiverUses::visit_argument(const Expr& argument) {
  if (is_self(&argument)) return;
  if (const auto* inner = dyn_cast<Call>(&argument)) {
    visit_value_call(*inner);
    return;
  }
  // Returns false before visiting anything when a generator has a condition, and the caller then
  // walks the whole argument strictly. True means that targets, iterables and element are already
  // dealt with; only the element may be the receiver, so `for x in self` still counts as another
  // use.
  auto comprehension = [&](const Expr* element, List<Comprehension> generators) {
    if (std::ranges::any_of(generators, [](const Comprehension* generator) { return !generator->ifs.empty(); }))
      return false;
    for (const Comprehension* generator : generators) {
      visit_expr(*generator->target);
      visit_expr(*generator->iter);
    }
    visit_argument(*element);
    return true;
  };
  if (const auto* generator = dyn_cast<GeneratorExp>(&argument)) {
    if (comprehension(generator->elt, generator->generators)) return;
  } else if (const auto* list = dyn_cast<ListComp>(&argument)) {
    if (comprehension(list->elt, list->generators)) return;
  } else if (const auto* set = dyn_cast<SetComp>(&argument)) {
    if (comprehension(set->elt, set->generators)) return;
  }
  visit_expr(argument);
}

// A nested function or lambda whose parameter has the receiver's name gives that name another
// meaning in its body, where attribute accesses would otherwise be taken for the receiver's.
void ReceiverUses::visit_arg(const Arg& arg) {
  if (arg.arg.text == self_) other_use = true;
  walk_arg(*this, arg);
}

// The name in `except E as self` is an identifier and not a Name node, so it needs its own test.
void ReceiverUses::visit_except_handler(const ExceptHandler& handler) {
  if (handler.name && handler.name->text == self_) other_use = true;
  walk_except_handler(*this, handler);
}

// Captures in a pattern are identifiers too, so ScopeBindings finds them. Nested patterns may be
// examined more than once, which can only set the same flag again.
void ReceiverUses::visit_pattern(const Pattern& pattern) {
  ScopeBindings bindings(self_);
  bindings.visit_pattern(pattern);
  if (bindings.total() != 0) other_use = true;
  walk_pattern(*this, pattern);
}

void ReceiverUses::visit_type_param(const TypeParam& param) {
  std::string_view name;
  if (const auto* type_var = dyn_cast<TypeVar>(&param)) name = type_var->name.text;
  if (const auto* spec = dyn_cast<ParamSpec>(&param)) name = spec->name.text;
  if (const auto* tuple = dyn_cast<TypeVarTuple>(&param)) name = tuple->name.text;
  if (name == self_) other_use = true;
  walk_type_param(*this, param);
}

// In `x = f()  # type: int` the hash is at 9, the space after it is skipped, and `type:` is
// matched at 11. The node itself ends at 7, which is why the span must run on to the end of the
// line.
bool may_have_type_comment(std::string_view text, uint64_t start, uint64_t until) {
  if (start >= text.size()) return false;
  // Clamping `until` keeps the search within the text. Without a newline after it, the span runs
  // to the end of the text.
  const size_t line_end = text.find('\n', std::min<uint64_t>(until, text.size()));
  const std::string_view span =
      text.substr(start, (line_end == std::string_view::npos ? text.size() : line_end) - start);
  // Each hash is tried in turn, so in `# note  # type: int` the second one still matches after the
  // first has failed.
  for (size_t hash = span.find('#'); hash != std::string_view::npos; hash = span.find('#', hash + 1)) {
    size_t at = hash + 1;
    while (at < span.size() && (span[at] == ' ' || span[at] == '\t')) ++at;
    if (span.substr(at).starts_with("type:")) return true;
  }
  return false;
}

bool header_may_have_type_comment(std::string_view text, const FunctionDef& function) {
  // Scanning up to the first body statement takes in a comment on a line of its own below the
  // `def`, and the rest of that statement's line as well. An empty body falls back to the
  // function's end.
  const uint64_t until = function.body.empty() ? function.range.end : function.body.front()->range.start;
  return may_have_type_comment(text, function.range.start, until);
}

// The length test rejects names made of underscores alone up to `____`, in which the prefix and
// the suffix would overlap or leave nothing between them.
bool is_special(std::string_view name) { return name.size() > 4 && name.starts_with("__") && name.ends_with("__"); }

// Positional-only parameters come first in a signature, so they are looked at before the ordinary
// ones. A method with neither, such as `def m(*args)`, gives null, which callers must handle.
const Arg* first_parameter(const FunctionDef& function) {
  if (function.args == nullptr) return nullptr;
  if (!function.args->posonlyargs.empty()) return function.args->posonlyargs.front();
  if (!function.args->args.empty()) return function.args->args.front();
  return nullptr;
}

bool is_name(const Expr* expr, std::string_view name) {
  const auto* found = dyn_cast<Name>(expr);
  return found != nullptr && found->id == name;
}

void MemberChain::visit_expr(const Expr& expr) {
  if (const auto* outer = dyn_cast<Attribute>(&expr)) {
    // For `self.a.m` the outer attribute is `m` and the inner one `a`. Returning below keeps
    // `self.a` out of `bare`; a longer chain such as `self.a.b.c` first walks down until it
    // reaches this shape.
    if (const auto* inner = dyn_cast<Attribute>(outer->value); inner != nullptr && is_name(inner->value, self_)) {
      const uint64_t end = outer->range.end;
      if (end >= outer->attr.text.size() && end - outer->attr.text.size() == offset_) member = inner->attr.text;
      return;  // `self.x` as an object: nothing below it to see
    }
    if (is_name(outer->value, self_)) bare.push_back(outer);
  }
  walk_expr(*this, expr);
}

// Call this after the body has been visited and `member` has been set, since it is dereferenced
// without a test. The declaration is recognised by node identity, so a second store to the same
// member still counts as narrowing.
bool MemberChain::narrowed(const Attribute* declaration) const {
  return std::ranges::any_of(
      bare, [&](const Attribute* attribute) { return attribute->attr.text == *member && attribute != declaration; });
}

// Stores and deletions of the attribute are collected whatever object they are made on. The count
// of Name nodes has no such test of context: loads, stores and deletions all add to it.
void NameUses::visit_expr(const Expr& expr) {
  if (const auto* attribute = dyn_cast<Attribute>(&expr);
      attribute != nullptr && attribute->attr.text == name_ && attribute->ctx != ExprContext::Load)
    attribute_stores.push_back(attribute);
  if (is_name(&expr, name_)) ++name_nodes;
  walk_expr(*this, expr);
}

namespace {

// The assignments `self.name = ...` (annotated or not) in the method, outside the functions
// and classes nested in it, `self` its first parameter.
class SelfStores final : public Visitor {
 public:
  SelfStores(std::string_view self_name, std::string_view name) : self_(self_name), name_(name) {}
  std::vector<const Expr*> targets;

  void visit_stmt(const Stmt& stmt) override {
    // A nested function or class has its own parameters and scope, so its `self` need not be this
    // method's.
    if (isa<FunctionDef>(&stmt) || isa<ClassDef>(&stmt)) return;
    if (const auto* assign = dyn_cast<Assign>(&stmt)) {
      for (const Expr* target : assign->targets) add(target);
    } else if (const auto* annotated = dyn_cast<AnnAssign>(&stmt)) {
      add(annotated->target);
    }
    walk_stmt(*this, stmt);
  }

 private:
  void add(const Expr* target) {
    // Only a target that is itself the attribute matches. For `self.a, self.b = pair` the target
    // is a tuple, so nothing is added, and declared_in_class then finds a store without a
    // declaration.
    const auto* attribute = dyn_cast<Attribute>(target);
    if (attribute != nullptr && attribute->attr.text == name_ && is_name(attribute->value, self_))
      targets.push_back(target);
  }
  std::string_view self_;
  std::string_view name_;
};

}  // namespace

// Works by comparing two counts and then two sets of nodes: bindings of the plain name first,
// attribute stores second. A name that the class does not bind at all passes both tests.
bool declared_in_class(const ClassDef& class_def, std::string_view name) {
  size_t plain = 0;
  for (const Stmt* stmt : class_def.body) {
    if (const auto* function = dyn_cast<FunctionDef>(stmt)) {
      plain += function->name.text == name;
    } else if (const auto* assign = dyn_cast<Assign>(stmt)) {
      plain += static_cast<size_t>(
          std::ranges::count_if(assign->targets, [&](const Expr* target) { return is_name(target, name); }));
    } else if (const auto* annotated = dyn_cast<AnnAssign>(stmt)) {
      plain += is_name(annotated->target, name);
    }
  }
  // A binding in a compound statement raises the total but not `plain`: `x = 1` followed by `if c:
  // x = 2` gives 1 against 2, and the answer is false.
  if (plain != bindings_in(class_def.body, name).total()) return false;
  // This walk covers the whole class body and any object, so `other.x = 1` is collected too. It is
  // not among the declared targets gathered below, and so makes the result false.
  NameUses stores(name);
  stores.visit_body(class_def.body);
  std::vector<const Expr*> declared;
  for (const Stmt* stmt : class_def.body) {
    const auto* method = dyn_cast<FunctionDef>(stmt);
    const Arg* self = method == nullptr ? nullptr : first_parameter(*method);
    // A decorator may change what the first parameter is, as `@staticmethod` does, so stores in
    // decorated methods are not accepted as declarations.
    if (self == nullptr || !method->decorator_list.empty()) continue;
    SelfStores own(self->arg.text, name);
    own.visit_body(method->body);
    declared.insert(declared.end(), own.targets.begin(), own.targets.end());
  }
  return std::ranges::all_of(stores.attribute_stores, [&](const Attribute* store) {
    return std::ranges::find(declared, store) != declared.end();
  });
}

bool has_builtin_type(const Expr& value, const std::function<bool(std::string_view)>& unbound) {
  if (const auto* call = dyn_cast<Call>(&value)) {
    static constexpr std::array<std::string_view, 11> kClasses = {
        "bytearray", "bytes", "complex", "dict", "float", "frozenset", "int", "list", "set", "str", "tuple"};
    const auto* callee = dyn_cast<Name>(call->func);
    // The name alone is not enough: after `list = Other` in a scope in reach, `list()` no longer
    // makes a builtin list.
    return callee != nullptr && std::ranges::find(kClasses, callee->id) != kClasses.end() && unbound(callee->id);
  }
  if (const auto* constant = dyn_cast<Constant>(&value)) {
    switch (constant->value.kind) {
      case ConstantKind::Str:
      case ConstantKind::Bytes:
      case ConstantKind::Int:
      case ConstantKind::Float:
      case ConstantKind::Complex: return true;
      default:  // `None`, `True`, `False`, `...`: types the stubs spell otherwise
        return false;
    }
  }
  // A generator expression is left out, since its value is a generator and not one of these
  // containers.
  return isa<JoinedStr>(&value) || isa<Dict>(&value) || isa<DictComp>(&value) || isa<ListComp>(&value) ||
         isa<ListExpr>(&value) || isa<Set>(&value) || isa<SetComp>(&value) || isa<Tuple>(&value);
}

namespace {

// The assignment whose one target is the node, among the statements of a body and of the
// compound statements in it, not those of nested definitions.
class AssignmentOf final : public Visitor {
 public:
  explicit AssignmentOf(const Expr* target) : target_(target) {}
  const Assign* found = nullptr;

  void visit_stmt(const Stmt& stmt) override {
    if (found != nullptr || isa<FunctionDef>(&stmt) || isa<ClassDef>(&stmt)) return;
    // The target is compared by node identity, so an equal-looking store elsewhere is not taken
    // for it. A chained `self.a = self.b = []` has two targets and finds nothing.
    if (const auto* assign = dyn_cast<Assign>(&stmt);
        assign != nullptr && assign->targets.size() == 1 && assign->targets.front() == target_) {
      found = assign;
      return;
    }
    walk_stmt(*this, stmt);
  }
  // Assignments are statements, so the walk need not descend into expressions.
  void visit_expr(const Expr&) override {}

 private:
  const Expr* target_;
};

}  // namespace

bool stores_builtin_value(std::string_view text, List<Stmt> module_body, const FunctionDef& method,
                          const Attribute& store) {
  const std::string_view name = method.name.text;
  // Python passes the class, not an instance, as first argument to these three methods even
  // without a decorator.
  if (method.args == nullptr || !method.decorator_list.empty() || name == "__new__" || name == "__init_subclass__" ||
      name == "__class_getitem__" || header_may_have_type_comment(text, method))
    return false;
  const Arg* self = first_parameter(method);
  if (self == nullptr || self->annotation != nullptr || !is_name(store.value, self->arg.text) ||
      store.ctx != ExprContext::Store)
    return false;
  AssignmentOf assignment(&store);
  assignment.visit_body(method.body);
  const Assign* assign = assignment.found;
  // Parameters are not bindings in the method's body, so they are checked separately: with `def
  // m(self, list)`, the call `list()` reaches the argument.
  const auto unbound = [&](std::string_view name) {
    bool parameter = false;
    model::for_each_parameter_name(*method.args, [&](std::string_view each) { parameter |= each == name; });
    return !parameter && bound_in_neither(method.body, module_body, name);
  };
  return assign != nullptr && has_builtin_type(*assign->value, unbound) &&
         !may_have_type_comment(text, assign->range.start, assign->range.end);
}

bool stores_untyped_parameter(std::string_view text, const FunctionDef& method, const Attribute& store) {
  if (method.args == nullptr || !method.decorator_list.empty() || header_may_have_type_comment(text, method))
    return false;
  const Arg* self = first_parameter(method);
  if (self == nullptr || !is_name(store.value, self->arg.text) || store.ctx != ExprContext::Store) return false;
  const Assign* assign = nullptr;
  // Only the method's own statements are searched, so a store under an `if` or in a loop leaves
  // `assign` null and the answer false.
  for (const Stmt* stmt : method.body) {
    const auto* candidate = dyn_cast<Assign>(stmt);
    if (candidate != nullptr && candidate->targets.size() == 1 && candidate->targets.front() == &store)
      assign = candidate;
  }
  const auto* value = assign == nullptr ? nullptr : dyn_cast<Name>(assign->value);
  if (value == nullptr || may_have_type_comment(text, assign->range.start, assign->range.end)) return false;
  const Arguments& args = *method.args;
  const size_t positional = args.posonlyargs.size() + args.args.size();
  const Arg* parameter = nullptr;
  // Starts at 1 to pass over the receiver, and numbers positional-only and ordinary parameters as
  // one sequence.
  for (size_t i = 1; i < positional; ++i) {
    const Arg* arg = i < args.posonlyargs.size() ? args.posonlyargs[i] : args.args[i - args.posonlyargs.size()];
    // Defaults belong to the last positional parameters. In `def m(self, a, b=1)` there are 3
    // positional and 1 default: `a` gives 1 + 1 < 3 and is accepted, `b` gives 2 + 1 = 3 and is
    // not.
    if (arg->arg.text == value->id && i + args.defaults.size() < positional) parameter = arg;
  }
  for (size_t i = 0; i < args.kwonlyargs.size(); ++i) {
    // `kw_defaults` runs parallel to `kwonlyargs`, with null where a parameter has no default.
    // `*args` and `**kwargs` are not searched, so storing one of them is refused below.
    if (args.kwonlyargs[i]->arg.text == value->id && args.kw_defaults[i] == nullptr) parameter = args.kwonlyargs[i];
  }
  if (parameter == nullptr || parameter->annotation != nullptr) return false;
  NameUses uses(value->id);
  uses.visit_body(method.body);
  // The one Name node allowed is the value of the store itself. The second test catches bindings
  // that have no Name node, such as `import p`.
  return uses.name_nodes == 1 && bindings_in(method.body, value->id).total() == 0;
}

}  // namespace brevant::environment::detail
