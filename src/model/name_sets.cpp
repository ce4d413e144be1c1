// The scope collector and the small scans over statements that share its
// rules. A scope's own statements are walked with the tree walker; nested
// def and class bodies are never entered (only NonlocalNames looks inside).
#include "model/name_sets.h"

#include "python/walker.h"

namespace brevant::model {
namespace {

using namespace python;

// Only a bare `TYPE_CHECKING` or an attribute ending in it, such as `typing.TYPE_CHECKING`,
// matches. The owner of the attribute is not looked at, and compound tests such as `not
// TYPE_CHECKING` do not match.
bool is_type_checking_test(const Expr& test) {
  if (const auto* name = dyn_cast<Name>(&test)) return name->id == "TYPE_CHECKING";
  if (const auto* attribute = dyn_cast<Attribute>(&test)) return attribute->attr.text == "TYPE_CHECKING";
  return false;
}

// Adds the name unless the set holds it already; whether it was added. A
// name the set holds costs no copy (emplace would build the node first).
bool add_name(NameSet& set, std::string_view name) {
  // The one search serves both outcomes: it lands on the equal name, or on the spot where the new
  // one belongs, which then serves as the insertion hint.
  auto at = set.lower_bound(name);
  if (at != set.end() && *at == name) return false;
  set.emplace_hint(at, name);
  return true;
}

// For every binding that is not a def or class; those call `bind_name` alone, which keeps their
// names out of `assigned`.
void bind_assigned(NameSets& names, std::string_view name) {
  bind_name(names, name);
  add_name(names.assigned, name);
}

// The names one target binds, without touching any scope.
NameSet target_names(const Expr& target) {
  // The scratch record takes the side effects of binding (`assigned`, `attribute_owners`), and
  // only its `bound` set is handed on. A target such as `x.a` therefore gives an empty set.
  NameSets scratch;
  bind_target_names(scratch, target);
  return std::move(scratch.bound);
}

class Collector final : public Visitor {
 public:
  explicit Collector(NameSets& names) : names_(names) {}

  // Records what the statement itself binds, then lets `walk_stmt` bring its nested parts back to
  // this visitor. A case that ends in `return` instead of `break` stops that descent.
  void visit_stmt(const Stmt& stmt) override {
    switch (stmt.kind) {
      case NodeKind::FunctionDef: {
        const auto& def = cast<FunctionDef>(stmt);
        names_.functions.emplace(def.name.text);
        // The body is passed only to look for nested `nonlocal` statements; an empty list skips
        // that search when the definition is known to hold none. Returning without a walk keeps
        // the function's own locals out of this scope.
        bind_definition_name(names_, def.name.text, def.no_nonlocal_inside ? List<Stmt>{} : def.body);
        return;
      }
      case NodeKind::ClassDef: {
        const auto& def = cast<ClassDef>(stmt);
        names_.classes.emplace(def.name.text);
        bind_definition_name(names_, def.name.text, def.no_nonlocal_inside ? List<Stmt>{} : def.body);
        return;
      }
      case NodeKind::Assign:
        // A chained `a = b = 0` has two targets, and each is bound. The walk after the switch
        // still reaches the value, where a walrus may bind more.
        for (const Expr* target : cast<Assign>(stmt).targets) bind_target_names(names_, *target);
        break;
      case NodeKind::AugAssign: bind_target_names(names_, *cast<AugAssign>(stmt).target); break;
      case NodeKind::AnnAssign: {
        const auto& assign = cast<AnnAssign>(stmt);
        if (assign.value != nullptr) {
          bind_target_names(names_, *assign.target);
        } else {
          // A bare `x: int` binds nothing at run time, so the name is kept apart and each caller
          // decides whether it counts: `finish` merges it into `bound`, while `bound_names`
          // discards it first.
          for (const std::string& name : target_names(*assign.target)) names_.declared.insert(name);
        }
        break;
      }
      case NodeKind::For: bind_target_names(names_, *cast<For>(stmt).target); break;
      case NodeKind::With:
        for (const WithItem* item : cast<With>(stmt).items) {
          if (item->optional_vars != nullptr) bind_target_names(names_, *item->optional_vars);
        }
        break;
      case NodeKind::Try:
        // Python deletes the name of `except E as e` when the handler ends, so it does not stay
        // behind as a class attribute. In other scopes it is still a local binding and is
        // recorded.
        if (!names_.class_body) {
          for (const ExceptHandler* handler : cast<Try>(stmt).handlers) {
            if (handler->name) bind_assigned(names_, handler->name->text);
          }
        }
        break;
      case NodeKind::Import:
        for (const Alias* alias : cast<Import>(stmt).names) {
          if (alias->asname) {
            bind_assigned(names_, alias->asname->text);
          } else {
            std::string_view module = alias->name.text;
            // `import os.path` binds `os`. Without a dot, `find` gives npos and the whole name is
            // taken.
            bind_assigned(names_, module.substr(0, module.find('.')));
          }
        }
        break;
      case NodeKind::ImportFrom:
        for (const Alias* alias : cast<ImportFrom>(stmt).names) {
          bind_assigned(names_, alias->asname ? alias->asname->text : alias->name.text);
        }
        break;
      case NodeKind::Global:
        // Only noted here. The names are taken out of `bound` after all statements have been seen,
        // so it does not matter whether a binding comes before or after the declaration.
        for (const Identifier& name : cast<Global>(stmt).names) names_.global.emplace(name.text);
        break;
      case NodeKind::Nonlocal:
        for (const Identifier& name : cast<Nonlocal>(stmt).names) names_.nonlocal.emplace(name.text);
        break;
      case NodeKind::If:
        // The flag belongs to the record, not to the nesting level, so an `if` inside a loop or
        // `with` of the class body gets the same treatment. The `return` is needed because the
        // general walk would enter the skipped branches.
        if (names_.class_body) {
          visit_class_body_if(cast<If>(stmt));
          return;
        }
        break;
      default: break;
    }
    walk_stmt(*this, stmt);
  }

  // A walrus binds in this scope even from inside a comprehension, as Python defines it. The
  // comprehension's own loop variables are not recorded, since nothing here reacts to them.
  void visit_expr(const Expr& expr) override {
    if (const auto* walrus = dyn_cast<NamedExpr>(&expr)) {
      bind_target_names(names_, *walrus->target);
    } else if (const auto* lambda = dyn_cast<Lambda>(&expr)) {
      // Only the defaults run in this scope; the body is a scope of its own.
      if (lambda->args != nullptr) {
        for (const Expr* value : lambda->args->defaults) visit_expr(*value);
        for (const Expr* value : lambda->args->kw_defaults) {
          // A keyword-only parameter without a default has a null entry: `lambda *, a, b=(n := 1):
          // a` gives a null and then the walrus, which binds `n`.
          if (value != nullptr) visit_expr(*value);
        }
      }
      return;
    }
    walk_expr(*this, expr);
  }

  // Capture names are plain text in the pattern nodes, not target expressions, so they are bound
  // here. For `case [x, *xs]`, `x` comes from the MatchAs and `xs` from the MatchStar, both
  // reached by the walk below; a wildcard has no name and binds nothing.
  void visit_pattern(const Pattern& pattern) override {
    switch (pattern.kind) {
      case NodeKind::MatchMapping:
        if (const auto& rest = cast<MatchMapping>(pattern).rest) bind_assigned(names_, rest->text);
        break;
      case NodeKind::MatchStar:
        if (const auto& name = cast<MatchStar>(pattern).name) bind_assigned(names_, name->text);
        break;
      case NodeKind::MatchAs:
        if (const auto& name = cast<MatchAs>(pattern).name) bind_assigned(names_, name->text);
        break;
      default: break;
    }
    walk_pattern(*this, pattern);
  }

 private:
  // Class bodies skip `if TYPE_CHECKING:` branches: what they import exists
  // only for the type checker, not as class attributes.
  void visit_class_body_if(const If& first) {
    // Follows the elif chain in a loop. For `if TYPE_CHECKING: import a`, `elif x: b = 1`, `else:
    // c = 2`, it records `b` and `c` but not `a`.
    const If* clause = &first;
    while (true) {
      // The test is visited even when its branch is skipped, because a walrus in it binds in the
      // class body.
      visit_expr(*clause->test);
      if (!is_type_checking_test(*clause->test)) visit_statements(clause->body);
      // An elif is stored as the only statement of `orelse`, marked `is_elif`. A plain `else:`
      // holding a single `if` lacks the mark and goes through `visit_statements`, which leads back
      // here by way of `visit_stmt`.
      if (clause->orelse.size() == 1 && isa<If>(clause->orelse[0]) && cast<If>(clause->orelse[0])->is_elif) {
        clause = cast<If>(clause->orelse[0]);
        continue;
      }
      visit_statements(clause->orelse);
      return;
    }
  }

  void visit_statements(List<Stmt> statements) {
    for (const Stmt* stmt : statements) visit_stmt(*stmt);
  }

  NameSets& names_;
};

// Statement-only walks: no statement lives inside an expression, so
// expressions are not descended into.
class StatementVisitor : public Visitor {
 public:
  void visit_expr(const Expr&) override {}
  void visit_pattern(const Pattern&) override {}
  void visit_decorator(const Expr&) override {}
  void visit_arguments(const Arguments&) override {}
  void visit_type_param(const TypeParam&) override {}
};

// Unlike the collectors below, it does not stop at def and class statements, because a nested
// function at any depth can rebind an outer name through `nonlocal`.
class NonlocalCollector final : public StatementVisitor {
 public:
  explicit NonlocalCollector(NameSet& out) : out_(out) {}
  void visit_stmt(const Stmt& stmt) override {
    if (const auto* nonlocal = dyn_cast<Nonlocal>(&stmt)) {
      for (const Identifier& name : nonlocal->names) out_.emplace(name.text);
    }
    walk_stmt(*this, stmt);
  }

 private:
  NameSet& out_;
};

class GlobalCollector final : public StatementVisitor {
 public:
  explicit GlobalCollector(NameSet& out) : out_(out) {}
  void visit_stmt(const Stmt& stmt) override {
    // The check also covers the statement passed in by the caller: a def or class given directly
    // adds nothing.
    if (isa<FunctionDef>(stmt) || isa<ClassDef>(stmt)) return;
    if (const auto* global = dyn_cast<Global>(&stmt)) {
      for (const Identifier& name : global->names) out_.emplace(name.text);
    }
    walk_stmt(*this, stmt);
  }

 private:
  NameSet& out_;
};

class DeletedCollector final : public StatementVisitor {
 public:
  explicit DeletedCollector(NameSet& out) : out_(out) {}
  void visit_stmt(const Stmt& stmt) override {
    if (isa<FunctionDef>(stmt) || isa<ClassDef>(stmt)) return;
    if (const auto* del = dyn_cast<Delete>(&stmt)) {
      // `del a, (b, c)` gives `a`, `b` and `c`, while `del x.y` and `del d[k]` give nothing, since
      // they remove no name.
      for (const Expr* target : del->targets) out_.merge(target_names(*target));
      return;
    }
    walk_stmt(*this, stmt);
  }

 private:
  NameSet& out_;
};

class OffsetCollector final : public StatementVisitor {
 public:
  explicit OffsetCollector(AssignmentOffsetMap& out) : out_(out) {}
  void visit_stmt(const Stmt& stmt) override {
    if (isa<FunctionDef>(stmt) || isa<ClassDef>(stmt)) return;
    if (const auto* assign = dyn_cast<Assign>(&stmt)) {
      // Collecting all targets in one set first means that a name repeated in a statement, as in
      // `a = a = 1`, gets the offset once. In `a = b = 1` both names get the same offset.
      NameSets scratch;
      for (const Expr* target : assign->targets) bind_target_names(scratch, *target);
      for (const std::string& name : scratch.bound) {
        auto [entry, inserted] = out_.try_emplace(name);
        // Offsets are appended in the order of the walk; `try_emplace` leaves the list of a name
        // already present untouched.
        entry->second.push_back(stmt.range.start);
      }
      return;
    }
    walk_stmt(*this, stmt);
  }

 private:
  AssignmentOffsetMap& out_;
};

// Takes Name nodes wherever they stand, whether read or bound. For `a.b` only `a` is added,
// because the attribute is text rather than a Name.
class RefCollector final : public Visitor {
 public:
  explicit RefCollector(NameSet& out) : out_(out) {}
  void visit_expr(const Expr& expr) override {
    if (const auto* name = dyn_cast<Name>(&expr)) out_.emplace(name->id);
    walk_expr(*this, expr);
  }

 private:
  NameSet& out_;
};

void remove_scope_declarations(NameSet& set, const NameSets& names) {
  extract_names_in(set, names.global);
  extract_names_in(set, names.nonlocal);
}

}  // namespace

// The collector holds nothing but a reference to this record, so a new one for each call loses no
// state and calls can be freely mixed. `class_body` must be set before the first call.
void NameSets::visit_stmt(const Stmt& stmt) {
  Collector collector(*this);
  collector.visit_stmt(stmt);
}

void NameSets::visit_expr(const Expr& expr) {
  Collector collector(*this);
  collector.visit_expr(expr);
}

void NameSets::visit_pattern(const Pattern& pattern) {
  Collector collector(*this);
  collector.visit_pattern(pattern);
}

NameSets NameSets::finish() && {
  // Merging comes before the removal so that annotated names declared global or nonlocal are
  // dropped too. `merge` leaves behind names that `bound` already had, hence the clear. `assigned`
  // and `rebound` are not filtered: after `global n` and `n = 1`, `n` is missing from `bound` but
  // still in `assigned`.
  bound.merge(declared);
  declared.clear();
  remove_scope_declarations(bound, *this);
  remove_scope_declarations(functions, *this);
  remove_scope_declarations(classes, *this);
  finished = true;
  return std::move(*this);
}

void bind_name(NameSets& names, std::string_view name) {
  // The first binding goes to `bound`, the second also to `rebound`, and further ones change
  // nothing.
  if (!add_name(names.bound, name)) add_name(names.rebound, name);
}

// Unpacks nested targets recursively. For `a, (b, *c), d.e = v` it binds `a`, `b` and `c` and
// notes `d` as an attribute owner. `a.b.c = v` notes no owner, since `a.b` is not a plain name,
// and a subscript target such as `d[k]` records nothing.
void bind_target_names(NameSets& names, const Expr& target) {
  switch (target.kind) {
    case NodeKind::Name: bind_assigned(names, cast<Name>(target).id); break;
    case NodeKind::Starred: bind_target_names(names, *cast<Starred>(target).value); break;
    case NodeKind::Tuple:
      for (const Expr* element : cast<Tuple>(target).elts) bind_target_names(names, *element);
      break;
    case NodeKind::List:
      for (const Expr* element : cast<ListExpr>(target).elts) bind_target_names(names, *element);
      break;
    case NodeKind::Attribute:
      if (const auto* owner = dyn_cast<Name>(cast<Attribute>(target).value)) add_name(names.attribute_owners, owner->id);
      break;
    default: break;
  }
}

void bind_parameter_names(NameSets& names, const Arguments& parameters) {
  // Parameters count as assigned, so one that the body also assigns ends up in `rebound`,
  // whichever of the two is recorded first.
  for_each_parameter_name(parameters, [&](std::string_view name) { bind_assigned(names, name); });
}

void bind_definition_name(NameSets& names, std::string_view name, List<Stmt> body) {
  bind_name(names, name);
  if (body.empty()) return;
  NameSet nonlocals;
  for (const Stmt* stmt : body) NonlocalNames::visit_stmt(nonlocals, *stmt);
  for (const std::string& nonlocal : nonlocals) {
    // With `def g(): nonlocal n; n += 1`, the enclosing scope's `n` can change whenever `g` runs,
    // so one visible assignment does not make it constant. The `nonlocal` statement alone is
    // enough; `bound` is left to the scope's own bindings.
    names.rebound.insert(nonlocal);
    names.assigned.insert(nonlocal);
  }
}

NameSet bound_names(List<Stmt> statements) {
  NameSets names;
  for (const Stmt* stmt : statements) names.visit_stmt(*stmt);
  // Must come before `finish`, which would otherwise merge these names into `bound`. `x: int` is
  // thus left out, while `x: int = 0` stays.
  names.declared.clear();
  return std::move(std::move(names).finish().bound);
}

NameSet class_body_names(List<Stmt> body) {
  NameSets names;
  names.class_body = true;
  for (const Stmt* stmt : body) {
    names.visit_stmt(*stmt);
    // Applied statement by statement, so order counts: `x = 1`, `del x`, `x = 2` keeps `x`. A
    // `del` nested in a block is not applied, as it may not run.
    if (const auto* del = dyn_cast<Delete>(stmt)) {
      NameSets deleted;
      for (const Expr* target : del->targets) bind_target_names(deleted, *target);
      extract_names_in(names.bound, deleted.bound);
    }
  }
  // Done directly rather than through `finish`, which would add the annotated-only names.
  remove_scope_declarations(names.bound, names);
  return std::move(names.bound);
}

void NonlocalNames::visit_stmt(NameSet& out, const Stmt& stmt) {
  NonlocalCollector collector(out);
  collector.visit_stmt(stmt);
}

void GlobalNames::visit_stmt(NameSet& out, const Stmt& stmt) {
  GlobalCollector collector(out);
  collector.visit_stmt(stmt);
}

void DeletedNames::visit_stmt(NameSet& out, const Stmt& stmt) {
  DeletedCollector collector(out);
  collector.visit_stmt(stmt);
}

void AssignmentOffsets::visit_stmt(AssignmentOffsetMap& out, const Stmt& stmt) {
  OffsetCollector collector(out);
  collector.visit_stmt(stmt);
}

void NameRefs::visit_expr(NameSet& out, const Expr& expr) {
  RefCollector collector(out);
  collector.visit_expr(expr);
}

void NameRefs::visit_arguments(NameSet& out, const Arguments& parameters) {
  RefCollector collector(out);
  for (const Expr* value : parameters.defaults) collector.visit_expr(*value);
  for (const Expr* value : parameters.kw_defaults) {
    if (value != nullptr) collector.visit_expr(*value);
  }
  // Accepts null because `vararg` and `kwarg` are null when the function has no such parameter.
  auto annotate = [&](const Arg* arg) {
    if (arg != nullptr && arg->annotation != nullptr) collector.visit_expr(*arg->annotation);
  };
  for (const Arg* arg : parameters.posonlyargs) annotate(arg);
  for (const Arg* arg : parameters.args) annotate(arg);
  annotate(parameters.vararg);
  for (const Arg* arg : parameters.kwonlyargs) annotate(arg);
  annotate(parameters.kwarg);
}

// If and Try are taken apart here so that imports directly in their branches are passed over as
// well. For `try: import json` with `except ImportError: json = None`, `json` is still added,
// because the handler assigns it.
void collect_module_bound_names(List<Stmt> statements, NameSet& out) {
  for (size_t i = 0; i < statements.size(); ++i) {
    const Stmt& stmt = *statements[i];
    switch (stmt.kind) {
      case NodeKind::Import:
      case NodeKind::ImportFrom: break;
      case NodeKind::If: {
        const auto& branch = cast<If>(stmt);
        collect_module_bound_names(branch.body, out);
        collect_module_bound_names(branch.orelse, out);
        break;
      }
      case NodeKind::Try: {
        const auto& attempt = cast<Try>(stmt);
        collect_module_bound_names(attempt.body, out);
        collect_module_bound_names(attempt.orelse, out);
        collect_module_bound_names(attempt.finalbody, out);
        for (const ExceptHandler* handler : attempt.handlers) collect_module_bound_names(handler->body, out);
        break;
      }
      // A list of one statement reuses the rules of `bound_names`, including its handling of
      // nested blocks and annotated-only names.
      default: out.merge(bound_names(statements.subspan(i, 1))); break;
    }
  }
}

// `seen` is shared by all nested blocks, so a def of `f` in both the `if` and the `else` branch
// counts as redefined although only one runs. Def and class bodies are not entered, being scopes
// of their own. Names already in `seen` count as earlier definitions, so each scope needs its own
// set.
void find_redefined_functions(List<Stmt> statements, NameSet& seen, NameSet& redefined) {
  for (const Stmt* stmt : statements) {
    switch (stmt->kind) {
      case NodeKind::FunctionDef: {
        std::string_view name = cast<FunctionDef>(stmt)->name.text;
        if (!seen.emplace(name).second) redefined.emplace(name);
        break;
      }
      case NodeKind::For:
        find_redefined_functions(cast<For>(stmt)->body, seen, redefined);
        find_redefined_functions(cast<For>(stmt)->orelse, seen, redefined);
        break;
      case NodeKind::While:
        find_redefined_functions(cast<While>(stmt)->body, seen, redefined);
        find_redefined_functions(cast<While>(stmt)->orelse, seen, redefined);
        break;
      case NodeKind::With: find_redefined_functions(cast<With>(stmt)->body, seen, redefined); break;
      case NodeKind::If:
        find_redefined_functions(cast<If>(stmt)->body, seen, redefined);
        find_redefined_functions(cast<If>(stmt)->orelse, seen, redefined);
        break;
      case NodeKind::Match:
        for (const MatchCase* match_case : cast<Match>(stmt)->cases) {
          find_redefined_functions(match_case->body, seen, redefined);
        }
        break;
      case NodeKind::Try: {
        const auto* attempt = cast<Try>(stmt);
        find_redefined_functions(attempt->body, seen, redefined);
        for (const ExceptHandler* handler : attempt->handlers) {
          find_redefined_functions(handler->body, seen, redefined);
        }
        find_redefined_functions(attempt->orelse, seen, redefined);
        find_redefined_functions(attempt->finalbody, seen, redefined);
        break;
      }
      default: break;
    }
  }
}

void extract_names_in(NameSet& names, const NameSet& other) {
  // Erasing from the set being iterated would invalidate the loop's iterator, so a set taken from
  // itself is simply emptied.
  if (&names == &other) {
    names.clear();
    return;
  }
  for (const std::string& name : other) {
    auto found = names.find(name);
    if (found != names.end()) names.erase(found);
  }
}

}  // namespace brevant::model
