// Every test here errs towards asking: a call left unsettled costs a query, a call settled
// wrongly files its shape under another class than the type checker's answer would.
#include "environment/static_definitions.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "environment/receiver_typing.h"
#include "model/builtin_names.h"
#include "model/stdlib_modules.h"
#include "python/walker.h"
#include "support/c3_merge.h"

namespace brevant::environment {

using namespace brevant::python;

namespace detail {

void ScopeBindings::visit_stmt(const Stmt& stmt) {
  if (const auto* function = dyn_cast<FunctionDef>(&stmt)) {
    if (function->name.text == name_) ++defs;
    walk_definition_head(*this, stmt);
    return;
  }
  if (const auto* class_def = dyn_cast<ClassDef>(&stmt)) {
    if (class_def->name.text == name_) ++classes;
    walk_definition_head(*this, stmt);
    return;
  }
  if (const auto* import = dyn_cast<Import>(&stmt)) {
    for (const Alias* alias : import->names) {
      const std::string_view bound =
          alias->asname ? alias->asname->text : alias->name.text.substr(0, alias->name.text.find('.'));
      if (bound == name_) ++others;
    }
  } else if (const auto* from = dyn_cast<ImportFrom>(&stmt)) {
    for (const Alias* alias : from->names) {
      if (alias->name.text == "*") {
        ++stars;
        last_star = std::max(last_star, stmt.range.start);
      } else if ((alias->asname ? alias->asname->text : alias->name.text) == name_) {
        ++from_imports;
      }
    }
  } else if (const auto* global = dyn_cast<Global>(&stmt)) {
    others += static_cast<size_t>(std::ranges::count(global->names, name_, &Identifier::text));
  } else if (const auto* nonlocal = dyn_cast<Nonlocal>(&stmt)) {
    others += static_cast<size_t>(std::ranges::count(nonlocal->names, name_, &Identifier::text));
  }
  walk_stmt(*this, stmt);
}

// Lambdas and comprehensions are walked too: a name they bind only makes this answer
// more careful.
void ScopeBindings::visit_expr(const Expr& expr) {
  if (const auto* name = dyn_cast<Name>(&expr); name != nullptr && name->id == name_ && name->ctx != ExprContext::Load)
    ++others;
  walk_expr(*this, expr);
}

void ScopeBindings::visit_except_handler(const ExceptHandler& handler) {
  if (handler.name && handler.name->text == name_) ++others;
  walk_except_handler(*this, handler);
}

void ScopeBindings::visit_pattern(const Pattern& pattern) {
  if (const auto* as = dyn_cast<MatchAs>(&pattern); as != nullptr && as->name && as->name->text == name_) ++others;
  if (const auto* star = dyn_cast<MatchStar>(&pattern); star != nullptr && star->name && star->name->text == name_)
    ++others;
  if (const auto* mapping = dyn_cast<MatchMapping>(&pattern);
      mapping != nullptr && mapping->rest && mapping->rest->text == name_)
    ++others;
  walk_pattern(*this, pattern);
}

ScopeBindings bindings_in(List<Stmt> body, std::string_view name) {
  ScopeBindings bindings(name);
  bindings.visit_body(body);
  return bindings;
}

bool bound_in_neither(List<Stmt> scope, List<Stmt> module_body, std::string_view name) {
  return bindings_in(scope, name).total() == 0 && bindings_in(module_body, name).total() == 0;
}

}  // namespace detail

namespace {

// Whether anything in the subtree assigns or deletes an attribute of the name, on any object.
class AttributeStores final : public Visitor {
 public:
  explicit AttributeStores(std::string_view name) : name_(name) {}
  bool found = false;

  void visit_expr(const Expr& expr) override {
    if (const auto* attribute = dyn_cast<Attribute>(&expr);
        attribute != nullptr && attribute->attr.text == name_ && attribute->ctx != ExprContext::Load)
      found = true;
    if (!found) walk_expr(*this, expr);
  }

 private:
  std::string_view name_;
};

// Whether a string constant spells the name anywhere in the expression.
class SpelledName final : public Visitor {
 public:
  explicit SpelledName(std::string_view name) : name_(name) {}
  bool found = false;

  void visit_expr(const Expr& expr) override {
    if (const auto* constant = dyn_cast<Constant>(&expr);
        constant != nullptr && constant->value.kind == ConstantKind::Str && constant->value.text == name_)
      found = true;
    if (!found) walk_expr(*this, expr);
  }

 private:
  std::string_view name_;
};

// Whether a `__slots__` of the class body may list the name.
bool slots_list(const ClassDef& class_def, std::string_view name) {
  auto is_slots = [](const Expr* target) {
    const auto* target_name = dyn_cast<Name>(target);
    return target_name != nullptr && target_name->id == "__slots__";
  };
  SpelledName spelled(name);
  for (const Stmt* stmt : class_def.body) {
    if (const auto* assign = dyn_cast<Assign>(stmt)) {
      if (std::ranges::any_of(assign->targets, is_slots)) spelled.visit_expr(*assign->value);
    } else if (const auto* annotated = dyn_cast<AnnAssign>(stmt)) {
      if (is_slots(annotated->target) && annotated->value != nullptr) spelled.visit_expr(*annotated->value);
    } else if (const auto* augmented = dyn_cast<AugAssign>(stmt)) {
      if (is_slots(augmented->target)) spelled.visit_expr(*augmented->value);
    } else {
      detail::ScopeBindings other("__slots__");
      other.visit_stmt(*stmt);
      if (other.total() != 0) return true;  // bound some other way: it may hold anything
    }
  }
  return spelled.found;
}

std::string_view last_name(const Expr& expr) {
  if (const auto* name = dyn_cast<Name>(&expr)) return name->id;
  if (const auto* attribute = dyn_cast<Attribute>(&expr)) return attribute->attr.text;
  return {};
}

// Whether the checker can follow the base expression as written: a name, `m.Name`, or a
// longer chain `a.b.Name` only where the module imports `a.b` itself; a submodule reached
// as an attribute of its package is known to the checker only through such an import.
bool follows_as_written(const Expr& base, List<Stmt> module_body) {
  const Expr* expr = &base;
  while (const auto* subscript = dyn_cast<Subscript>(expr)) expr = subscript->value;
  const auto* attribute = dyn_cast<Attribute>(expr);
  if (attribute == nullptr || !isa<Attribute>(attribute->value)) return true;
  const std::optional<std::string> module = dotted_name(*attribute->value);
  if (!module) return false;
  for (const Stmt* stmt : module_body) {
    const auto* import = dyn_cast<Import>(stmt);
    if (import == nullptr) continue;
    for (const Alias* alias : import->names) {
      if (!alias->asname && alias->name.text == *module) return true;
    }
  }
  return false;
}

bool contains(const Node& node, uint64_t offset) { return node.range.start <= offset && offset < node.range.end; }

// How an order names a class of the builtins: the checker reads it from its stubs.
constexpr std::string_view kBuiltinsPrefix = "builtins.";

// Whether an entry of an order is one of the builtins' exception classes (the groups aside,
// which are generic). The stubs define each of them, and their bases, in `builtins` alone,
// which has no source: whatever the checker finds on them is filed nowhere, and it declares no
// member of a private name (`_x`) on them.
bool is_builtin_exception(const model::SymbolRef& symbol) {
  if (!symbol.module.empty() || !symbol.name.starts_with(kBuiltinsPrefix)) return false;
  const std::string_view name = std::string_view(symbol.name).substr(kBuiltinsPrefix.size());
  if (name == "BaseException" || name == "GeneratorExit" || name == "KeyboardInterrupt" || name == "SystemExit" ||
      name == "StopIteration" || name == "StopAsyncIteration")
    return true;
  return name.ends_with("Error") || name.ends_with("Exception") || name.ends_with("Warning");
}

// Whether the stubs may give one of the builtins' exception classes (see
// is_builtin_exception) a member of the name, declared on it or on one of its bases there: no
// private name (`_x`) on any; `args`, `with_traceback` and `add_note` on each, from
// `BaseException`; no other public name on the classes listed here, which add none and
// derive from none that adds one. Any other may have one (`OSError.errno`,
// `ModuleNotFoundError.name` from `ImportError` ...).
bool builtin_exception_may_declare(const model::SymbolRef& symbol, std::string_view member) {
  if (member.starts_with('_')) return false;
  if (member == "args" || member == "with_traceback" || member == "add_note") return true;
  const std::string_view name = std::string_view(symbol.name).substr(kBuiltinsPrefix.size());
  // clang-format off
  static constexpr std::string_view kAddingNone[] = {
      "ArithmeticError", "AssertionError", "BaseException", "BufferError", "BytesWarning", "DeprecationWarning",
      "EOFError", "EncodingWarning", "Exception", "FloatingPointError", "FutureWarning", "GeneratorExit",
      "ImportWarning", "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
      "NotImplementedError", "OverflowError", "PendingDeprecationWarning", "RecursionError", "ReferenceError",
      "ResourceWarning", "RuntimeError", "RuntimeWarning", "SyntaxWarning", "SystemError",
      "TypeError", "UnicodeError", "UnicodeWarning", "UserWarning", "ValueError", "Warning", "ZeroDivisionError"};
  // clang-format on
  return std::ranges::count(kAddingNone, name) == 0;
}

// Whether an entry of an order declares no member of the name: `abc.ABC`, whose stubs and
// source declare `__slots__` alone (its metaclass lends members to the class object, not to
// instances).
bool declares_nothing(const model::SymbolRef& symbol, std::string_view name) {
  return symbol.module.empty() && symbol.name == "abc.ABC" && !detail::is_special(name);
}

// The method of the class statement whose text holds the offset, or none.
const FunctionDef* method_at(const ClassDef& class_def, uint64_t offset) {
  const FunctionDef* function = nullptr;
  for (const Stmt* member : class_def.body) {
    const auto* candidate = dyn_cast<FunctionDef>(member);
    if (candidate != nullptr && contains(*candidate, offset)) function = candidate;
  }
  return function;
}

// Whether the method's first parameter is an instance: it is undecorated, and not one of the
// special methods that take the class without a decorator.
bool receives_an_instance(const FunctionDef& function) {
  const std::string_view name = function.name.text;
  return function.decorator_list.empty() && name != "__new__" && name != "__init_subclass__" &&
         name != "__class_getitem__";
}

// Whether the method is decorated by `@classmethod` alone, a name that neither the class body
// nor the module binds: its first parameter is the class.
bool receives_the_class(const FunctionDef& function, const ClassDef& class_def, List<Stmt> module_body) {
  if (function.decorator_list.size() != 1) return false;
  const auto* decorator = dyn_cast<Name>(function.decorator_list.front());
  return decorator != nullptr && decorator->id == "classmethod" &&
         detail::bound_in_neither(class_def.body, module_body, "classmethod");
}

}  // namespace

std::optional<StaticDefinitions::ClassStatement> StaticDefinitions::class_statement(const model::SymbolRef& symbol) {
  if (auto known = statements_.find(symbol); known != statements_.end()) return known->second;
  return statements_.insert_or_assign(symbol, find_class_statement(symbol)).first->second;
}

std::optional<StaticDefinitions::ClassStatement> StaticDefinitions::find_class_statement(
    const model::SymbolRef& symbol) const {
  auto module = index_.find(symbol.module);
  auto classes = table_.find(symbol.module);
  if (module == index_.end() || classes == table_.end() || module->second.stdlib || classes->second.dynamic)
    return std::nullopt;
  // Bound once, by a top-level class statement; a star import before it changes nothing.
  const detail::ScopeBindings bindings = detail::bindings_in(module->second.tree.body, symbol.name);
  if (bindings.classes != 1 || bindings.total() != 1 + bindings.stars) return std::nullopt;
  for (const Stmt* stmt : module->second.tree.body) {
    const auto* class_def = dyn_cast<ClassDef>(stmt);
    if (class_def == nullptr || class_def->name.text != symbol.name) continue;
    if (bindings.stars != 0 && bindings.last_star > class_def->range.start) return std::nullopt;
    return ClassStatement{class_def, &module->second};
  }
  return std::nullopt;  // bound by a class statement inside a compound statement
}

std::optional<model::SymbolRef> StaticDefinitions::follow_base(const model::SymbolRef& base) {
  model::SymbolRef symbol = base;
  const auto opaque = [&] { return model::SymbolRef{"", symbol.module + "." + symbol.name}; };
  for (size_t steps = 0; steps < 64; ++steps) {
    auto module = table_.find(symbol.module);
    auto module_entry = index_.find(symbol.module);
    if (module_entry != index_.end() && module_entry->second.stdlib) return opaque();
    if (module == table_.end() || module_entry == index_.end()) {
      const std::string top = symbol.module.substr(0, symbol.module.find('.'));
      if (model::is_stdlib_module_name(top) || model::may_be_builtin_module(top)) return opaque();
      return std::nullopt;
    }
    if (module->second.dynamic) return std::nullopt;
    if (module->second.classes.contains(symbol.name)) return symbol;
    const detail::ScopeBindings bindings = detail::bindings_in(module_entry->second.tree.body, symbol.name);
    if (bindings.total() == 0 && symbol.module == base.module && model::is_builtin_name(symbol.name))
      return model::SymbolRef{"", std::string(kBuiltinsPrefix) + symbol.name};  // a built-in class
    if (bindings.from_imports != 1 || bindings.total() != 1) return std::nullopt;
    auto bound = module->second.bindings.find(symbol.name);
    if (bound == module->second.bindings.end() || !bound->second.is_symbol()) return std::nullopt;
    symbol = model::SymbolRef{bound->second.module, *bound->second.name};
  }
  return std::nullopt;
}

bool StaticDefinitions::may_synthesise(const model::SymbolRef& symbol) {
  for (const model::SymbolRef& written : table_.at(symbol.module).classes.at(symbol.name)) {
    std::optional<model::SymbolRef> base = follow_base(written);
    if (!base || !base->module.empty()) continue;
    const size_t dot = base->name.rfind('.');
    const std::string_view module = std::string_view(base->name).substr(0, dot);
    const std::string_view name = std::string_view(base->name).substr(dot + 1);
    if (module == "enum") return true;
    if ((module == "typing" || module == "typing_extensions") && (name == "NamedTuple" || name == "TypedDict"))
      return true;
  }
  return false;
}

const std::optional<std::vector<model::SymbolRef>>& StaticDefinitions::order(const model::SymbolRef& symbol) {
  if (auto known = orders_.find(symbol); known != orders_.end()) return known->second;
  static const std::optional<std::vector<model::SymbolRef>> kNone;
  if (std::ranges::find(computing_, symbol) != computing_.end()) return kNone;  // a cycle
  computing_.push_back(symbol);
  auto compute = [&]() -> std::optional<std::vector<model::SymbolRef>> {
    const std::optional<ClassStatement> statement = class_statement(symbol);
    if (!statement) return std::nullopt;
    const ModuleClasses& module = table_.at(symbol.module);
    const std::vector<model::SymbolRef>& written = module.classes.at(symbol.name);
    auto facts = module.facts.find(symbol.name);
    if (written.size() != statement->statement->bases.size() ||
        (facts != module.facts.end() && !facts->second.unnamed_base.empty()))
      return std::nullopt;
    std::vector<std::vector<model::SymbolRef>> sequences;
    std::vector<model::SymbolRef> bases;
    for (size_t i = 0; i < written.size(); ++i) {
      // `object` as written, where the module binds no such name, adds nothing: it ends
      // every order anyway.
      const auto* plain = dyn_cast<Name>(statement->statement->bases[i]);
      if (plain != nullptr && plain->id == "object" && module.star_modules.empty() &&
          detail::bindings_in(statement->module->tree.body, "object").total() == 0)
        continue;
      if (!follows_as_written(*statement->statement->bases[i], statement->module->tree.body)) return std::nullopt;
      std::optional<model::SymbolRef> base = follow_base(written[i]);
      if (!base) return std::nullopt;
      if (base->module.empty()) {
        sequences.push_back({*base});
      } else {
        const std::optional<std::vector<model::SymbolRef>>& base_order = order(*base);
        if (!base_order) return std::nullopt;
        sequences.push_back(*base_order);
      }
      bases.push_back(*base);
    }
    sequences.push_back(std::move(bases));
    std::vector<model::SymbolRef> merged{symbol};
    if (!support::c3_merge(sequences, merged)) return std::nullopt;  // no consistent order: Python refuses the class
    return merged;
  };
  std::optional<std::vector<model::SymbolRef>> computed = compute();
  computing_.pop_back();
  return orders_.insert_or_assign(symbol, std::move(computed)).first->second;
}

std::optional<model::SymbolRef> StaticDefinitions::defining_class(const SelfCall& call) {
  if (!call.receiver || call.receiver->module != call.module) return std::nullopt;
  const std::string_view method = call.method;
  const bool special = detail::is_special(method);
  if (method.starts_with("__") && !special) return std::nullopt;  // mangled per class

  const std::optional<ClassStatement> caller = class_statement(*call.receiver);
  if (!caller || !contains(*caller->statement, call.offset)) return std::nullopt;
  const FunctionDef* function = method_at(*caller->statement, call.offset);
  if (function == nullptr) return std::nullopt;
  const Arg* self = detail::first_parameter(*function);
  if (self == nullptr || self->annotation != nullptr ||
      detail::header_may_have_type_comment(*caller->module->text, *function))
    return std::nullopt;
  detail::ReceiverUses uses(self->arg.text, call.offset);
  uses.visit_body(function->body);
  if (!uses.call_found || uses.other_use) return std::nullopt;
  const std::optional<std::vector<model::SymbolRef>>& classes = order(*call.receiver);
  if (!classes) return std::nullopt;
  if (std::ranges::any_of(function->decorator_list,
                          [](const Expr* decorator) { return last_name(*decorator) == "staticmethod"; })) {
    // The first parameter of a static method is an argument like any other: without an
    // annotation or a default it has no type, the checker finds no definition, and the call
    // is filed under the calling class. The checker gives it the type of the same parameter
    // of a method of the name in a base, so no class of the whole order but this one may
    // bind the name.
    const size_t positional = function->args->posonlyargs.size() + function->args->args.size();
    if (function->args->defaults.size() >= positional) return std::nullopt;
    if (!only_binder(*classes, *call.receiver, function->name.text)) return std::nullopt;
    return call.receiver;
  }
  // The order up to its first class of the standard library or the builtins, which the
  // checker reads from its stubs: their bases are classes of the same kind, so the classes
  // before it keep their places whatever those bases are. `abc.ABC` is read through: it
  // declares no name but `__slots__`.
  std::vector<size_t> read;  // the places in the order of the classes read
  std::vector<const ClassDef*> statements;
  bool whole = true;
  // The order ends in classes of the builtins' exceptions alone: a name none of the classes
  // read binds is filed under the calling class, as when the whole order is read.
  bool exception_tail = false;
  for (size_t i = 0; i < classes->size(); ++i) {
    const model::SymbolRef& symbol = (*classes)[i];
    if (declares_nothing(symbol, method)) continue;
    if (symbol.module.empty()) {
      whole = false;
      exception_tail = std::all_of(
          classes->begin() + static_cast<std::ptrdiff_t>(i), classes->end(),
          [&](const model::SymbolRef& rest) { return is_builtin_exception(rest) || declares_nothing(rest, method); });
      break;
    }
    const std::optional<ClassStatement> statement = class_statement(symbol);
    if (!statement) return std::nullopt;
    read.push_back(i);
    statements.push_back(statement->statement);
  }
  if (special && std::ranges::any_of(statements, [](const ClassDef* class_def) {
        return !class_def->decorator_list.empty() || !class_def->keywords.empty();
      }))
    return std::nullopt;

  const bool instance_receiver = receives_an_instance(*function);
  bool looks_up_otherwise = false;  // a class of the order may answer for missing names
  for (size_t k = 0; k < statements.size(); ++k) {
    const ClassDef& class_def = *statements[k];
    const size_t i = read[k];
    looks_up_otherwise |= !class_def.keywords.empty() ||
                          detail::bindings_in(class_def.body, "__getattr__").total() != 0 ||
                          detail::bindings_in(class_def.body, "__getattribute__").total() != 0;
    const detail::ScopeBindings bindings = detail::bindings_in(class_def.body, method);
    if (bindings.defs != 0 && bindings.total() == bindings.defs) return (*classes)[i];
    AttributeStores stores(method);
    stores.visit_body(class_def.body);
    if (bindings.total() != 0 || stores.found) {
      // A member the class declares otherwise (`m = other`, `self.m = handler`): the checker
      // answers with its declarations, in this class, unless a base declares the name too
      // (the checker then answers with the base's declaration, which lends the member its
      // type), so every later class must be read and bind it nowhere; `object` declares only
      // special names. Reached through the class object, an instance's member is no member.
      if (special || !instance_receiver || slots_list(class_def, method) || may_synthesise((*classes)[i]) ||
          !detail::declared_in_class(class_def, method) || !declared_nowhere(*classes, i + 1, method))
        return std::nullopt;
      return (*classes)[i];
    }
    if (slots_list(class_def, method) || may_synthesise((*classes)[i])) return std::nullopt;
  }
  // No class of the order defines the method: the checker finds nothing of the package (at
  // most a method of `object`), and the call is filed under the calling class.
  if ((!whole && !exception_tail) || looks_up_otherwise) return std::nullopt;
  return call.receiver;
}

bool StaticDefinitions::declared_nowhere(const std::vector<model::SymbolRef>& classes, size_t from,
                                         std::string_view name) {
  for (size_t i = from; i < classes.size(); ++i) {
    if (declares_nothing(classes[i], name)) continue;
    if (classes[i].module.empty()) return false;
    const std::optional<ClassStatement> statement = class_statement(classes[i]);
    if (!statement || detail::bindings_in(statement->statement->body, name).total() != 0) return false;
    AttributeStores stores(name);
    stores.visit_body(statement->statement->body);
    if (stores.found) return false;
  }
  return true;
}

bool StaticDefinitions::only_binder(const std::vector<model::SymbolRef>& classes, const model::SymbolRef& owner,
                                    std::string_view name) {
  for (const model::SymbolRef& symbol : classes) {
    if (declares_nothing(symbol, name)) continue;
    if (symbol.module.empty()) return false;
    if (symbol == owner) continue;
    const std::optional<ClassStatement> statement = class_statement(symbol);
    if (!statement || detail::bindings_in(statement->statement->body, name).total() != 0) return false;
  }
  return true;
}

bool StaticDefinitions::names_no_class(const SelfCall& call) {
  if (call.receiver || index_.contains("builtins")) return false;
  auto module = index_.find(call.module);
  if (module == index_.end()) return false;
  const ClassDef* caller_statement = nullptr;
  for (const Stmt* stmt : module->second.tree.body) {
    const auto* class_def = dyn_cast<ClassDef>(stmt);
    if (class_def != nullptr && contains(*class_def, call.offset)) caller_statement = class_def;
  }
  if (caller_statement == nullptr) return false;
  const model::SymbolRef caller{call.module, std::string(caller_statement->name.text)};
  const std::optional<ClassStatement> statement = class_statement(caller);
  if (!statement || statement->statement != caller_statement) return false;

  // The method: undecorated or a class method, its first parameter untyped and the receiver's
  // type untouched.
  const FunctionDef* function = method_at(*caller_statement, call.offset);
  if (function == nullptr) return false;
  // Through the class (`cls.a.m()` in a class method) only a member of a class body is
  // read: a store in a method declares a member of the instances.
  const bool through_class = receives_the_class(*function, *caller_statement, module->second.tree.body);
  if (!through_class && !receives_an_instance(*function)) return false;
  const Arg* self = detail::first_parameter(*function);
  if (self == nullptr || self->annotation != nullptr ||
      detail::header_may_have_type_comment(*module->second.text, *function))
    return false;
  detail::ReceiverUses uses(self->arg.text, call.offset);
  uses.visit_body(function->body);
  if (uses.other_use) return false;
  detail::MemberChain chain(self->arg.text, call.offset);
  chain.visit_body(function->body);
  if (!chain.member) return false;
  const std::string_view member = *chain.member;
  if (detail::is_special(member)) return false;

  // The whole order is read, and exactly one of its classes declares the member, once. The
  // checker takes a member's type from a base's annotation where one declares it, and a
  // parameter's type from the same parameter of a base's method of the name: with every
  // class read, none is left that could.
  const std::optional<std::vector<model::SymbolRef>>& classes = order(caller);
  if (!classes) return false;
  const ClassDef* declarer = nullptr;
  const InstalledModule* declarer_module = nullptr;
  model::SymbolRef declarer_symbol;
  size_t declarations = 0;
  const Attribute* store = nullptr;
  for (const model::SymbolRef& symbol : *classes) {
    // `abc.ABC`'s metaclass lends its members to the class object.
    if (!through_class && declares_nothing(symbol, member)) continue;
    if (symbol.module.empty()) {
      if (is_builtin_exception(symbol) && !builtin_exception_may_declare(symbol, member)) continue;
      return false;
    }
    const std::optional<ClassStatement> base = class_statement(symbol);
    if (!base) return false;
    const ClassDef& class_def = *base->statement;
    if (!class_def.decorator_list.empty() || !class_def.keywords.empty() || slots_list(class_def, member) ||
        detail::bindings_in(class_def.body, "__getattr__").total() != 0 ||
        detail::bindings_in(class_def.body, "__getattribute__").total() != 0)
      return false;
    detail::NameUses stores(member);
    stores.visit_body(class_def.body);
    const size_t own = detail::bindings_in(class_def.body, member).total() + stores.attribute_stores.size();
    if (own == 0) continue;
    declarer = &class_def;
    declarer_module = base->module;
    declarer_symbol = symbol;
    declarations += own;
    if (!stores.attribute_stores.empty()) store = stores.attribute_stores.front();
  }
  if (declarer == nullptr || declarations != 1 || (through_class && store != nullptr)) return false;
  // The calling method may store the member itself: that store is its declaration, whose
  // value gives the type the checker narrows the member to, the declared type.
  if (chain.narrowed(store)) return false;
  // A private name is mangled per class: only the calling class's own is certain.
  if (member.starts_with("__") && declarer != caller_statement) return false;

  if (store == nullptr) {
    // `a = "..."` or `a = {}` in the class body: a class of the builtins, whose methods the
    // checker finds in its stubs.
    for (const Stmt* stmt : declarer->body) {
      const auto* assign = dyn_cast<Assign>(stmt);
      if (assign != nullptr && assign->targets.size() == 1 && detail::is_name(assign->targets.front(), member))
        return detail::has_builtin_type(*assign->value,
                                        [&](std::string_view name) {
                                          return detail::bound_in_neither(declarer->body, declarer_module->tree.body,
                                                                          name);
                                        }) &&
               !detail::may_have_type_comment(*declarer_module->text, assign->range.start, assign->range.end);
    }
    return false;
  }
  for (const Stmt* stmt : declarer->body) {
    const auto* method = dyn_cast<FunctionDef>(stmt);
    if (method == nullptr || !contains(*method, store->range.start)) continue;
    // `self.a = []` in a method: as in the class body.
    if (detail::stores_builtin_value(*declarer_module->text, declarer_module->tree.body, *method, *store)) return true;
    // `self.a = p`, `p` a parameter the checker knows nothing of: no definition.
    if (!detail::stores_untyped_parameter(*declarer_module->text, *method, *store)) return false;
    // A method of a special name may override one of `object`'s, whose parameters the
    // checker would lend; `__init__` has none to lend.
    if (detail::is_special(method->name.text) && method->name.text != "__init__") return false;
    return only_binder(*classes, declarer_symbol, method->name.text);
  }
  return false;
}

}  // namespace brevant::environment
