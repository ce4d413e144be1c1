// Collecting self-calls: only top-level classes count, every method body is walked in
// full, and the receiver of `self.attr.m()` comes from the class's attribute annotations.
#include "environment/self_calls.h"

#include <algorithm>

#include <fmt/format.h>

#include "environment/attribute_uses.h"
#include "python/walker.h"
#include "support/name_order.h"
#include "support/worker_pool.h"

namespace brevant::environment {

using namespace brevant::python;

namespace {

// Gives `Optional` for both `Optional` and `typing.Optional`, and an empty view for any other kind
// of expression. The view points into the tree.
std::string_view last_identifier(const Expr& expr) {
  if (const auto* name = dyn_cast<Name>(&expr)) return name->id;
  if (const auto* attribute = dyn_cast<Attribute>(&expr)) return attribute->attr.text;
  return {};
}

using AttributeTypes = std::map<std::string, model::SymbolRef, support::NameLess>;

// Walks one method body and appends what it finds to lists shared by the whole module. It holds
// views and references only, so the tree, the attribute types and both outputs must outlive it.
class SelfCallCollector : public Visitor {
 public:
  SelfCallCollector(std::string_view module, std::string_view class_name, const AttributeTypes& attribute_types,
                    std::optional<std::string_view> self_name, std::vector<SelfCall>& out,
                    std::set<uint64_t>& own_instance)
      : Visitor(WalkOrder::Source),
        module_(module),
        class_name_(class_name),
        attribute_types_(attribute_types),
        self_name_(self_name),
        out_(out),
        own_instance_(own_instance) {}

  // The call is recorded before its children are walked, so `self.a(self.b())` yields `a` and then
  // `b`.
  void visit_expr(const Expr& expr) override {
    if (const auto* call = dyn_cast<Call>(&expr)) record(*call);
    walk_expr(*this, expr);
  }

 private:
  bool is_self(const Expr* expr) const {
    const auto* name = dyn_cast<Name>(expr);
    return name != nullptr && self_name_ && name->id == *self_name_;
  }

  // Splits calls three ways: `self.m()` gets the enclosing class as receiver, `self.attr.m()` the
  // class found for `attr`, and a call on anything else is dropped.
  void record(const Call& call) {
    const auto* callee = dyn_cast<Attribute>(call.func);
    if (callee == nullptr) return;
    std::optional<model::SymbolRef> receiver;
    if (is_self(callee->value)) {
      receiver = model::SymbolRef{std::string(module_), std::string(class_name_)};
    } else if (const auto* inner = dyn_cast<Attribute>(callee->value); inner != nullptr && is_self(inner->value)) {
      // An attribute of unknown type still leaves a record, with no receiver, so that later steps
      // can see the call is unsettled.
      if (auto it = attribute_types_.find(inner->attr.text); it != attribute_types_.end()) receiver = it->second;
    } else {
      return;
    }
    // For `self.run(1, *rest, key=2, **extra)` the record ends with one positional argument, the
    // keyword `key` and `unpacks` set; the starred parts are not counted, as their length is
    // unknown here.
    SelfCall out{std::string(module_), std::string(callee->attr.text), std::move(receiver), 0, {}, false, 0};
    for (const Expr* arg : call.args) {
      if (isa<Starred>(arg)) {
        out.unpacks = true;
      } else {
        ++out.positional;
      }
    }
    for (const Keyword* keyword : call.keywords) {
      if (keyword->arg) {
        out.keywords.emplace(keyword->arg->text);
      } else {
        out.unpacks = true;
      }
    }
    // An attribute expression ends with its name, so the name starts at the end less its length:
    // `self.run` over 10 to 18 gives 18 - 3 = 15. The test keeps the unsigned subtraction from
    // wrapping.
    uint64_t end = callee->range.end;
    out.offset = end >= callee->attr.text.size() ? end - callee->attr.text.size() : 0;
    if (is_self(callee->value)) own_instance_.insert(out.offset);
    out_.push_back(std::move(out));
  }

  std::string_view module_;
  std::string_view class_name_;
  const AttributeTypes& attribute_types_;
  std::optional<std::string_view> self_name_;
  std::vector<SelfCall>& out_;
  std::set<uint64_t>& own_instance_;  // the offsets of the calls made on `self` itself
};

// Positional-only parameters come first in Python, so they are tried first. A method with only
// `*args` or keyword-only parameters gives none, and is_self then matches nothing in it.
// Decorators are not looked at, so a static method's first parameter counts too.
std::optional<std::string_view> self_name_of(const FunctionDef& function) {
  if (function.args == nullptr) return std::nullopt;
  if (!function.args->posonlyargs.empty()) return function.args->posonlyargs.front()->arg.text;
  if (!function.args->args.empty()) return function.args->args.front()->arg.text;
  return std::nullopt;
}

}  // namespace

std::optional<model::SymbolRef> qualify_annotation(const Expr& expr, std::string_view module,
                                                   const ImportBindings& bindings) {
  // Type arguments are dropped: `Base[int]` and `Base[int][str]` both stand for `Base`.
  const Expr* current = &expr;
  while (const auto* subscript = dyn_cast<Subscript>(current)) current = subscript->value;
  if (isa<Attribute>(current)) {
    // For `m.a.B` after `import m`, `names` is `B`, `a`. The root gives `m`, the loop below adds
    // the inner name to make `m.a`, and the last attribute `B` becomes the class name. With `from
    // p import m` the base starts as `p.m`.
    std::vector<std::string_view> names;
    const Expr* inner = current;
    while (const auto* step = dyn_cast<Attribute>(inner)) {
      names.push_back(step->attr.text);
      inner = step->value;
    }
    const auto* root = dyn_cast<Name>(inner);
    if (root == nullptr) return std::nullopt;
    auto bound = bindings.find(std::string(root->id));
    // A dotted name whose root no import binds, such as a class nested in a local one, cannot be
    // placed in a module.
    if (bound == bindings.end()) return std::nullopt;
    std::string base = bound->second.is_symbol() ? fmt::format("{}.{}", bound->second.module, *bound->second.name)
                                                 : bound->second.module;
    // `names` runs from the last attribute inwards.
    for (size_t i = names.size(); i-- > 1;) {
      base += '.';
      base += names[i];
    }
    return model::SymbolRef{std::move(base), std::string(names.front())};
  }
  if (const auto* name = dyn_cast<Name>(current)) {
    auto bound = bindings.find(std::string(name->id));
    if (bound != bindings.end() && bound->second.is_symbol()) {
      return model::SymbolRef{bound->second.module, *bound->second.name};
    }
    // A name not imported as a symbol is taken to be this module's own, without a check that it is
    // defined there. A built-in such as `int` is therefore filed under this module too;
    // StaticDefinitions::follow_base sorts that out for bases.
    return model::SymbolRef{std::string(module), std::string(name->id)};
  }
  return std::nullopt;
}

// Adds to `out` without clearing it, so the recursive calls gather into one set and a class named
// twice counts once. `A | None` yields `A` alone, because `None` is neither a name nor an
// attribute.
void annotation_classes(const Expr& annotation, std::string_view module, const ImportBindings& bindings,
                        std::set<model::SymbolRef>& out) {
  if (const auto* binary = dyn_cast<BinOp>(&annotation); binary != nullptr && binary->op == Operator::BitOr) {
    annotation_classes(*binary->left, module, bindings, out);
    annotation_classes(*binary->right, module, bindings, out);
    return;
  }
  if (const auto* subscript = dyn_cast<Subscript>(&annotation);
      subscript != nullptr && (isa<Name>(subscript->value) || isa<Attribute>(subscript->value))) {
    // Wrappers are recognised by their last identifier, whatever module they come from. Any other
    // head, as in `list[A]`, falls through to the end and yields the container, not `A`.
    std::string_view head = last_identifier(*subscript->value);
    const auto* tuple = dyn_cast<Tuple>(subscript->slice);
    if (head == "Union") {
      if (tuple != nullptr) {
        for (const Expr* element : tuple->elts) annotation_classes(*element, module, bindings, out);
      } else {
        annotation_classes(*subscript->slice, module, bindings, out);
      }
      return;
    }
    if (head == "Optional" || head == "ClassVar" || head == "Annotated") {
      if (tuple == nullptr) {
        annotation_classes(*subscript->slice, module, bindings, out);
      } else if (!tuple->elts.empty()) {
        // In `Annotated[A, extra]` only the first element is a type; the rest is metadata.
        annotation_classes(*tuple->elts.front(), module, bindings, out);
      }
      return;
    }
  }
  if (auto symbol = qualify_annotation(annotation, module, bindings)) out.insert(std::move(*symbol));
}

ModuleClasses collect_module_classes(std::string_view module, List<Stmt> statements, const ImportBindings& bindings) {
  ModuleClasses out;
  out.bindings = bindings;
  ModuleLevelFacts level = module_level_facts(statements);
  out.assigned = std::move(level.assigned);
  out.dynamic = level.dynamic;
  for (const Stmt* stmt : statements) {
    const auto* class_def = dyn_cast<ClassDef>(stmt);
    if (class_def == nullptr) continue;
    std::vector<model::SymbolRef> bases;
    ClassFacts facts;
    for (const Expr* base : class_def->bases) {
      // A base that cannot be named is left out of `bases`, which makes the list shorter than the
      // class statement's. StaticDefinitions::order relies on that difference, and on
      // `unnamed_base`, to refuse such a class.
      if (auto symbol = qualify_annotation(*base, module, bindings)) {
        bases.push_back(std::move(*symbol));
      } else if (facts.unnamed_base.empty()) {
        facts.unnamed_base = describe_base(*base);
      }
    }
    for (const Stmt* member : class_def->body) {
      const auto* function = dyn_cast<FunctionDef>(member);
      if (function == nullptr) continue;
      if (const std::optional<std::string_view> self_name = self_name_of(*function))
        facts.dispatch_prefixes.merge(computed_getattr_prefixes(*function, *self_name));
    }
    // When a module defines a class name twice, the later statement replaces both entries, so
    // bases and facts describe the same statement.
    out.classes.insert_or_assign(std::string(class_def->name.text), std::move(bases));
    out.facts.insert_or_assign(std::string(class_def->name.text), std::move(facts));
  }
  return out;
}

ModuleSelfCalls collect_module_self_calls(std::string_view module, List<Stmt> statements,
                                          const ImportBindings& bindings) {
  ModuleSelfCalls out;
  out.classes = collect_module_classes(module, statements, bindings);
  // Offsets count from the start of the module, so one set can serve all its classes.
  std::set<uint64_t> own_instance;
  for (const Stmt* stmt : statements) {
    const auto* class_def = dyn_cast<ClassDef>(stmt);
    if (class_def == nullptr) continue;
    // The annotations are gathered before any method is walked, so one written below a method
    // still types the calls in it.
    AttributeTypes attribute_types;
    for (const Stmt* member : class_def->body) {
      const auto* annotated = dyn_cast<AnnAssign>(member);
      if (annotated == nullptr) continue;
      const auto* target = dyn_cast<Name>(annotated->target);
      if (target == nullptr) continue;
      std::set<model::SymbolRef> classes;
      annotation_classes(*annotated->annotation, module, bindings, classes);
      // An attribute that may hold several classes gets no entry: `a: Optional[A]` maps to `A`,
      // while `a: A | B` leaves the calls through `a` without a receiver.
      if (classes.size() == 1) attribute_types.insert_or_assign(std::string(target->id), *classes.begin());
    }
    for (const Stmt* member : class_def->body) {
      const auto* function = dyn_cast<FunctionDef>(member);
      if (function == nullptr) continue;
      SelfCallCollector collector(module, class_def->name.text, attribute_types, self_name_of(*function), out.calls,
                                  own_instance);
      collector.visit_body(function->body);
    }
  }
  // A call through `self.attr` is a call on another object: only `self.m(...)` itself is
  // left to the class's order.
  out.name_uses = module_name_uses(statements, bindings, own_instance);
  return out;
}

SelfCallScan collect_self_calls(const ModuleIndex& index) {
  // The tasks get pointers to the index's entries instead of copies of the trees, so the index
  // must stay unchanged until the scan ends.
  std::vector<const ModuleIndex::value_type*> modules;
  modules.reserve(index.size());
  for (const auto& entry : index) modules.push_back(&entry);
  auto scans = support::parallel_map(modules, [](const ModuleIndex::value_type* entry) {
    return collect_module_self_calls(entry->first, entry->second.tree.body, entry->second.bindings);
  });
  SelfCallScan out;
  for (size_t i = 0; i < modules.size(); ++i) {
    const std::string& name = modules[i]->first;
    const InstalledModule& module = modules[i]->second;
    // These two facts come from the index entry, not from the statements, and must be set before
    // the classes are moved into the table.
    scans[i].classes.star_modules = module.star_modules;
    scans[i].classes.stdlib = module.stdlib;
    out.name_uses.emplace(name, std::move(scans[i].name_uses));
    out.table.emplace(name, std::move(scans[i].classes));
    // Appending module by module on this thread keeps the order of the calls independent of how
    // the workers were scheduled.
    std::move(scans[i].calls.begin(), scans[i].calls.end(), std::back_inserter(out.calls));
  }
  return out;
}

}  // namespace brevant::environment
