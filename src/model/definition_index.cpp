// The definition walk: per body, which names are aliases of a definition and
// which have an uncertain meaning at the current point, handed down to nested
// bodies and merged back out of the branches of compound statements.
#include "model/definition_index.h"

#include <fmt/format.h>

#include "model/child_bodies.h"
#include "support/source_text.h"
#include "support/worker_pool.h"

namespace brevant::model {

namespace fs = std::filesystem;
using namespace brevant::python;

namespace {

std::string qualified_in_scope(const DefinitionScope& scope, std::string_view name) {
  if (*scope.class_qualifier) return fmt::format("{}.{}", **scope.class_qualifier, name);
  return support::locals_qualified_name(*scope.scope, name);
}

// The bindings of a nested body, made in place on the enclosing body's map
// and undone when the body is done. The result is what function_bindings
// would return, without copying the whole map for every function and class:
// a walk over the body changes only the keys its assignments and imports
// bind, and only those (and the parameters) are saved and put back.
class NestedBindings {
 public:
  NestedBindings(Bindings& working, List<Stmt> body, const Arguments* parameters, const fs::path& module_path,
                 const support::PathSet& checked_files, ImportCache* cache)
      : working_(working) {
    NameSet keys;
    collect_binding_keys(body, keys);
    NameSet parameter_names;
    if (parameters != nullptr) {
      NameSets names;
      bind_parameter_names(names, *parameters);
      parameter_names = std::move(names.bound);
      keys.insert(parameter_names.begin(), parameter_names.end());
    }
    saved_.reserve(keys.size());
    for (const std::string& key : keys) {
      auto found = working_.find(key);
      saved_.emplace_back(key, found == working_.end() ? std::nullopt : std::optional<Binding>(found->second));
    }
    for (const std::string& name : parameter_names) working_.insert_or_assign(name, Binding::local());
    collect_bindings(body, module_path, checked_files, working_, cache);
  }
  ~NestedBindings() {
    for (auto& [key, binding] : saved_) {
      if (binding) {
        working_.insert_or_assign(key, std::move(*binding));
      } else if (auto found = working_.find(key); found != working_.end()) {
        working_.erase(found);
      }
    }
  }
  NestedBindings(const NestedBindings&) = delete;
  NestedBindings& operator=(const NestedBindings&) = delete;

 private:
  Bindings& working_;
  std::vector<std::pair<std::string, std::optional<Binding>>> saved_;
};

std::vector<std::string> scope_with(const std::vector<std::string>& scope, std::string_view name) {
  std::vector<std::string> inner = scope;
  inner.emplace_back(name);
  return inner;
}

// What a body inherits, by reference: the enclosing scope's tables, or those
// of the body around it when that is a class body (whose nested bodies see
// exactly what it sees), so that methods share one copy.
struct Frame {
  const std::vector<std::string>* scope;
  const ClassVisibility* visibility;
  const std::optional<std::string>* class_qualifier;
  bool conditional;
  const EarlierClasses* earlier_classes = nullptr;
  size_t position = 0;
  ModuleHistory* module_history = nullptr;
};

void index_body(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                Bindings& bindings, const Frame& frame, const NameSet& class_qualnames, bool in_function,
                DefinitionIndex& index, ImportCache* cache);
void walk_scope(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                Bindings& bindings, DefinitionIndex& index, DefinitionScope& scope, ImportCache* cache);

// Whether an assigned value may name a definition: only then does the
// assignment make an alias (resolve_symbol) or an uncertain name (root_name).
bool may_name_definition(const Expr& value) {
  const Expr* stripped = &value;
  while (const auto* subscript = dyn_cast<Subscript>(stripped)) stripped = subscript->value;
  return isa<Name>(stripped) || isa<Attribute>(stripped) || root_name(value).has_value();
}

// Whether indexing the body records nothing and reads no binding: it holds,
// at any depth (nested function bodies included), no class statement and no
// assignment of a value that may name a definition. Imports only change the
// walk's own tables, which nothing outside the body sees.
bool records_nothing(List<Stmt> statements) {
  for (const Stmt* statement : statements) {
    switch (statement->kind) {
      case NodeKind::ClassDef: return false;
      case NodeKind::FunctionDef:
        if (!records_nothing(cast<FunctionDef>(*statement).body)) return false;
        break;
      case NodeKind::Assign:
        if (may_name_definition(*cast<Assign>(*statement).value)) return false;
        break;
      case NodeKind::AnnAssign: {
        const Expr* value = cast<AnnAssign>(*statement).value;
        if (value != nullptr && may_name_definition(*value)) return false;
        break;
      }
      default: {
        bool records = false;
        for_each_child_body(*statement, [&](StatementList body) { records = records || !records_nothing(body); });
        if (records) return false;
        break;
      }
    }
  }
  return true;
}

struct IndexWalk {
  const fs::path& module_path;
  const support::PathSet& checked_files;
  Bindings& bindings;  // this body's; nested bodies change it and put it back
  DefinitionIndex& index;
  ImportCache* cache;

  // Which classes a body nested at `offset` sees: a class body passes on
  // what it sees unchanged, other bodies add their class sites as a layer.
  static const ClassVisibility* visibility_at(const DefinitionScope& scope, uint32_t offset,
                                              std::optional<ClassVisibility>& own) {
    if (*scope.class_qualifier || scope.class_sites->empty()) return scope.visibility;
    return &own.emplace(*scope.visibility, *scope.class_sites, offset);
  }

  static Frame nested_frame(const DefinitionScope& scope, const std::vector<std::string>& names,
                            const ClassVisibility* visibility, const std::optional<std::string>& qualifier) {
    return Frame{&names,
                 visibility,
                 &qualifier,
                 scope.conditional,
                 scope.earlier_classes,
                 scope.position,
                 qualifier ? scope.module_history : nullptr};
  }

  void function(const FunctionDef& statement, const DefinitionScope& scope) const {
    // Then neither its bindings nor its walk would leave anything behind.
    if (records_nothing(statement.body)) return;
    std::optional<ClassVisibility> own;
    const ClassVisibility* visibility = visibility_at(scope, statement.range.start, own);
    NestedBindings inner(bindings, statement.body, statement.args, module_path, checked_files, cache);
    std::vector<std::string> names = scope_with(*scope.scope, statement.name.text);
    static const std::optional<std::string> kNoQualifier;
    index_body(statement.body, module_path, checked_files, bindings,
               nested_frame(scope, names, visibility, kNoQualifier), *scope.class_qualnames, true, index, cache);
  }

  void class_statement(const ClassDef& statement, const DefinitionScope& scope) const {
    std::string_view name = statement.name.text;
    std::string qualname = qualified_in_scope(scope, name);
    analyze_class(statement, qualname, module_path, bindings, index, scope);
    if (scope.module_history != nullptr && base_bound_otherwise_then(statement, scope)) {
      index.unreliable_classes.insert(DefinitionRef{module_path, qualname});
    }
    if (auto site = scope.class_sites->find(name); site != scope.class_sites->end() && site->second.redefined) {
      index.unreliable_classes.insert(DefinitionRef{module_path, qualname});
    }
    std::optional<ClassVisibility> own;
    const ClassVisibility* visibility = visibility_at(scope, statement.range.start, own);
    NestedBindings inner(bindings, statement.body, nullptr, module_path, checked_files, cache);
    std::vector<std::string> names = scope_with(*scope.scope, name);
    std::optional<std::string> qualifier(std::move(qualname));
    index_body(statement.body, module_path, checked_files, bindings, nested_frame(scope, names, visibility, qualifier),
               *scope.class_qualnames, scope.in_function, index, cache);
  }

  // A class statement reads its bases when it runs, while the index resolves
  // those it finds through imports with the module's final bindings; the
  // module may have bound such a name otherwise when the class ran.
  bool base_bound_otherwise_then(const ClassDef& statement, const DefinitionScope& scope) const {
    const uint32_t offset = statement.range.start;
    const auto bound_otherwise = [&](std::string_view key) {
      auto final_binding = bindings.find(key);
      if (final_binding == bindings.end()) return false;
      const BindingHistory& history = scope.module_history->get();
      auto events = history.find(key);
      if (events == history.end()) return false;
      // Blocks that exclude each other make "before" only textual, so a name
      // the module binds no more after the class is taken as bound finally.
      const BindingEvent* then = nullptr;
      bool later = false;
      for (const BindingEvent& event : events->second) {
        if (event.offset < offset) then = &event;
        later = later || event.offset > offset;
      }
      return later && (then == nullptr || !then->binding || !(*then->binding == final_binding->second));
    };
    return std::any_of(statement.bases.begin(), statement.bases.end(), [&](const Expr* base) {
      while (const auto* subscript = dyn_cast<Subscript>(base)) base = subscript->value;
      std::optional<std::string> dotted = dotted_name(*base);
      if (!dotted) return false;
      // The shortest prefix that the walk knows locally or that is bound decides.
      for (size_t dot = 0; dot != std::string::npos;) {
        dot = dotted->find('.', dot + 1);
        const std::string_view key = std::string_view(*dotted).substr(0, dot);
        if (scope.local_aliases.contains(key)) return false;
        if (auto site = scope.class_sites->find(key); site != scope.class_sites->end() && site->second.valid_at(offset))
          return false;
        if (bindings.contains(key)) return bound_otherwise(key);
      }
      return false;
    });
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
        support::erase_name(scope.uncertain_names, name->id);
      }
      if (!resolved) continue;
      support::erase_name(scope.imported_names, name->id);
      index.assignment_aliases[DefinitionRef{module_path, std::string(name->id)}].insert(*resolved);
      index.assignment_aliases[DefinitionRef{module_path, qualified_in_scope(scope, name->id)}].insert(*resolved);
      scope.local_aliases.insert_or_assign(std::string(name->id), *resolved);
    }
  }

  static void imported(const std::vector<std::string_view>& names, DefinitionScope& scope) {
    for (std::string_view name : names) {
      support::erase_name(scope.local_aliases, name);
      scope.imported_names.emplace(name);
    }
  }

  void compound(const Stmt& statement, DefinitionScope& scope) const {
    if (!has_child_bodies(statement)) return;
    std::vector<StatementList> bodies = reachable_child_bodies(statement);
    if (bodies.empty()) return;
    bool certain = is_certain_statement(statement, bodies);
    for (StatementList body : bodies) {
      DefinitionScope child = scope;
      child.imported_names.clear();
      child.conditional = scope.conditional || bodies.size() >= 2;
      walk_scope(body, module_path, checked_files, bindings, index, child, cache);
      merge(std::move(child), certain, statement.range.start, scope);
    }
  }

  // Folds what a child body learnt into the body around it.
  static void merge(DefinitionScope child, bool certain, uint32_t offset, DefinitionScope& parent) {
    for (auto& [name, ref] : child.local_aliases) {
      if (certain) {
        support::erase_name(parent.uncertain_names, name);
        parent.local_aliases.insert_or_assign(name, ref);
      } else {
        auto known = parent.local_aliases.find(name);
        if (known == parent.local_aliases.end() || known->second != ref) parent.uncertain_names.insert(name);
      }
    }
    for (const std::string& name : child.imported_names) {
      if (certain) {
        support::erase_name(parent.local_aliases, name);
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

// A class statement anywhere in the statements outside nested function bodies.
bool defines_a_class(List<Stmt> statements) {
  for (const Stmt* statement : statements) {
    if (statement->kind == NodeKind::ClassDef) return true;
    bool found = false;
    for_each_child_body(*statement, [&](StatementList body) { found = found || defines_a_class(body); });
    if (found) return true;
  }
  return false;
}

void index_body(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                Bindings& bindings, const Frame& frame, const NameSet& class_qualnames, bool in_function,
                DefinitionIndex& index, ImportCache* cache) {
  ClassSites sites;
  ClassBodyNames body_names;
  // Most function bodies define no class: then there are no sites to build.
  if (defines_a_class(statements)) {
    ClassMap classes;
    collect_classes(statements, std::nullopt, {}, classes, &body_names);
    ImportOffsets import_offsets;
    collect_import_offsets(statements, import_offsets);
    ClassOffsets class_offsets;
    collect_class_offsets(statements, class_offsets);
    sites = class_sites_of(classes, *frame.scope, *frame.class_qualifier, class_offsets, import_offsets);
  }
  DefinitionScope scope;
  scope.class_sites = &sites;
  scope.scope = frame.scope;
  scope.visibility = frame.visibility;
  scope.class_qualifier = frame.class_qualifier;
  scope.conditional = frame.conditional;
  scope.class_qualnames = &class_qualnames;
  scope.in_function = in_function;
  scope.class_body_names = &body_names;
  scope.earlier_classes = frame.earlier_classes;
  scope.position = frame.position;
  scope.module_history = frame.module_history;
  walk_scope(statements, module_path, checked_files, bindings, index, scope, cache);
}

void walk_scope(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                Bindings& bindings, DefinitionIndex& index, DefinitionScope& scope, ImportCache* cache) {
  IndexWalk walk{module_path, checked_files, bindings, index, cache};
  for (const Stmt* statement : statements) {
    switch (statement->kind) {
      case NodeKind::FunctionDef: walk.function(cast<FunctionDef>(*statement), scope); break;
      case NodeKind::ClassDef: walk.class_statement(cast<ClassDef>(*statement), scope); break;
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
      case NodeKind::Import: IndexWalk::imported(import_bound_names(cast<Import>(*statement).names), scope); break;
      case NodeKind::ImportFrom:
        IndexWalk::imported(import_from_bound_names(cast<ImportFrom>(*statement).names), scope);
        break;
      default: walk.compound(*statement, scope); break;
    }
  }
}

}  // namespace

namespace {

void record_rebound_names(ModuleHistory& history, DefinitionIndex& index) {
  for (const auto& [key, events] : history.get()) {
    if (!binds_different_things(events)) continue;
    std::vector<Binding>& members = index.rebound_names[ModuleNameKey{history.module_path, key}];
    for (const BindingEvent& event : events) {
      if (event.binding && event.binding->as_member()) members.push_back(*event.binding);
    }
  }
}

}  // namespace

const BindingHistory& ModuleHistory::get() {
  if (!history) collect_binding_history(statements, module_path, checked_files, history.emplace(), cache);
  return *history;
}

ResolutionScope resolution_scope(const DefinitionScope& scope, const fs::path& module_path, const Bindings& bindings,
                                 const DefinitionIndex& index) {
  return ResolutionScope{module_path,         bindings,
                         *scope.class_sites,  *scope.visibility,
                         scope.local_aliases, KnownClasses{index.class_members, scope.earlier_classes, scope.position}};
}

// The public entries take the body's bindings read-only; the walk works on
// one copy of them per call. A module's own walk reads its binding history
// for the class statements that run with it.
void index_module_definitions(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                              const Bindings& bindings, const EnclosingScope& enclosing, const NameSet& class_qualnames,
                              bool in_function, DefinitionIndex& index, ImportCache* cache) {
  Bindings working = bindings;
  ModuleHistory history{statements, module_path, checked_files, cache, std::nullopt};
  const bool module = !in_function && enclosing.scope.empty();
  const ClassVisibility outermost(enclosing.visible_classes, enclosing.hidden_classes);
  Frame frame{&enclosing.scope, &outermost, &enclosing.class_qualifier, enclosing.conditional,
              nullptr,          0,          module ? &history : nullptr};
  index_body(statements, module_path, checked_files, working, frame, class_qualnames, in_function, index, cache);
  if (module) record_rebound_names(history, index);
}

void index_module_apart(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                        const Bindings& bindings, const NameSet& class_qualnames, const EarlierClasses& earlier,
                        size_t position, DefinitionIndex& record, ImportCache* cache) {
  Bindings working = bindings;
  static const std::vector<std::string> kNoScope;
  static const VisibleClasses kNoVisible;
  static const NameSet kNoHidden;
  static const std::optional<std::string> kNoQualifier;
  ModuleHistory history{statements, module_path, checked_files, cache, std::nullopt};
  const ClassVisibility outermost(kNoVisible, kNoHidden);
  Frame frame{&kNoScope, &outermost, &kNoQualifier, false, &earlier, position, &history};
  index_body(statements, module_path, checked_files, working, frame, class_qualnames, false, record, cache);
  record_rebound_names(history, record);
}

namespace {

// The walk of walk_scope reduced to the class statements it analyses: every
// statement of function and class bodies and of the reachable child bodies of
// compound statements, with the qualified names qualified_in_scope gives.
void visit_analysed_classes(List<Stmt> statements, std::vector<std::string>& scope,
                            const std::optional<std::string>& qualifier, const AnalysedClassVisitor& visit) {
  for (const Stmt* statement : statements) {
    switch (statement->kind) {
      case NodeKind::FunctionDef: {
        const auto& function = cast<FunctionDef>(*statement);
        scope.emplace_back(function.name.text);
        visit_analysed_classes(function.body, scope, std::nullopt, visit);
        scope.pop_back();
        break;
      }
      case NodeKind::ClassDef: {
        const auto& class_def = cast<ClassDef>(*statement);
        std::string_view name = class_def.name.text;
        std::optional<std::string> qualname(qualifier ? fmt::format("{}.{}", *qualifier, name)
                                                      : support::locals_qualified_name(scope, name));
        visit(class_def, *qualname);
        scope.emplace_back(name);
        visit_analysed_classes(class_def.body, scope, qualname, visit);
        scope.pop_back();
        break;
      }
      case NodeKind::Assign:
      case NodeKind::AnnAssign:
      case NodeKind::Import:
      case NodeKind::ImportFrom: break;
      default:
        if (!has_child_bodies(*statement)) break;
        for (StatementList body : reachable_child_bodies(*statement))
          visit_analysed_classes(body, scope, qualifier, visit);
        break;
    }
  }
}

// Moves every node of `from` into `into`; `collide` settles a key both hold
// (the node of `from` is then left in place). The keys of one module follow
// each other in `into`'s order, so each insertion is tried right after the
// one before.
template <class Map, class Collide>
void splice_entries(Map& into, Map& from, Collide collide) {
  if (from.empty()) return;
  auto hint = into.lower_bound(from.begin()->first);
  while (!from.empty()) {
    auto node = from.extract(from.begin());
    auto at = into.insert(hint, std::move(node));
    if (node) collide(at->second, node.mapped());
    hint = std::next(at);
  }
}

template <class Set>
void splice_set(Set& into, Set& from) {
  if (from.empty()) return;
  auto hint = into.lower_bound(*from.begin());
  while (!from.empty()) {
    auto at = into.insert(hint, from.extract(from.begin()));
    hint = std::next(at);
  }
}

}  // namespace

void for_each_analysed_class(List<Stmt> statements, const AnalysedClassVisitor& visit) {
  std::vector<std::string> scope;
  visit_analysed_classes(statements, scope, std::nullopt, visit);
}

std::vector<AnalysedClass> analysed_classes(List<Stmt> statements) {
  std::vector<AnalysedClass> out;
  for_each_analysed_class(statements, [&](const ClassDef& statement, const std::string& qualname) {
    out.push_back({&statement, qualname});
  });
  return out;
}

std::vector<std::string> analysed_class_qualnames(List<Stmt> statements) {
  std::vector<std::string> out;
  for_each_analysed_class(statements, [&](const ClassDef&, const std::string& qualname) { out.push_back(qualname); });
  return out;
}

void merge_module_record(DefinitionIndex& index, DefinitionIndex& record) {
  splice_entries(index.class_members, record.class_members, [](MemberSlots& kept, MemberSlots& added) {
    for (auto& [name, slot] : added) kept.try_emplace(name, std::move(slot));
  });
  splice_entries(index.bindings, record.bindings, [](Binding& kept, Binding& added) { kept = std::move(added); });
  splice_entries(index.class_bases, record.class_bases,
                 [](std::vector<DefinitionRef>& kept, std::vector<DefinitionRef>& added) { kept = std::move(added); });
  splice_set(index.unreliable_classes, record.unreliable_classes);
  splice_entries(index.outside_bases, record.outside_bases,
                 [](std::vector<OutsideBase>& kept, std::vector<OutsideBase>& added) { kept = std::move(added); });
  splice_entries(index.assignment_aliases, record.assignment_aliases,
                 [](std::set<DefinitionRef>& kept, std::set<DefinitionRef>& added) { kept.merge(added); });
  splice_entries(index.metaclasses, record.metaclasses,
                 [](std::set<DefinitionRef>& kept, std::set<DefinitionRef>& added) { kept.merge(added); });
  splice_entries(index.rebound_names, record.rebound_names,
                 [](std::vector<Binding>& kept, std::vector<Binding>& added) { kept = std::move(added); });
}

void index_scope_definitions(List<Stmt> statements, const fs::path& module_path, const support::PathSet& checked_files,
                             const Bindings& bindings, DefinitionIndex& index, DefinitionScope& scope,
                             ImportCache* cache) {
  Bindings working = bindings;
  walk_scope(statements, module_path, checked_files, working, index, scope, cache);
}

const MemberSlots* class_member_slots(const DefinitionIndex& index, const DefinitionRef& cls) {
  if (!index.class_member_table.empty()) return index.class_member_table.find(cls);
  auto found = index.class_members.find(cls);
  return found == index.class_members.end() ? nullptr : &found->second;
}

const std::vector<DefinitionRef>* class_bases_of(const DefinitionIndex& index, const DefinitionRef& cls) {
  if (!index.class_base_table.empty()) return index.class_base_table.find(cls);
  auto found = index.class_bases.find(cls);
  return found == index.class_bases.end() ? nullptr : &found->second;
}

bool is_unreliable_class(const DefinitionIndex& index, const DefinitionRef& cls) {
  if (!index.unreliable_class_table.empty()) return index.unreliable_class_table.find(cls) != nullptr;
  return index.unreliable_classes.contains(cls);
}

const Binding* module_binding(const DefinitionIndex& index, const ModuleNameKey& key) {
  if (!index.binding_table.empty()) return index.binding_table.find(key);
  auto found = index.bindings.find(key);
  return found == index.bindings.end() ? nullptr : &found->second;
}

void fill_lookup_tables(DefinitionIndex& index) {
  // The views share nothing: each is built on a thread of its own.
  support::run_beside(
      [&] {
        support::run_beside([&] { index.class_member_table.fill_from(index.class_members); },
                            [&] { index.class_base_table.fill_from(index.class_bases); });
      },
      [&] {
        support::run_beside([&] { index.unreliable_class_table.fill_from_keys(index.unreliable_classes); },
                            [&] { index.class_order_table.fill_from(index.class_orders); });
      });
}

const TargetSlots* module_fix_targets(const DefinitionIndex& index, const std::filesystem::path& module) {
  if (!index.fix_target_table.empty()) return index.fix_target_table.find(module);
  auto found = index.fix_targets.find(module);
  return found == index.fix_targets.end() ? nullptr : &found->second;
}

void fill_final_tables(DefinitionIndex& index) {
  support::run_beside([&] { index.binding_table.fill_from(index.bindings); },
                      [&] { index.fix_target_table.fill_from(index.fix_targets); });
}

}  // namespace brevant::model
