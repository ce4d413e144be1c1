/*
 * Narrows the class table to the classes that the given written names can lead to, and gathers the
 * names those classes may declare. Modules are selected first, then classes in them whose names
 * are written, then the bases of those classes transitively; last, the class statements found in
 * the index are walked for names. The resulting set of classes and pool of words let a self call
 * be tested by lookups alone. The words are views into what the index holds, so the index must
 * outlive the result.
 */
#include "environment/reachable_classes.h"

#include <algorithm>
#include <vector>

#include "environment/hook_flatten.h"
#include "environment/receiver_typing.h"
#include "support/words.h"

namespace brevant::environment {

namespace {

// Every name a class statement may declare a member by, at any depth: its own name, the
// names of its functions and classes, every name and attribute bound, deleted or imported,
// and the words of its bases, keywords and `__slots__` (a named tuple's fields, the slots).
// A declaration's answer points at its name, so a call of any other name is never answered
// with a location in the statement.
class DeclaredNames final : public python::Visitor {
 public:
  explicit DeclaredNames(std::unordered_set<std::string_view>& names) : names_(names) {}

  // Each override records its node's names and then walks on into the children, which is how
  // methods, nested classes and assignments inside method bodies are reached. Leaving out the walk
  // would lose declarations and make the later lookup wrongly negative.
  void visit_stmt(const python::Stmt& stmt) override {
    using namespace python;
    if (const auto* function = dyn_cast<FunctionDef>(&stmt)) {
      names_.insert(function->name.text);
    } else if (const auto* class_def = dyn_cast<ClassDef>(&stmt)) {
      names_.insert(class_def->name.text);
      // For a base such as `namedtuple("P", "x y")` this adds `x` and `y` along with `P` and
      // `namedtuple`; surplus words only make the filter less sharp.
      for (const Expr* base : class_def->bases) words(*base);
      for (const Keyword* keyword : class_def->keywords) words(*keyword->value);
    } else if (const auto* import = dyn_cast<Import>(&stmt)) {
      // `import a.b` binds `a`, while `import a.b as c` binds `c`.
      for (const Alias* alias : import->names)
        names_.insert(alias->asname ? alias->asname->text : alias->name.text.substr(0, alias->name.text.find('.')));
    } else if (const auto* from = dyn_cast<ImportFrom>(&stmt)) {
      for (const Alias* alias : from->names) names_.insert(alias->asname ? alias->asname->text : alias->name.text);
    } else if (const auto* assign = dyn_cast<Assign>(&stmt)) {
      if (std::ranges::any_of(assign->targets, [](const Expr* target) { return is_slots(target); }))
        words(*assign->value);
    } else if (const auto* annotated = dyn_cast<AnnAssign>(&stmt)) {
      // A bare annotation, `__slots__: tuple`, has no value to read.
      if (is_slots(annotated->target) && annotated->value != nullptr) words(*annotated->value);
    } else if (const auto* augmented = dyn_cast<AugAssign>(&stmt)) {
      if (is_slots(augmented->target)) words(*augmented->value);
    }
    walk_stmt(*this, stmt);
  }

  void visit_expr(const python::Expr& expr) override {
    using namespace python;
    // Only stores and deletions count: `self.x = 1` adds `x`, but reading `self.x` adds nothing,
    // since a read declares no member.
    if (const auto* name = dyn_cast<Name>(&expr); name != nullptr && name->ctx != ExprContext::Load) {
      names_.insert(name->id);
    } else if (const auto* attribute = dyn_cast<Attribute>(&expr);
               attribute != nullptr && attribute->ctx != ExprContext::Load) {
      names_.insert(attribute->attr.text);
    }
    walk_expr(*this, expr);
  }

  void visit_except_handler(const python::ExceptHandler& handler) override {
    // The name of `except E as e` is a plain field of the handler, not a Name expression, so
    // visit_expr would never see it. The capture names of patterns below are handled apart for the
    // same reason.
    if (handler.name) names_.insert(handler.name->text);
    walk_except_handler(*this, handler);
  }

  void visit_pattern(const python::Pattern& pattern) override {
    using namespace python;
    if (const auto* as = dyn_cast<MatchAs>(&pattern); as != nullptr && as->name) names_.insert(as->name->text);
    if (const auto* star = dyn_cast<MatchStar>(&pattern); star != nullptr && star->name)
      names_.insert(star->name->text);
    if (const auto* mapping = dyn_cast<MatchMapping>(&pattern); mapping != nullptr && mapping->rest)
      names_.insert(mapping->rest->text);
    walk_pattern(*this, pattern);
  }

 private:
  static bool is_slots(const python::Expr* target) {
    const auto* name = python::dyn_cast<python::Name>(target);
    return name != nullptr && name->id == "__slots__";
  }

  // The words of the expression's strings and names.
  void words(const python::Expr& expr) {
    // A separate visitor is needed because here names that are merely read count too, as do the
    // words inside string constants, at any depth of the expression.
    struct Words final : python::Visitor {
      std::unordered_set<std::string_view>& out;
      explicit Words(std::unordered_set<std::string_view>& names) : out(names) {}
      void visit_expr(const python::Expr& e) override {
        using namespace python;
        if (const auto* name = dyn_cast<Name>(&e)) out.insert(name->id);
        if (const auto* attribute = dyn_cast<Attribute>(&e)) out.insert(attribute->attr.text);
        if (const auto* constant = dyn_cast<Constant>(&e);
            constant != nullptr && constant->value.kind == ConstantKind::Str)
          support::for_each_word(constant->value.text, [&](std::string_view word) { out.insert(word); });
        walk_expr(*this, e);
      }
    } visitor(names_);
    visitor.visit_expr(expr);
  }

  std::unordered_set<std::string_view>& names_;
};

}  // namespace

// Errs towards true: false is returned only when the method is none of the names listed here, the
// receiver is not a reachable class and no reachable class spells the method. The words are pooled
// over all classes, so a match may come from a class unrelated to the call.
bool ReachableClasses::may_be_filed_under_one(const SelfCall& call) const {
  // The checker synthesises special methods (a dataclass's `__eq__`) and a named tuple's
  // helpers, which no statement of the class may spell.
  const std::string_view method = call.method;
  if (detail::is_special(method) || method == "_make" || method == "_asdict" || method == "_replace" ||
      method == "_fields" || method == "_field_defaults")
    return true;
  if (call.receiver && classes.contains(*call.receiver)) return true;
  return words.contains(method);
}

ReachableClasses reachable_classes(const ModuleIndex& index, const ClassTable& table,
                                   const std::unordered_set<std::string>& written,
                                   const std::set<std::string>& checked_packages, const VendoredNames& vendored) {
  auto top = [](std::string_view module) { return std::string(module.substr(0, module.find('.'))); };
  // Only the top-level package is compared: with `a` written, `a.b.c` is spelled, whether or not
  // `b` or `c` is.
  auto spelled = [&](std::string_view module) {
    const std::string package = top(module);
    return written.contains(package) || checked_packages.contains(package);
  };
  std::vector<std::string_view> served;  // the modules vendored under a name spelled
  // A served module may lie under a top-level name nobody wrote. If `pkg.extern.six` maps to `six`
  // and `pkg` is written, `six` becomes importable through this list.
  for (const auto& [alias, module] : vendored) {
    if (spelled(alias)) served.push_back(module);
  }
  auto importable = [&](std::string_view module) {
    return spelled(module) || std::ranges::any_of(served, [&](std::string_view prefix) {
             // The dot check keeps to whole name components: `six` admits `six.moves` but not
             // `sixer`. Indexing is in range, because a module that starts with the prefix without
             // equalling it is longer.
             return module == prefix || (module.starts_with(prefix) && module[prefix.size()] == '.');
           });
  };
  // A module the checked files import binds the names of the modules it star-imports too.
  std::set<std::string_view> seeded;
  std::vector<std::string_view> stars;
  for (const auto& [module, classes] : table) {
    if (importable(module) && seeded.insert(module).second) stars.push_back(module);
  }
  // Star imports are followed transitively. A module is pushed only when it is new to `seeded`, so
  // modules that star-import each other do not loop; a starred module the table lacks is skipped.
  while (!stars.empty()) {
    auto module = table.find(std::string(stars.back()));
    stars.pop_back();
    if (module == table.end()) continue;
    for (const std::string& star : module->second.star_modules) {
      if (seeded.insert(star).second) stars.push_back(star);
    }
  }
  ReachableClasses out;
  std::vector<model::SymbolRef> pending;
  for (const auto& [module, classes] : table) {
    if (!seeded.contains(module)) continue;
    for (const auto& [name, bases] : classes.classes) {
      if (written.contains(name)) pending.push_back(model::SymbolRef{module, name});
    }
    // The local name is what must be written, so for `from .impl import A as B` it is `B` that is
    // looked up, and the import chain then leads to the symbol behind it.
    for (const auto& [name, target] : classes.bindings) {
      if (!written.contains(name)) continue;
      if (auto found = follow_import_chain(model::SymbolRef{module, name}, table)) pending.push_back(std::move(*found));
    }
  }
  // Bases are taken whether or not their own names or modules are written, since a written class
  // inherits their methods.
  while (!pending.empty()) {
    model::SymbolRef symbol = std::move(pending.back());
    pending.pop_back();
    auto module = table.find(symbol.module);
    if (module == table.end()) continue;
    auto bases = module->second.classes.find(symbol.name);
    // The insertion doubles as the visited check: a base shared by two classes is expanded once,
    // and a cycle of bases ends. Symbols that are not classes of their module are dropped here.
    if (bases == module->second.classes.end() || !out.classes.insert(symbol).second) continue;
    for (const model::SymbolRef& base : bases->second) {
      if (auto found = follow_import_chain(base, table)) pending.push_back(std::move(*found));
    }
  }
  for (const model::SymbolRef& symbol : out.classes) {
    auto module = index.find(symbol.module);
    if (module == index.end()) continue;
    DeclaredNames declared(out.words);
    // The scan does not stop at the first match, so when a module defines the class name twice at
    // top level, both statements contribute their names.
    for (const python::Stmt* stmt : module->second.tree.body) {
      const auto* class_def = python::dyn_cast<python::ClassDef>(stmt);
      if (class_def != nullptr && class_def->name.text == symbol.name) declared.visit_stmt(*stmt);
    }
  }
  return out;
}

}  // namespace brevant::environment
