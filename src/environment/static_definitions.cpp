// Every test here errs towards asking: a call left unsettled costs a query, a call settled
// wrongly files its shape under another class than the type checker's answer would.
#include "environment/static_definitions.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/builtin_names.h"
#include "model/stdlib_modules.h"
#include "python/walker.h"
#include "support/c3_merge.h"

namespace brevant::environment {

using namespace brevant::python;

namespace {

// How one scope binds one name: its own statements, compound statements included, and the
// heads of the definitions in it, but not the bodies of those definitions.
class ScopeBindings final : public Visitor {
 public:
  explicit ScopeBindings(std::string_view name) : name_(name) {}

  size_t defs = 0;          // `def name`
  size_t classes = 0;       // `class name`
  size_t from_imports = 0;  // `from M import name` (or `... as name`)
  size_t others = 0;        // anything else: assignments, `import`, `global` ...
  size_t stars = 0;         // `from M import *`, which may bind it
  uint32_t last_star = 0;   // where the last of them starts

  void visit_stmt(const Stmt& stmt) override {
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
  void visit_expr(const Expr& expr) override {
    if (const auto* name = dyn_cast<Name>(&expr);
        name != nullptr && name->id == name_ && name->ctx != ExprContext::Load)
      ++others;
    walk_expr(*this, expr);
  }

  void visit_except_handler(const ExceptHandler& handler) override {
    if (handler.name && handler.name->text == name_) ++others;
    walk_except_handler(*this, handler);
  }

  void visit_pattern(const Pattern& pattern) override {
    if (const auto* as = dyn_cast<MatchAs>(&pattern); as != nullptr && as->name && as->name->text == name_) ++others;
    if (const auto* star = dyn_cast<MatchStar>(&pattern); star != nullptr && star->name && star->name->text == name_)
      ++others;
    if (const auto* mapping = dyn_cast<MatchMapping>(&pattern);
        mapping != nullptr && mapping->rest && mapping->rest->text == name_)
      ++others;
    walk_pattern(*this, pattern);
  }

  size_t total() const { return defs + classes + from_imports + others + stars; }

 private:
  std::string_view name_;
};

ScopeBindings bindings_in(List<Stmt> body, std::string_view name) {
  ScopeBindings bindings(name);
  bindings.visit_body(body);
  return bindings;
}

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
      ScopeBindings other("__slots__");
      other.visit_stmt(*stmt);
      if (other.total() != 0) return true;  // bound some other way: it may hold anything
    }
  }
  return spelled.found;
}

// In a method body: the call `self.m(...)` at the method name's offset, and whether the
// method uses its first parameter only where its type stays what the class makes it: as the
// object of attribute accesses, as `return self`, and as an argument of a call whose value
// is returned, dropped, raised, stored in an attribute or item, or itself passed straight to
// such a call, alone or as the element of a comprehension without conditions (a call that is
// no condition, nor assigned to a name that a later condition could test), with nothing binding the name again (an
// assignment, a nested parameter, an import, `global`, a pattern ...). Any other use (`isinstance(self, ...)`, `self is
// other`, `ok = check(self)`) may narrow the type.
class ReceiverUses final : public Visitor {
 public:
  ReceiverUses(std::string_view self_name, uint64_t offset) : self_(self_name), offset_(offset) {}
  bool call_found = false;
  bool other_use = false;

  void visit_expr(const Expr& expr) override {
    if (const auto* attribute = dyn_cast<Attribute>(&expr)) {
      if (const auto* object = dyn_cast<Name>(attribute->value); object != nullptr && object->id == self_) {
        const uint64_t end = attribute->range.end;
        if (end >= attribute->attr.text.size() && end - attribute->attr.text.size() == offset_) call_found = true;
        return;
      }
    } else if (const auto* name = dyn_cast<Name>(&expr); name != nullptr && name->id == self_) {
      other_use = true;
    }
    walk_expr(*this, expr);
  }

  void visit_stmt(const Stmt& stmt) override {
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
      if (raised->cause != nullptr) visit_expr(*raised->cause);
      value = raised->exc;
    }
    if (const auto* call = dyn_cast<Call>(value)) {
      visit_value_call(*call);
      return;
    }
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

  bool is_self(const Expr* expr) const {
    const auto* name = dyn_cast<Name>(expr);
    return name != nullptr && name->id == self_;
  }

  // A call whose value is no condition: the receiver may be one of its arguments, and so
  // may a call of the same kind (`raise Error(describe(self))`).
  void visit_value_call(const Call& call) {
    visit_expr(*call.func);
    for (const Expr* argument : call.args) visit_argument(*argument);
    for (const Keyword* keyword : call.keywords) visit_argument(*keyword->value);
  }

  // An argument of such a call: the receiver itself, such a call, or a comprehension without
  // conditions whose element is one of those (`tuple(self.m(x, self) for x in items)`).
  void visit_argument(const Expr& argument) {
    if (is_self(&argument)) return;
    if (const auto* inner = dyn_cast<Call>(&argument)) {
      visit_value_call(*inner);
      return;
    }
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

  void visit_arg(const Arg& arg) override {
    if (arg.arg.text == self_) other_use = true;
    walk_arg(*this, arg);
  }

  void visit_except_handler(const ExceptHandler& handler) override {
    if (handler.name && handler.name->text == self_) other_use = true;
    walk_except_handler(*this, handler);
  }

  void visit_pattern(const Pattern& pattern) override {
    ScopeBindings bindings(self_);
    bindings.visit_pattern(pattern);
    if (bindings.total() != 0) other_use = true;
    walk_pattern(*this, pattern);
  }

  void visit_type_param(const TypeParam& param) override {
    std::string_view name;
    if (const auto* type_var = dyn_cast<TypeVar>(&param)) name = type_var->name.text;
    if (const auto* spec = dyn_cast<ParamSpec>(&param)) name = spec->name.text;
    if (const auto* tuple = dyn_cast<TypeVarTuple>(&param)) name = tuple->name.text;
    if (name == self_) other_use = true;
    walk_type_param(*this, param);
  }

 private:
  std::string_view self_;
  uint64_t offset_;
};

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

// Whether a `# type:` comment may stand in the text from the node's start to the end of the
// line where `until` lies: the checker reads such a comment as an annotation of a function's
// parameters or of an assignment's target. Any `#` followed by `type:` counts, in a string too.
bool may_have_type_comment(std::string_view text, uint64_t start, uint64_t until) {
  if (start >= text.size()) return false;
  const size_t line_end = text.find('\n', std::min<uint64_t>(until, text.size()));
  const std::string_view span =
      text.substr(start, (line_end == std::string_view::npos ? text.size() : line_end) - start);
  for (size_t hash = span.find('#'); hash != std::string_view::npos; hash = span.find('#', hash + 1)) {
    size_t at = hash + 1;
    while (at < span.size() && (span[at] == ' ' || span[at] == '\t')) ++at;
    if (span.substr(at).starts_with("type:")) return true;
  }
  return false;
}

// The same for a function's header, its parameters' own comments and its first line of body.
bool header_may_have_type_comment(std::string_view text, const FunctionDef& function) {
  const uint64_t until = function.body.empty() ? function.range.end : function.body.front()->range.start;
  return may_have_type_comment(text, function.range.start, until);
}

bool is_special(std::string_view name) { return name.size() > 4 && name.starts_with("__") && name.ends_with("__"); }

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

// In a method body, for the call `self.a.m(...)` whose `m` starts at the offset: `a`, and
// whether the body names `self.a` only as the object of another attribute access, where no
// assignment to it nor a test of it (`isinstance(self.a, ...)`, `self.a is None`) can narrow
// what the class declares it to be.
class MemberChain final : public Visitor {
 public:
  MemberChain(std::string_view self_name, uint64_t offset) : self_(self_name), offset_(offset) {}
  std::optional<std::string_view> member;  // `a`, once the call is found
  std::vector<const Attribute*> bare;      // every `self.x` that is no attribute's object

  void visit_expr(const Expr& expr) override {
    if (const auto* outer = dyn_cast<Attribute>(&expr)) {
      if (const auto* inner = dyn_cast<Attribute>(outer->value); inner != nullptr && is_name(inner->value, self_)) {
        const uint64_t end = outer->range.end;
        if (end >= outer->attr.text.size() && end - outer->attr.text.size() == offset_) member = inner->attr.text;
        return;  // `self.x` as an object: nothing below it to see
      }
      if (is_name(outer->value, self_)) bare.push_back(outer);
    }
    walk_expr(*this, expr);
  }

  bool narrowed() const {
    return std::ranges::any_of(bare, [&](const Attribute* attribute) { return attribute->attr.text == *member; });
  }

 private:
  std::string_view self_;
  uint64_t offset_;
};

// Every attribute stored or deleted under the name, on any object, and the loads of a name.
class NameUses final : public Visitor {
 public:
  explicit NameUses(std::string_view name) : name_(name) {}
  std::vector<const Attribute*> attribute_stores;
  size_t name_nodes = 0;

  void visit_expr(const Expr& expr) override {
    if (const auto* attribute = dyn_cast<Attribute>(&expr);
        attribute != nullptr && attribute->attr.text == name_ && attribute->ctx != ExprContext::Load)
      attribute_stores.push_back(attribute);
    if (is_name(&expr, name_)) ++name_nodes;
    walk_expr(*this, expr);
  }

 private:
  std::string_view name_;
};

// The assignments `self.name = ...` (annotated or not) in the method, outside the functions
// and classes nested in it, `self` its first parameter.
class SelfStores final : public Visitor {
 public:
  SelfStores(std::string_view self_name, std::string_view name) : self_(self_name), name_(name) {}
  std::vector<const Expr*> targets;

  void visit_stmt(const Stmt& stmt) override {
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
    const auto* attribute = dyn_cast<Attribute>(target);
    if (attribute != nullptr && attribute->attr.text == name_ && is_name(attribute->value, self_))
      targets.push_back(target);
  }
  std::string_view self_;
  std::string_view name_;
};

// Whether every binding of the name in the class is one the checker records as a declaration
// of the class's own member, located in the class: a `def`, an assignment or annotation of
// the plain name among the class body's own statements, or `self.name = ...` in an
// undecorated method (see SelfStores). Whatever the member's value, an answer points there.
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
  if (plain != bindings_in(class_def.body, name).total()) return false;
  NameUses stores(name);
  stores.visit_body(class_def.body);
  std::vector<const Expr*> declared;
  for (const Stmt* stmt : class_def.body) {
    const auto* method = dyn_cast<FunctionDef>(stmt);
    const Arg* self = method == nullptr ? nullptr : first_parameter(*method);
    if (self == nullptr || !method->decorator_list.empty()) continue;
    SelfStores own(self->arg.text, name);
    own.visit_body(method->body);
    declared.insert(declared.end(), own.targets.begin(), own.targets.end());
  }
  return std::ranges::all_of(stores.attribute_stores, [&](const Attribute* store) {
    return std::ranges::find(declared, store) != declared.end();
  });
}

// Whether the value is a string the checker types as `str` from the text alone.
bool is_str_literal(const Expr& value) {
  if (const auto* constant = dyn_cast<Constant>(&value)) return constant->value.kind == ConstantKind::Str;
  return isa<JoinedStr>(&value);
}

// Whether `self.a = p` stores a parameter of the method that has no annotation (nor a type
// comment) and no default (the checker knows nothing of it, and infers nothing for it here,
// the caller checks why), the store is a statement of the method's own body and the method
// names `p` nowhere else.
bool stores_untyped_parameter(std::string_view text, const FunctionDef& method, const Attribute& store) {
  if (method.args == nullptr || !method.decorator_list.empty() || header_may_have_type_comment(text, method))
    return false;
  const Arg* self = first_parameter(method);
  if (self == nullptr || !is_name(store.value, self->arg.text) || store.ctx != ExprContext::Store) return false;
  const Assign* assign = nullptr;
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
  for (size_t i = 1; i < positional; ++i) {
    const Arg* arg = i < args.posonlyargs.size() ? args.posonlyargs[i] : args.args[i - args.posonlyargs.size()];
    if (arg->arg.text == value->id && i + args.defaults.size() < positional) parameter = arg;
  }
  for (size_t i = 0; i < args.kwonlyargs.size(); ++i) {
    if (args.kwonlyargs[i]->arg.text == value->id && args.kw_defaults[i] == nullptr) parameter = args.kwonlyargs[i];
  }
  if (parameter == nullptr || parameter->annotation != nullptr) return false;
  NameUses uses(value->id);
  uses.visit_body(method.body);
  return uses.name_nodes == 1 && bindings_in(method.body, value->id).total() == 0;
}

bool contains(const Node& node, uint64_t offset) { return node.range.start <= offset && offset < node.range.end; }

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
  const ScopeBindings bindings = bindings_in(module->second.tree.body, symbol.name);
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
    const ScopeBindings bindings = bindings_in(module_entry->second.tree.body, symbol.name);
    if (bindings.total() == 0 && symbol.module == base.module && model::is_builtin_name(symbol.name))
      return opaque();  // a built-in class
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
          bindings_in(statement->module->tree.body, "object").total() == 0)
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
  const bool special = method.size() > 4 && method.starts_with("__") && method.ends_with("__");
  if (method.starts_with("__") && !special) return std::nullopt;  // mangled per class

  const std::optional<ClassStatement> caller = class_statement(*call.receiver);
  if (!caller || !contains(*caller->statement, call.offset)) return std::nullopt;
  const FunctionDef* function = nullptr;
  for (const Stmt* member : caller->statement->body) {
    const auto* candidate = dyn_cast<FunctionDef>(member);
    if (candidate != nullptr && contains(*candidate, call.offset)) function = candidate;
  }
  if (function == nullptr || function->args == nullptr) return std::nullopt;
  const Arg* self = !function->args->posonlyargs.empty() ? function->args->posonlyargs.front()
                    : !function->args->args.empty()      ? function->args->args.front()
                                                         : nullptr;
  if (self == nullptr || self->annotation != nullptr || header_may_have_type_comment(*caller->module->text, *function))
    return std::nullopt;
  ReceiverUses uses(self->arg.text, call.offset);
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
  // before it keep their places whatever those bases are.
  std::vector<const ClassDef*> statements;
  bool whole = true;
  for (const model::SymbolRef& symbol : *classes) {
    if (symbol.module.empty()) {
      whole = false;
      break;
    }
    const std::optional<ClassStatement> statement = class_statement(symbol);
    if (!statement) return std::nullopt;
    statements.push_back(statement->statement);
  }
  if (special && std::ranges::any_of(statements, [](const ClassDef* class_def) {
        return !class_def->decorator_list.empty() || !class_def->keywords.empty();
      }))
    return std::nullopt;

  const std::string_view caller_name = function->name.text;
  const bool instance_receiver = function->decorator_list.empty() && caller_name != "__new__" &&
                                 caller_name != "__init_subclass__" && caller_name != "__class_getitem__";
  bool looks_up_otherwise = false;  // a class of the order may answer for missing names
  for (size_t i = 0; i < statements.size(); ++i) {
    const ClassDef& class_def = *statements[i];
    looks_up_otherwise |= !class_def.keywords.empty() || bindings_in(class_def.body, "__getattr__").total() != 0 ||
                          bindings_in(class_def.body, "__getattribute__").total() != 0;
    const ScopeBindings bindings = bindings_in(class_def.body, method);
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
          !declared_in_class(class_def, method) || !declared_nowhere(*classes, i + 1, method))
        return std::nullopt;
      return (*classes)[i];
    }
    if (slots_list(class_def, method) || may_synthesise((*classes)[i])) return std::nullopt;
  }
  // No class of the order defines the method: the checker finds nothing of the package (at
  // most a method of `object`), and the call is filed under the calling class.
  if (!whole || looks_up_otherwise) return std::nullopt;
  return call.receiver;
}

bool StaticDefinitions::declared_nowhere(const std::vector<model::SymbolRef>& classes, size_t from,
                                         std::string_view name) {
  for (size_t i = from; i < classes.size(); ++i) {
    if (classes[i].module.empty()) return false;
    const std::optional<ClassStatement> statement = class_statement(classes[i]);
    if (!statement || bindings_in(statement->statement->body, name).total() != 0) return false;
    AttributeStores stores(name);
    stores.visit_body(statement->statement->body);
    if (stores.found) return false;
  }
  return true;
}

bool StaticDefinitions::only_binder(const std::vector<model::SymbolRef>& classes, const model::SymbolRef& owner,
                                    std::string_view name) {
  for (const model::SymbolRef& symbol : classes) {
    if (symbol.module.empty()) return false;
    if (symbol == owner) continue;
    const std::optional<ClassStatement> statement = class_statement(symbol);
    if (!statement || bindings_in(statement->statement->body, name).total() != 0) return false;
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

  // The method: undecorated, its first parameter untyped and the receiver's type untouched.
  const FunctionDef* function = nullptr;
  for (const Stmt* member : caller_statement->body) {
    const auto* candidate = dyn_cast<FunctionDef>(member);
    if (candidate != nullptr && contains(*candidate, call.offset)) function = candidate;
  }
  // Those special methods take the class, not an instance, without a decorator.
  if (function == nullptr || !function->decorator_list.empty() || function->name.text == "__new__" ||
      function->name.text == "__init_subclass__" || function->name.text == "__class_getitem__")
    return false;
  const Arg* self = first_parameter(*function);
  if (self == nullptr || self->annotation != nullptr || header_may_have_type_comment(*module->second.text, *function))
    return false;
  ReceiverUses uses(self->arg.text, call.offset);
  uses.visit_body(function->body);
  if (uses.other_use) return false;
  MemberChain chain(self->arg.text, call.offset);
  chain.visit_body(function->body);
  if (!chain.member || chain.narrowed()) return false;
  const std::string_view member = *chain.member;
  if (is_special(member)) return false;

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
    if (symbol.module.empty()) return false;
    const std::optional<ClassStatement> base = class_statement(symbol);
    if (!base) return false;
    const ClassDef& class_def = *base->statement;
    if (!class_def.decorator_list.empty() || !class_def.keywords.empty() || slots_list(class_def, member) ||
        bindings_in(class_def.body, "__getattr__").total() != 0 ||
        bindings_in(class_def.body, "__getattribute__").total() != 0)
      return false;
    NameUses stores(member);
    stores.visit_body(class_def.body);
    const size_t own = bindings_in(class_def.body, member).total() + stores.attribute_stores.size();
    if (own == 0) continue;
    declarer = &class_def;
    declarer_module = base->module;
    declarer_symbol = symbol;
    declarations += own;
    if (!stores.attribute_stores.empty()) store = stores.attribute_stores.front();
  }
  if (declarer == nullptr || declarations != 1) return false;
  // A private name is mangled per class: only the calling class's own is certain.
  if (member.starts_with("__") && declarer != caller_statement) return false;

  if (store == nullptr) {
    // `a = "..."` in the class body: a `str`, whose methods the checker finds in its stubs.
    for (const Stmt* stmt : declarer->body) {
      const auto* assign = dyn_cast<Assign>(stmt);
      if (assign != nullptr && assign->targets.size() == 1 && is_name(assign->targets.front(), member))
        return is_str_literal(*assign->value) &&
               !may_have_type_comment(*declarer_module->text, assign->range.start, assign->range.end);
    }
    return false;
  }
  // `self.a = p` in a method, `p` a parameter the checker knows nothing of: no definition.
  for (const Stmt* stmt : declarer->body) {
    const auto* method = dyn_cast<FunctionDef>(stmt);
    if (method == nullptr || !contains(*method, store->range.start)) continue;
    if (!stores_untyped_parameter(*declarer_module->text, *method, *store)) return false;
    // A method of a special name may override one of `object`'s, whose parameters the
    // checker would lend; `__init__` has none to lend.
    if (is_special(method->name.text) && method->name.text != "__init__") return false;
    return only_binder(*classes, declarer_symbol, method->name.text);
  }
  return false;
}

}  // namespace brevant::environment
