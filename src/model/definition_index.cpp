// The definition walk: per body, which names are aliases of a definition and
// which have an uncertain meaning at the current point, handed down to nested
// bodies and merged back out of the branches of compound statements.
#include "model/definition_index.h"

#include <fmt/format.h>

#include "model/child_bodies.h"
#include "support/source_text.h"

namespace brevant::model {

namespace fs = std::filesystem;
using namespace brevant::python;

namespace {

void erase_name(NameSet& names, std::string_view name) {
  if (auto found = names.find(name); found != names.end()) names.erase(found);
}

void erase_alias(LocalAliases& aliases, std::string_view name) {
  if (auto found = aliases.find(name); found != aliases.end()) aliases.erase(found);
}

std::string qualified_in_scope(const DefinitionScope& scope, std::string_view name) {
  if (*scope.class_qualifier) return fmt::format("{}.{}", **scope.class_qualifier, name);
  return support::locals_qualified_name(*scope.scope, name);
}

std::vector<std::string> scope_with(const std::vector<std::string>& scope, std::string_view name) {
  std::vector<std::string> inner = scope;
  inner.emplace_back(name);
  return inner;
}

struct IndexWalk {
  const fs::path& module_path;
  const support::PathSet& checked_files;
  const Bindings& bindings;
  DefinitionIndex& index;

  void function(const FunctionDef& statement, const DefinitionScope& scope) const {
    ClassVisibility visibility = class_visibility_at(scope, statement.range.start);
    Bindings inner = function_bindings(statement.body, statement.args, module_path, checked_files, bindings);
    EnclosingScope enclosing{scope_with(*scope.scope, statement.name.text), std::move(visibility.visible_classes),
                             std::move(visibility.hidden_classes), std::nullopt, scope.conditional};
    index_module_definitions(statement.body, module_path, checked_files, inner, enclosing, *scope.class_qualnames,
                             true, index);
  }

  void class_statement(const ClassDef& statement, const DefinitionScope& scope) const {
    std::string_view name = statement.name.text;
    std::string qualname = qualified_in_scope(scope, name);
    analyze_class(statement, qualname, module_path, bindings, index, scope);
    if (auto site = scope.class_sites->find(name); site != scope.class_sites->end() && site->second.redefined) {
      index.unreliable_classes.insert(DefinitionRef{module_path, qualname});
    }
    ClassVisibility visibility = class_visibility_at(scope, statement.range.start);
    Bindings inner = function_bindings(statement.body, nullptr, module_path, checked_files, bindings);
    EnclosingScope enclosing{scope_with(*scope.scope, name), std::move(visibility.visible_classes),
                             std::move(visibility.hidden_classes), std::move(qualname), scope.conditional};
    index_module_definitions(statement.body, module_path, checked_files, inner, enclosing, *scope.class_qualnames,
                             scope.in_function, index);
  }

  void assignment(const Stmt& statement, List<Expr> targets, const Expr& value, DefinitionScope& scope) const {
    std::optional<std::string_view> root = root_name(value);
    bool uncertain = root && scope.uncertain_names.contains(*root);
    std::optional<DefinitionRef> resolved =
        resolve_symbol(value, resolution_scope(scope, module_path, bindings, index), statement.range.start);
    if (!resolved && !uncertain) return;
    for (const Expr* target : targets) {
      const auto* name = dyn_cast<Name>(target);
      if (name == nullptr) continue;
      if (uncertain) {
        scope.uncertain_names.emplace(name->id);
      } else if (!scope.conditional) {
        erase_name(scope.uncertain_names, name->id);
      }
      if (!resolved) continue;
      erase_name(scope.imported_names, name->id);
      index.assignment_aliases[DefinitionRef{module_path, std::string(name->id)}].insert(*resolved);
      index.assignment_aliases[DefinitionRef{module_path, qualified_in_scope(scope, name->id)}].insert(*resolved);
      scope.local_aliases.insert_or_assign(std::string(name->id), *resolved);
    }
  }

  static void imported(const std::vector<std::string_view>& names, DefinitionScope& scope) {
    for (std::string_view name : names) {
      erase_alias(scope.local_aliases, name);
      scope.imported_names.emplace(name);
    }
  }

  void compound(const Stmt& statement, DefinitionScope& scope) const {
    std::vector<StatementList> bodies = reachable_child_bodies(statement);
    if (bodies.empty()) return;
    bool certain = is_certain_statement(statement, bodies);
    for (StatementList body : bodies) {
      DefinitionScope child = scope;
      child.imported_names.clear();
      child.conditional = scope.conditional || bodies.size() >= 2;
      index_scope_definitions(body, module_path, checked_files, bindings, index, child);
      merge(std::move(child), certain, statement.range.start, scope);
    }
  }

  // Folds what a child body learnt into the body around it.
  static void merge(DefinitionScope child, bool certain, uint32_t offset, DefinitionScope& parent) {
    for (auto& [name, ref] : child.local_aliases) {
      if (certain) {
        erase_name(parent.uncertain_names, name);
        parent.local_aliases.insert_or_assign(name, ref);
      } else {
        auto known = parent.local_aliases.find(name);
        if (known == parent.local_aliases.end() || known->second != ref) parent.uncertain_names.insert(name);
      }
    }
    for (const std::string& name : child.imported_names) {
      if (certain) {
        erase_alias(parent.local_aliases, name);
      } else if (parent.local_aliases.contains(name) || [&] {
                   auto site = parent.class_sites->find(name);
                   return site != parent.class_sites->end() && site->second.valid_at(offset);
                 }()) {
        parent.uncertain_names.insert(name);
      }
    }
    parent.uncertain_names.merge(child.uncertain_names);
  }
};

}  // namespace

ResolutionScope resolution_scope(const DefinitionScope& scope, const fs::path& module_path, const Bindings& bindings,
                                 const DefinitionIndex& index) {
  return ResolutionScope{module_path,           bindings,            *scope.class_sites,  *scope.visible_classes,
                         *scope.hidden_classes, scope.local_aliases, index.class_members};
}

void index_module_definitions(List<Stmt> statements, const fs::path& module_path,
                              const support::PathSet& checked_files, const Bindings& bindings,
                              const EnclosingScope& enclosing, const NameSet& class_qualnames, bool in_function,
                              DefinitionIndex& index) {
  ClassSites sites;
  {
    ClassMap classes;
    collect_classes(statements, std::nullopt, {}, classes);
    ImportOffsets import_offsets;
    collect_import_offsets(statements, import_offsets);
    ClassOffsets class_offsets;
    collect_class_offsets(statements, class_offsets);
    sites = class_index_entries(classes, enclosing, class_offsets, import_offsets);
  }
  DefinitionScope scope;
  scope.class_sites = &sites;
  scope.scope = &enclosing.scope;
  scope.visible_classes = &enclosing.visible_classes;
  scope.hidden_classes = &enclosing.hidden_classes;
  scope.class_qualifier = &enclosing.class_qualifier;
  scope.conditional = enclosing.conditional;
  scope.class_qualnames = &class_qualnames;
  scope.in_function = in_function;
  index_scope_definitions(statements, module_path, checked_files, bindings, index, scope);
}

void index_scope_definitions(List<Stmt> statements, const fs::path& module_path,
                             const support::PathSet& checked_files, const Bindings& bindings, DefinitionIndex& index,
                             DefinitionScope& scope) {
  IndexWalk walk{module_path, checked_files, bindings, index};
  for (const Stmt* statement : statements) {
    switch (statement->kind) {
      case NodeKind::FunctionDef:
        walk.function(cast<FunctionDef>(*statement), scope);
        break;
      case NodeKind::ClassDef:
        walk.class_statement(cast<ClassDef>(*statement), scope);
        break;
      case NodeKind::Assign: {
        const auto& assign = cast<Assign>(*statement);
        walk.assignment(*statement, assign.targets, *assign.value, scope);
        break;
      }
      case NodeKind::AnnAssign: {
        const auto& annotated = cast<AnnAssign>(*statement);
        if (annotated.value == nullptr) break;
        Expr* const target[] = {annotated.target};
        walk.assignment(*statement, List<Expr>(target), *annotated.value, scope);
        break;
      }
      case NodeKind::Import:
        IndexWalk::imported(import_bound_names(cast<Import>(*statement).names), scope);
        break;
      case NodeKind::ImportFrom:
        IndexWalk::imported(import_from_bound_names(cast<ImportFrom>(*statement).names), scope);
        break;
      default:
        walk.compound(*statement, scope);
        break;
    }
  }
}

}  // namespace brevant::model
