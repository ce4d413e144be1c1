// The name-use scan is a plain walk of the whole module: any read of `x.name` may reach an
// override of `name`, whatever class `x` has, unless `x` is a module, a literal or a class.
#include "environment/attribute_uses.h"

#include <algorithm>
#include <cctype>

#include "python/walker.h"
#include "support/words.h"

namespace brevant::environment {

using namespace brevant::python;

namespace {

// Extracts from a parsed Python module which attribute names it uses and on what receivers, which
// words occur in its strings, which names its top level assigns, and which method names a function
// computes for `getattr`. NameUses does the first two in one walk and files results in a
// ModuleNameUses owned by the caller. The `getattr` search needs two walks in order: Assignments
// gathers what each name may hold, then ComputedGetattr turns those values into literal prefixes.
// The visitors keep references and node pointers, so the syntax tree and the caller's sets must
// outlive them.
std::optional<std::string_view> constant_text(const Expr* expr) {
  const auto* constant = dyn_cast<Constant>(expr);
  if (constant == nullptr || constant->value.kind != ConstantKind::Str) return std::nullopt;
  return constant->value.text;
}

std::string_view callee_name(const Call& call) {
  if (const auto* name = dyn_cast<Name>(call.func)) return name->id;
  if (const auto* attribute = dyn_cast<Attribute>(call.func)) return attribute->attr.text;
  return {};
}

void add_words(std::string_view text, std::set<std::string>& out) {
  support::for_each_word(text, [&](std::string_view word) {
    // Words that begin with a digit cannot be Python names. The cast is needed because isdigit is
    // undefined for negative char values, which non-ASCII bytes may have.
    if (std::isdigit(static_cast<unsigned char>(word.front())) == 0) out.emplace(word);
  });
}

// Whether the expression is a literal or display: its attributes are those of a builtin
// type, never of another module's object.
bool is_literal(const Expr& expr) {
  return isa<Constant>(&expr) || isa<JoinedStr>(&expr) || isa<ListExpr>(&expr) || isa<Tuple>(&expr) ||
         isa<Dict>(&expr) || isa<Set>(&expr) || isa<ListComp>(&expr) || isa<SetComp>(&expr) || isa<DictComp>(&expr) ||
         isa<GeneratorExp>(&expr);
}

class NameUses : public Visitor {
 public:
  NameUses(const ImportBindings& bindings, const std::set<std::string>& classes, const std::set<uint64_t>& excluded,
           ModuleNameUses& out)
      : bindings_(bindings), classes_(classes), excluded_(excluded), out_(out) {}

  void visit_stmt(const Stmt& stmt) override {
    // A docstring or any other bare string statement is never read by the code.
    if (const auto* bare = dyn_cast<ExprStmt>(&stmt); bare != nullptr && constant_text(bare->value)) return;
    walk_stmt(*this, stmt);
  }

  // A string in an annotation names a type for the checker; the code never reads it.
  void visit_annotation(const Expr& annotation) override {
    // A counter instead of a flag, so that leaving a nested annotation does not end the outer one.
    // Only strings are skipped inside; attribute reads in annotations are still filed.
    ++in_annotation_;
    visit_expr(annotation);
    --in_annotation_;
  }

  void visit_expr(const Expr& expr) override {
    if (const auto* attribute = dyn_cast<Attribute>(&expr);
        attribute != nullptr && attribute->ctx == ExprContext::Load) {
      // In `x.run()` the call is visited before its callee. record_call has then put the callee
      // into called_, so erase succeeds here and the same attribute is not filed again as a plain
      // read.
      if (!called_.erase(&expr)) add(attribute->attr.text, *attribute->value, std::nullopt);
    } else if (const auto* call = dyn_cast<Call>(&expr)) {
      record_call(*call);
    } else if (const auto* constant = dyn_cast<Constant>(&expr);
               constant != nullptr && constant->value.kind == ConstantKind::Str && in_annotation_ == 0) {
      add_words(constant->value.text, out_.string_words);
    }
    // The walk goes on below a filed attribute, so `a.b.c` yields a use of `c` and then one of
    // `b`.
    walk_expr(*this, expr);
  }

 private:
  void record_call(const Call& call) {
    if (const auto* callee = dyn_cast<Attribute>(call.func)) {
      // Entered before the exclusion test, so that an excluded call does not come back as a plain
      // read when the walk reaches the callee.
      called_.insert(callee);
      const uint64_t end = callee->range.end;
      // The attribute's name is the last part of the expression. `self.run` ending at offset 18
      // gives 18 - 3 = 15, the start of `run`, which is what `excluded` is keyed by. The
      // comparison keeps the unsigned subtraction from wrapping.
      const uint64_t start = end >= callee->attr.text.size() ? end - callee->attr.text.size() : 0;
      if (excluded_.contains(start)) return;
      // `x.f(1, *a, k=2, **m)` gives one positional argument, the keyword `k`, and unpacks set.
      // With unpacking, the counts no longer tell all that is passed.
      model::CallShape shape;
      for (const Expr* arg : call.args) {
        if (isa<Starred>(arg)) {
          shape.unpacks = true;
        } else {
          ++shape.positional;
        }
      }
      for (const Keyword* keyword : call.keywords) {
        if (keyword->arg) {
          shape.keywords.emplace(keyword->arg->text);
        } else {
          shape.unpacks = true;
        }
      }
      add(callee->attr.text, *callee->value, std::move(shape));
      return;
    }
    std::string_view callee = callee_name(call);
    if (callee == "methodcaller") {
      if (!call.args.empty()) {
        // The receiver is not known until the resulting object is called, so the use is filed
        // without one and skips the checks in add.
        if (auto text = constant_text(call.args[0])) add_use(*text, NameUse{});
      }
    } else if ((callee == "getattr" || callee == "hasattr") && call.args.size() > 1) {
      // `getattr(x, "run")` counts as a read of `x.run`. It carries no call shape, since what
      // happens to the result is not followed.
      if (auto text = constant_text(call.args[1])) add(*text, *call.args[0], std::nullopt);
    }
  }

  // Files a use of `name` on `receiver` unless the receiver cannot be another module's object.
  void add(std::string_view name, const Expr& receiver, std::optional<model::CallShape> call) {
    NameUse use{std::move(call), std::nullopt};
    if (is_literal(receiver)) return;
    if (const auto* inner = dyn_cast<Call>(&receiver)) {
      // `super().name` looks the name up in the bases of the current class, not on an arbitrary
      // object.
      if (const auto* callee = dyn_cast<Name>(inner->func); callee != nullptr && callee->id == "super") return;
    }
    if (const auto* named = dyn_cast<Name>(&receiver)) {
      if (classes_.contains(std::string(named->id))) return;
      if (auto bound = bindings_.find(std::string(named->id)); bound != bindings_.end()) {
        // An import bound to a module makes this a module attribute, which cannot be a method
        // override. An imported symbol is kept as the receiver instead, and a name with no import
        // leaves the receiver unset.
        if (!bound->second.is_symbol()) return;
        use.receiver = model::SymbolRef{bound->second.module, *bound->second.name};
      }
    } else if (isa<Attribute>(&receiver)) {
      // `mod.sub.Cls`: the name to follow, when the chain starts at an import.
      if (auto symbol = qualify_chain(receiver)) {
        use.receiver = std::move(*symbol);
      }
    }
    add_use(name, std::move(use));
  }

  // The dotted target of an attribute chain whose root is an import of the module.
  std::optional<model::SymbolRef> qualify_chain(const Expr& chain) const {
    // Names are gathered from the outside in. With `import pkg`, `pkg.sub.Cls` gives {Cls, sub}
    // and the base `pkg`.
    std::vector<std::string_view> names;
    const Expr* inner = &chain;
    while (const auto* step = dyn_cast<Attribute>(inner)) {
      names.push_back(step->attr.text);
      inner = step->value;
    }
    const auto* root = dyn_cast<Name>(inner);
    if (root == nullptr) return std::nullopt;
    auto bound = bindings_.find(std::string(root->id));
    if (bound == bindings_.end()) return std::nullopt;
    std::string base =
        bound->second.is_symbol() ? bound->second.module + "." + *bound->second.name : bound->second.module;
    // Runs backwards and stops before index 0, so the base grows to `pkg.sub` while `Cls` is left
    // over as the symbol's name. names.front() needs at least one step, which holds because add
    // passes only attributes.
    for (size_t i = names.size(); i-- > 1;) {
      base += '.';
      base += names[i];
    }
    return model::SymbolRef{std::move(base), std::string(names.front())};
  }

  void add_use(std::string_view name, NameUse use) {
    std::vector<NameUse>& uses = out_.uses[std::string(name)];
    // Repeated identical uses are stored once; a different receiver or call shape makes a separate
    // entry.
    if (std::find(uses.begin(), uses.end(), use) == uses.end()) uses.push_back(std::move(use));
  }

  const ImportBindings& bindings_;
  const std::set<std::string>& classes_;
  const std::set<uint64_t>& excluded_;
  ModuleNameUses& out_;
  std::set<const Expr*> called_;
  int in_annotation_ = 0;
};

// The prefix of a computed name: `"p" + x`, f"p{x}", `"p%s" % x`, `"p{}".format(x)`; ""
// when it has none.
std::string literal_prefix(const Expr& expr) {
  if (const auto* binary = dyn_cast<BinOp>(&expr)) {
    if (auto text = constant_text(binary->left)) {
      if (binary->op == Operator::Add) return std::string(*text);
      // `"on_%s" % x` yields `on_`. Without a `%` find returns npos and substr keeps the whole
      // text.
      if (binary->op == Operator::Mod) return std::string(text->substr(0, text->find('%')));
    }
    // Additions group to the left: `"on_" + a + b` is `("on_" + a) + b`, so the leading literal
    // sits in the innermost left operand.
    if (binary->op == Operator::Add && isa<BinOp>(binary->left)) return literal_prefix(*binary->left);
    return {};
  }
  if (const auto* joined = dyn_cast<JoinedStr>(&expr)) {
    if (!joined->values.empty()) {
      // Only a literal that opens the f-string is a prefix; f"{x}_end" starts with a computed
      // part.
      if (auto text = constant_text(joined->values[0])) return std::string(*text);
    }
    return {};
  }
  if (const auto* call = dyn_cast<Call>(&expr)) {
    if (const auto* method = dyn_cast<Attribute>(call->func); method != nullptr && method->attr.text == "format") {
      if (auto text = constant_text(method->value)) return std::string(text->substr(0, text->find('{')));
    }
  }
  return {};
}

// The values assigned to each plain name in a function body, nested scopes included.
class Assignments : public Visitor {
 public:
  // The expressions are borrowed from the syntax tree. Scopes are merged, so equal names in nested
  // functions share one list.
  std::map<std::string, std::vector<const Expr*>, std::less<>> values;
  std::set<std::string, std::less<>> other;  // bound otherwise (a loop, an augmented assignment ...)

  void visit_stmt(const Stmt& stmt) override {
    if (const auto* assign = dyn_cast<Assign>(&stmt)) {
      for (const Expr* target : assign->targets) {
        if (const auto* name = dyn_cast<Name>(target)) {
          values[std::string(name->id)].push_back(assign->value);
        } else {
          // In `a, b = v` no single expression is the value of `a`, so its names count as bound
          // otherwise.
          bind_other(target);
        }
      }
    } else if (const auto* augmented = dyn_cast<AugAssign>(&stmt)) {
      bind_other(augmented->target);
    } else if (const auto* loop = dyn_cast<For>(&stmt)) {
      bind_other(loop->target);
    } else if (const auto* function = dyn_cast<FunctionDef>(&stmt)) {
      // A nested function's parameter may share its name with an outer variable; recording it here
      // stops the assigned values from being taken as complete.
      bind_parameters(*function);
    }
    walk_stmt(*this, stmt);
  }

  void visit_expr(const Expr& expr) override {
    if (const auto* walrus = dyn_cast<NamedExpr>(&expr)) bind_other(walrus->target);
    walk_expr(*this, expr);
  }

  void visit_with_item(const WithItem& item) override {
    if (item.optional_vars != nullptr) bind_other(item.optional_vars);
    walk_with_item(*this, item);
  }

  void bind_parameters(const FunctionDef& function) {
    if (function.args == nullptr) return;
    for (const Arg* arg : function.args->posonlyargs) other.emplace(arg->arg.text);
    for (const Arg* arg : function.args->args) other.emplace(arg->arg.text);
    for (const Arg* arg : function.args->kwonlyargs) other.emplace(arg->arg.text);
    if (function.args->vararg != nullptr) other.emplace(function.args->vararg->arg.text);
    if (function.args->kwarg != nullptr) other.emplace(function.args->kwarg->arg.text);
  }

 private:
  void bind_other(const Expr* target) {
    if (const auto* name = dyn_cast<Name>(target)) other.emplace(name->id);
    if (const auto* tuple = dyn_cast<Tuple>(target)) {
      for (const Expr* element : tuple->elts) bind_other(element);
    }
  }
};

class ComputedGetattr : public Visitor {
 public:
  ComputedGetattr(std::string_view self_name, const Assignments& assignments)
      : self_name_(self_name), assignments_(assignments) {}
  std::set<std::string> prefixes;

  void visit_expr(const Expr& expr) override {
    // `getattr(self, name).__doc__` reads the method's description and never calls it.
    if (const auto* attribute = dyn_cast<Attribute>(&expr);
        attribute != nullptr && (attribute->attr.text == "__doc__" || attribute->attr.text == "__name__" ||
                                 attribute->attr.text == "__qualname__" || attribute->attr.text == "__module__")) {
      // The outer attribute is visited before the call it reads from, so the call is already
      // marked when the walk gets to it.
      described_.insert(attribute->value);
    }
    if (const auto* call = dyn_cast<Call>(&expr);
        call != nullptr && call->args.size() >= 2 && !described_.contains(&expr)) {
      const auto* callee = dyn_cast<Name>(call->func);
      const auto* receiver = dyn_cast<Name>(call->args[0]);
      // Only lookups on the function's own receiver with a computed name count. A literal name is
      // left out here, as NameUses already files it as an ordinary use.
      if (callee != nullptr && (callee->id == "getattr" || callee->id == "hasattr") && receiver != nullptr &&
          receiver->id == self_name_ && !constant_text(call->args[1])) {
        add_prefixes(*call->args[1]);
      }
    }
    walk_expr(*this, expr);
  }

 private:
  void add_prefixes(const Expr& name) {
    if (const auto* variable = dyn_cast<Name>(&name)) {
      auto assigned = assignments_.values.find(variable->id);
      // The assigned values are trusted as the full list only if the name is bound in no other
      // way. With `n = "get_" + k` in one branch and `n = f"set_{k}"` in another, the prefixes are
      // `get_` and `set_`.
      if (assigned != assignments_.values.end() && !assignments_.other.contains(variable->id)) {
        for (const Expr* value : assigned->second) prefixes.insert(literal_prefix(*value));
        return;
      }
      prefixes.insert("");
      return;
    }
    prefixes.insert(literal_prefix(name));
  }

  std::string_view self_name_;
  const Assignments& assignments_;
  std::set<const Expr*> described_;
};

bool is_sys_modules_item(const Expr* target) {
  const auto* subscript = dyn_cast<Subscript>(target);
  if (subscript == nullptr) return false;
  const auto* attribute = dyn_cast<Attribute>(subscript->value);
  // Matches the written form `sys.modules[...]` only.
  return attribute != nullptr && attribute->attr.text == "modules" && isa<Name>(attribute->value) &&
         dyn_cast<Name>(attribute->value)->id == "sys";
}

void add_target_names(const Expr* target, ModuleLevelFacts& out) {
  if (const auto* name = dyn_cast<Name>(target)) {
    out.assigned.emplace(name->id);
  } else if (const auto* tuple = dyn_cast<Tuple>(target)) {
    for (const Expr* element : tuple->elts) add_target_names(element, out);
  } else if (const auto* list = dyn_cast<ListExpr>(target)) {
    for (const Expr* element : list->elts) add_target_names(element, out);
  } else if (const auto* starred = dyn_cast<Starred>(target)) {
    add_target_names(starred->value, out);
  } else if (is_sys_modules_item(target)) {
    // Storing into `sys.modules` can put another object in a module's place, so the assigned names
    // no longer tell what it offers.
    out.dynamic = true;
  }
}

// Top-level statements and the bodies of top-level `if` and `try` statements, where
// modules choose their implementation.
void read_module_level(List<Stmt> statements, ModuleLevelFacts& out) {
  for (const Stmt* stmt : statements) {
    if (const auto* assign = dyn_cast<Assign>(stmt)) {
      for (const Expr* target : assign->targets) add_target_names(target, out);
    } else if (const auto* annotated = dyn_cast<AnnAssign>(stmt)) {
      // `x: int` without a value declares a type but creates no module attribute.
      if (annotated->value != nullptr) add_target_names(annotated->target, out);
    } else if (const auto* function = dyn_cast<FunctionDef>(stmt)) {
      out.assigned.emplace(function->name.text);
      // Python calls a module's `__getattr__` for names it does not find, so the module can offer
      // names that are not assigned anywhere.
      if (function->name.text == "__getattr__") out.dynamic = true;
    } else if (const auto* branch = dyn_cast<If>(stmt)) {
      read_module_level(branch->body, out);
      // An `elif` is an If inside `orelse`, so this recursion covers it. All branches are merged
      // without judging which one runs.
      read_module_level(branch->orelse, out);
    } else if (const auto* attempt = dyn_cast<Try>(stmt)) {
      read_module_level(attempt->body, out);
      for (const ExceptHandler* handler : attempt->handlers) read_module_level(handler->body, out);
      read_module_level(attempt->orelse, out);
      read_module_level(attempt->finalbody, out);
    }
  }
}

}  // namespace

ModuleNameUses module_name_uses(List<Stmt> statements, const ImportBindings& bindings,
                                const std::set<uint64_t>& excluded) {
  std::set<std::string> classes;
  for (const Stmt* stmt : statements) {
    // Collected in a pass of its own, so that a use written above the class definition is
    // recognised too.
    if (const auto* class_def = dyn_cast<ClassDef>(stmt)) classes.emplace(class_def->name.text);
  }
  ModuleNameUses out;
  NameUses visitor(bindings, classes, excluded, out);
  visitor.visit_body(statements);
  return out;
}

std::set<std::string> computed_getattr_prefixes(const FunctionDef& function, std::string_view self_name) {
  Assignments assignments;
  // Only the body is visited below, so the function's own parameters must be added by hand;
  // visit_stmt does this for nested functions.
  assignments.bind_parameters(function);
  assignments.visit_body(function.body);
  ComputedGetattr visitor(self_name, assignments);
  visitor.visit_body(function.body);
  // A member of a local object is not moved by a plain return, so without std::move the set would
  // be copied.
  return std::move(visitor.prefixes);
}

ModuleLevelFacts module_level_facts(List<Stmt> statements) {
  ModuleLevelFacts out;
  read_module_level(statements, out);
  return out;
}

std::string describe_base(const Expr& base) {
  if (auto dotted = dotted_name(base)) return *dotted;
  if (const auto* call = dyn_cast<Call>(&base)) {
    // A base such as `make_base(x)` is shown as `make_base(...)`, leaving out the arguments.
    if (auto dotted = dotted_name(*call->func)) return *dotted + "(...)";
  }
  return "a computed expression";
}

}  // namespace brevant::environment
