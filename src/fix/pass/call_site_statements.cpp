// The statement walk of the call-site pass: one handler per statement kind.
// Definitions open their scopes; assignments and imports keep the bindings
// current at module level, directly in a class body and inside functions;
// loops, branches, with, match, try and del are in statement_walk.cpp.
#include <algorithm>

#include "fix/index/star_imports.h"
#include "fix/pass/call_rewriting.h"
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/call_targets.h"
#include "fix/pass/doubtful_bindings.h"
#include "fix/pass/rewriter_descent.h"
#include "support/name_order.h"

namespace brevant::fix {

using namespace python;

void CallSiteRewriter::visit_body(List<Stmt> body) {
  for (const Stmt* stmt : body) visit_stmt(*stmt);
}

// Definitions, assignments, imports and raise are handled below; a kind without a case of its own,
// such as an expression statement or a return, only has its parts walked and changes no binding
// here.
void CallSiteRewriter::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::FunctionDef: visit_function_def(cast<FunctionDef>(stmt)); return;
    case NodeKind::ClassDef: visit_class_def(cast<ClassDef>(stmt)); return;
    case NodeKind::Delete: visit_delete(cast<Delete>(stmt)); return;
    case NodeKind::Assign:
    case NodeKind::AugAssign:
    case NodeKind::AnnAssign: visit_assignment(stmt); return;
    case NodeKind::For: visit_for(cast<For>(stmt)); return;
    case NodeKind::While: visit_while(cast<While>(stmt)); return;
    case NodeKind::If: visit_if(cast<If>(stmt)); return;
    case NodeKind::With: visit_with(cast<With>(stmt)); return;
    case NodeKind::Match: visit_match(cast<Match>(stmt)); return;
    case NodeKind::Try: visit_try(cast<Try>(stmt)); return;
    case NodeKind::Import:
    case NodeKind::ImportFrom: visit_import(stmt); return;
    case NodeKind::Raise: visit_raise(cast<Raise>(stmt)); return;
    default: walk_plainly(stmt); return;
  }
}

void CallSiteRewriter::visit_function_def(const FunctionDef& def) {
  // True only for a module-level def whose name the module's bindings already hold, for example
  // from an earlier import. A def nested in a class or function never counts.
  const bool shadowing = at_module_level() && module_bindings.contains(def.name.text);
  // Python evaluates decorators and defaults in the surrounding scope, so the head is walked
  // before the function's own scope opens.
  RewriterDescent(*this, WalkOrder::Evaluation).visit_definition_head(def);
  walk_function_scope(def, shadowing);
}

void CallSiteRewriter::visit_class_def(const ClassDef& def) {
  const bool shadowing = at_module_level() && module_bindings.contains(def.name.text);
  // A base is looked up, not called; the metaclass is called by the class statement itself,
  // and the metaclass rule keeps what that call needs.
  for (const Expr* base : def.bases) in_place_roots.insert(base);
  // A `**options` entry has no name, hence the null test. Keyword values other than the metaclass
  // are not marked, and the marks must be set before the head is walked below.
  for (const Keyword* keyword : def.keywords) {
    if (keyword->arg && keyword->arg->text == "metaclass") in_place_roots.insert(keyword->value);
  }
  RewriterDescent(*this, WalkOrder::Evaluation).visit_definition_head(def);
  check_handed_class(def);
  walk_class_scope(def, shadowing);
}

void CallSiteRewriter::visit_assignment(const Stmt& stmt) {
  // `Alias = Widget` at module level: the calls and reads of the alias are
  // looked after where they are written.
  if (const auto* assign = dyn_cast<Assign>(&stmt);
      assign != nullptr && at_module_level() && (isa<Name>(assign->value) || isa<Attribute>(assign->value)) &&
      std::all_of(assign->targets.begin(), assign->targets.end(), [&](const Expr* target) {
        // Each target has to be a plain name known as an alias: in `A = obj.b = Widget`, the
        // attribute target alone keeps the value from being marked.
        const auto* name = dyn_cast<Name>(target);
        return name != nullptr && queries.assigned_aliases(module_path, name->id) != nullptr;
      })) {
    in_place_reads.insert(assign->value);
  }
  // The value is walked while the old bindings still stand, since Python evaluates it before it
  // binds: in `w = w.copy()`, the `w` on the right is the earlier one. Only afterwards are the
  // names forgotten.
  walk_plainly(stmt);
  const NameSet names = target_bound_names(stmt);
  if (directly_in_class_body()) {
    forget_bindings(class_bindings(), names);
    merge_statement_names(innermost_record(), stmt);
  } else if (inside_function()) {
    // The old binding goes first, then a single plain name may be recorded as an instance. `a = b
    // = Widget()`, tuple targets and augmented assignments lose their binding and record nothing.
    forget_bindings(&innermost_bindings(), names);
    if (const auto* assign = dyn_cast<Assign>(&stmt)) {
      if (assign->targets.size() == 1) {
        if (const auto* target = dyn_cast<Name>(assign->targets[0]))
          record_instance_binding(*this, target->id, *assign->value);
      }
    } else if (const auto* annotated = dyn_cast<AnnAssign>(&stmt); annotated && annotated->value != nullptr) {
      if (const auto* target = dyn_cast<Name>(annotated->target))
        record_instance_binding(*this, target->id, *annotated->value);
    }
  } else {
    mark_module_rebound(*this, names);
  }
}

namespace {

struct ImportEntry {
  bool as_entry = false;
  bool resolved = false;
};

std::string_view first_component(std::string_view dotted) { return dotted.substr(0, dotted.find('.')); }

// In the ordered map, the first key not below "pkg." shows whether a key such as "pkg.core"
// exists; the dot keeps "pkgs" from matching.
bool has_key_under(const Bindings& bindings, std::string_view local) {
  const std::string prefix = std::string(local) + ".";
  auto it = bindings.lower_bound(prefix);
  return it != bindings.end() && it->first.starts_with(prefix);
}

}  // namespace

void CallSiteRewriter::visit_import(const Stmt& stmt) {
  // The binding collectors take a list of statements, so this one is wrapped in a one-element list
  // that lives on the stack and must not outlast the call.
  Stmt* const single[] = {const_cast<Stmt*>(&stmt)};
  const List<Stmt> statements(single, 1);
  Bindings& target = directly_in_class_body() ? *class_bindings() : innermost_bindings();
  model::collect_bindings(statements, module_path, canonical_files, target, import_cache);
  StarDoubts doubts;
  const NameSet star_names =
      bind_star_imports(statements, module_path, canonical_files, index, target, import_cache, star_sources, &doubts);
  // Either binding may hold after the star import; calls through the name are tied to neither.
  NameSet doubtful_names;
  // Both possible bindings, the one before the star import and the one now in place, are
  // remembered before the entry is erased; `now` is invalid after that.
  for (StarDoubt& doubt : doubts) {
    auto now = target.find(doubt.name);
    if (now == target.end()) continue;
    // Only a name the module binds itself somewhere may hold its own definition.
    if (doubt.without_binding && !module_names.contains(doubt.name)) continue;
    doubtful_names.insert(doubt.name);
    remember_doubt(*this, doubt.name, std::move(doubt.before));
    remember_doubt(*this, doubt.name, now->second);
    target.erase(now);
  }
  // An import in a class body or, below, in a function binds a name of that scope, so the module's
  // sets of rebound and local names stay untouched.
  if (directly_in_class_body()) {
    merge_statement_names(innermost_record(), stmt);
    return;
  }
  if (!at_module_level()) return;
  // Names the star import binds lose their old marks first; the doubtful ones are merged in
  // afterwards, so a name in both sets ends up marked as rebound.
  for (const std::string& name : star_names) {
    rebound_module_names.erase(name);
    module_local_names.erase(name);
  }
  // Nor to a definition of the module's own.
  rebound_module_names.merge(doubtful_names);

  Bindings& module = module_bindings;
  std::map<std::string, ImportEntry, support::NameLess> entries;
  NameSet stale_roots;
  if (const auto* plain = dyn_cast<Import>(&stmt)) {
    for (const Alias* alias : plain->names) {
      const std::string_view dotted = alias->name.text;
      // `import a.b` binds `a`, while `import a.b as c` binds `c`.
      const std::string local(alias->asname ? alias->asname->text : first_component(dotted));
      // `import x as x` means the same as `import x` and takes the plain path, so its name does
      // not become a stale root.
      if (alias->asname && alias->asname->text != dotted) {
        entries[local] = ImportEntry{
            true, model::resolve_module_file(dotted, 0, module_path, canonical_files, import_cache).has_value()};
        continue;
      }
      bool resolved = model::resolve_module_file(dotted, 0, module_path, canonical_files, import_cache).has_value();
      // `import pkg.missing` still counts as resolved when the module holds another key under
      // `pkg.`, such as "pkg.core", because the name `pkg` then still leads to a known module.
      if (!resolved && dotted.find('.') != std::string_view::npos) resolved = has_key_under(module, local);
      auto it = entries.find(local);
      if (it == entries.end()) {
        entries.emplace(local, ImportEntry{false, resolved});
      } else if (!it->second.as_entry) {
        // In `import pkg.a, pkg.b` one resolved part is enough. A plain import after an `as` entry
        // of the same name replaces it only if resolved.
        it->second.resolved = it->second.resolved || resolved;
      } else if (resolved) {
        it->second = ImportEntry{false, true};
      }
    }
    // An `as` import gives the name a different object, so dotted keys kept under it no longer
    // apply. Plain `import pkg.sub` adds to the same package and leaves them.
    for (const auto& [local, entry] : entries) {
      if (entry.as_entry) stale_roots.insert(local);
    }
  } else {
    for (auto& [local, flag] : imported_local_names(cast<ImportFrom>(stmt), module)) {
      entries[local] = ImportEntry{false, flag};
      stale_roots.insert(local);
    }
  }
  extract_bindings_under(module, stale_roots);
  // A resolved name is trackable again and leaves both sets. An unresolved one enters both, which
  // stops lookups of the name and, since the head of a dotted name is tested too, of `pkg.core`
  // when `pkg` is marked.
  for (const auto& [local, entry] : entries) {
    if (entry.resolved) {
      rebound_module_names.erase(local);
      module_local_names.erase(local);
    } else {
      rebound_module_names.insert(local);
      module_local_names.insert(local);
    }
  }
}

void CallSiteRewriter::visit_raise(const Raise& stmt) {
  // `raise Error` and `raise ... from Error` make Python call the class without arguments, though
  // no call is written. A written `raise Error(x)` is left to the plain walk, and a bare `raise`
  // has neither part.
  for (const Expr* raised : {stmt.exc, stmt.cause}) {
    if (raised != nullptr && (isa<Name>(raised) || isa<Attribute>(raised))) rewrite_implicit_call(*this, *raised);
  }
  walk_plainly(stmt);
}

// del, for, while, if, with, match and try: statement_walk.cpp.

}  // namespace brevant::fix
