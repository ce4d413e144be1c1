// The class sites of one body: where each class name starts to denote its
// class, where a later import ends that, and which classes nested bodies see.
#include "model/child_bodies.h"
#include "model/definition_index.h"
#include "model/truthiness.h"
#include "support/source_text.h"

namespace brevant::model {

using namespace brevant::python;

// Tells whether the one body left of a compound statement surely runs, so that its effects hold
// afterwards. Loops, try and match never qualify.
bool is_certain_statement(const Stmt& statement, std::span<const List<Stmt>> bodies) {
  if (bodies.size() > 1) return false;
  if (statement.kind == NodeKind::With) return true;
  if (statement.kind != NodeKind::If) return false;
  for (const IfClause& clause : if_clauses(cast<If>(statement))) {
    // A null test is the else clause. With it, or with an always true test, some clause must run,
    // and as at most one body is left, it is that one.
    if (clause.test == nullptr || is_always_true(static_truthiness(*clause.test))) return true;
  }
  return false;
}

// Gathers the offsets of imports that surely run. Each name's offsets come out in ascending source
// order, which class_sites_of relies on when it stops at the first match.
void collect_import_offsets(List<Stmt> statements, ImportOffsets& out) {
  for (const Stmt* statement : statements) {
    std::vector<std::string_view> names;
    if (const auto* import = dyn_cast<Import>(statement)) {
      names = import_bound_names(import->names);
    } else if (const auto* from = dyn_cast<ImportFrom>(statement)) {
      names = import_from_bound_names(from->names);
    }
    for (std::string_view name : names) {
      auto entry = out.find(name);
      if (entry == out.end()) entry = out.emplace(std::string(name), std::vector<uint32_t>{}).first;
      entry->second.push_back(statement->range.start);
    }
    if (!has_child_bodies(*statement)) continue;
    std::vector<StatementList> bodies = reachable_child_bodies(*statement);
    // The size check also guards front(), since a with statement counts as certain even for an
    // empty list.
    if (bodies.size() == 1 && is_certain_statement(*statement, bodies)) collect_import_offsets(bodies.front(), out);
  }
}

void collect_class_offsets(List<Stmt> statements, ClassOffsets& out) {
  for (const Stmt* statement : statements) {
    if (const auto* class_def = dyn_cast<ClassDef>(statement)) {
      // A repeated name keeps the offset of the definition visited last; class bodies are not
      // entered, so only undotted names occur.
      out.insert_or_assign(std::string(class_def->name.text), statement->range.start);
      continue;
    }
    for_each_child_body(*statement, [&](StatementList body) { collect_class_offsets(body, out); });
  }
}

void collect_class_qualnames(List<Stmt> statements, const std::optional<std::string>& prefix, NameSet& out) {
  for (const Stmt* statement : statements) {
    if (const auto* class_def = dyn_cast<ClassDef>(statement)) {
      std::string qualname =
          prefix ? *prefix + "." + std::string(class_def->name.text) : std::string(class_def->name.text);
      // Recurses before the insert because the insert moves qualname away.
      collect_class_qualnames(class_def->body, qualname, out);
      out.insert(std::move(qualname));
      continue;
    }
    // Compound statements add no name of their own: a class Inner under an if in Outer is still
    // "Outer.Inner".
    for_each_child_body(*statement, [&](StatementList body) { collect_class_qualnames(body, prefix, out); });
  }
}

ClassSites class_index_entries(const ClassMap& classes, const EnclosingScope& enclosing,
                               const ClassOffsets& class_offsets, const ImportOffsets& import_offsets) {
  return class_sites_of(classes, enclosing.scope, enclosing.class_qualifier, class_offsets, import_offsets);
}

ClassSites class_sites_of(const ClassMap& classes, const std::vector<std::string>& scope,
                          const std::optional<std::string>& class_qualifier, const ClassOffsets& class_offsets,
                          const ImportOffsets& import_offsets) {
  ClassSites sites;
  for (const auto& [key, info] : classes) {
    ClassSite site;
    site.target = class_qualifier ? *class_qualifier + "." + key : support::locals_qualified_name(scope, key);
    std::string_view first(key);
    // Rebinding the outermost name hides nested classes too, so "Outer.Inner" is looked up as
    // "Outer". Without a dot, find gives npos and the whole key stays.
    first = first.substr(0, first.find('.'));
    // Only an import after the last definition ends the site. With class A at 10 and 90 and
    // imports of A at 50 and 120, after is 90 and end becomes 120.
    uint32_t after = info.start;
    if (auto offset = class_offsets.find(first); offset != class_offsets.end()) {
      after = std::max(after, offset->second);
    }
    if (auto imports = import_offsets.find(first); imports != import_offsets.end()) {
      for (uint32_t offset : imports->second) {
        if (offset > after) {
          site.end = offset;
          break;
        }
      }
    }
    site.exclusion_ranges = info.exclusion_ranges;
    // Stays at the first definition, even where a later one moved the search for the end.
    site.start = info.start;
    site.redefined = info.redefined;
    sites.emplace(key, std::move(site));
  }
  return sites;
}

}  // namespace brevant::model
