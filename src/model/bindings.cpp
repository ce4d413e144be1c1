// The bindings walk. Control flow is approximated only where it changes what
// a name may mean afterwards: `if` and `try` branches are walked on copies and
// merged to what every path agrees on; loops, `with` and `match` bodies are
// walked once, in order. Other modules are read through the one source reader
// and parser; a module that cannot be read or parsed binds nothing.
#include "model/bindings.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/child_bodies.h"
#include "model/module_resolution.h"
#include "model/name_sets.h"
#include "model/truthiness.h"

namespace brevant::model {

namespace fs = std::filesystem;
using namespace brevant::python;

namespace {

// The names bind_target_names puts into `bound` for a target: plain names,
// also inside starred targets, tuples and lists.
void add_target_names(const Expr& target, NameSet& out) {
  if (const auto* name = dyn_cast<Name>(&target)) {
    out.emplace(name->id);
  } else if (const auto* starred = dyn_cast<Starred>(&target)) {
    add_target_names(*starred->value, out);
  } else if (const auto* tuple = dyn_cast<Tuple>(&target)) {
    for (const Expr* element : tuple->elts) add_target_names(*element, out);
  } else if (const auto* list = dyn_cast<ListExpr>(&target)) {
    for (const Expr* element : list->elts) add_target_names(*element, out);
  }
}

void binding_keys_of(const Stmt& statement, NameSet& out) {
  auto target_names = [&](const Expr& target) { add_target_names(target, out); };
  switch (statement.kind) {
    case NodeKind::Assign:
      for (const Expr* target : cast<Assign>(statement).targets) target_names(*target);
      break;
    case NodeKind::AnnAssign: {
      const auto& annotated = cast<AnnAssign>(statement);
      if (annotated.value != nullptr) target_names(*annotated.target);
      break;
    }
    case NodeKind::Import:
      for (const Alias* alias : cast<Import>(statement).names) {
        std::string_view dotted = alias->name.text;
        out.emplace(alias->asname ? alias->asname->text : dotted);
        if (!alias->asname) out.emplace(dotted.substr(0, dotted.find('.')));
      }
      break;
    case NodeKind::ImportFrom:
      for (const Alias* alias : cast<ImportFrom>(statement).names) {
        if (alias->name.text != "*") out.emplace(alias->asname ? alias->asname->text : alias->name.text);
      }
      break;
    default: for_each_child_body(statement, [&](StatementList body) { collect_binding_keys(body, out); }); break;
  }
}

struct Walk {
  const fs::path& importing_file;
  const support::PathSet& checked_files;
  ImportCache* cache;

  void statements(List<Stmt> body, Bindings& bindings) const {
    for (const Stmt* statement : body) this->statement(*statement, bindings);
  }

  void statement(const Stmt& stmt, Bindings& bindings) const {
    switch (stmt.kind) {
      case NodeKind::Assign:
      case NodeKind::AnnAssign: bind_assignment(stmt, bindings); break;
      case NodeKind::For:
      case NodeKind::While:
      case NodeKind::With:
      case NodeKind::Match: for_each_child_body(stmt, [&](StatementList body) { statements(body, bindings); }); break;
      case NodeKind::If: if_statement(cast<If>(stmt), bindings); break;
      case NodeKind::Try: try_statement(cast<Try>(stmt), bindings); break;
      case NodeKind::Import: import_statement(cast<Import>(stmt), bindings); break;
      case NodeKind::ImportFrom: from_import_statement(cast<ImportFrom>(stmt), bindings); break;
      default: break;
    }
  }

  // The branch walks keep the agreement of every path through the statement.
  // Only the keys that its assignments and imports bind can differ between
  // the paths, so each path starts from the state before the statement on
  // those keys alone, and only their values are kept per path and merged:
  // the result is that of walking whole copies of the map and merging them,
  // without copying the map.
  class Branches {
   public:
    Branches(const Stmt& stmt, const Bindings& bindings) {
      NameSet names;
      binding_keys_of(stmt, names);
      keys_.assign(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
      before_ = take(bindings);
    }

    // No path can change anything the statement binds.
    bool empty() const { return keys_.empty(); }
    // A path starts from the state before the statement.
    void start(Bindings& bindings) const { put(bindings, before_); }
    // A path ends: its values are kept for the merge.
    void end(const Bindings& bindings) { ends_.push_back(take(bindings)); }
    // A path on which nothing ran: the state before the statement.
    void end_unchanged() { ends_.push_back(before_); }

    // merge_branch_bindings on the keys: the first path's value where all agree, else nothing.
    void merge(Bindings& bindings) const {
      Values merged = ends_.front();
      for (size_t i = 0; i < keys_.size(); ++i) {
        for (size_t j = 1; j < ends_.size() && merged[i]; ++j) {
          if (ends_[j][i] != merged[i]) merged[i].reset();
        }
      }
      put(bindings, merged);
    }

   private:
    using Values = std::vector<std::optional<Binding>>;

    Values take(const Bindings& bindings) const {
      Values values;
      values.reserve(keys_.size());
      for (const std::string& key : keys_) {
        auto found = bindings.find(key);
        values.push_back(found == bindings.end() ? std::nullopt : std::optional<Binding>(found->second));
      }
      return values;
    }

    void put(Bindings& bindings, const Values& values) const {
      for (size_t i = 0; i < keys_.size(); ++i) {
        if (values[i]) {
          bindings.insert_or_assign(keys_[i], *values[i]);
        } else {
          support::erase_name(bindings, keys_[i]);
        }
      }
    }

    std::vector<std::string> keys_;
    Values before_;
    std::vector<Values> ends_;
  };

  void if_statement(const If& stmt, Bindings& bindings) const {
    Branches branches(stmt, bindings);
    if (branches.empty()) return;
    // The path on which no clause has run yet stays the state before the
    // statement: clauses of unknown truth run on copies of it.
    bool surely_ran = false;
    for (const IfClause& clause : if_clauses(stmt)) {
      Truthiness truth = clause.test ? static_truthiness(*clause.test) : Truthiness::True;
      if (is_always_false(truth)) continue;
      branches.start(bindings);
      statements(clause.body, bindings);
      branches.end(bindings);
      if (is_always_true(truth)) {
        surely_ran = true;
        break;
      }
    }
    if (!surely_ran) branches.end_unchanged();
    branches.merge(bindings);
  }

  void try_statement(const Try& stmt, Bindings& bindings) const {
    Branches branches(stmt, bindings);
    if (branches.empty()) return;
    statements(stmt.body, bindings);
    statements(stmt.orelse, bindings);
    statements(stmt.finalbody, bindings);
    branches.end(bindings);
    for (const ExceptHandler* handler : stmt.handlers) {
      branches.start(bindings);
      statements(handler->body, bindings);
      statements(stmt.finalbody, bindings);
      branches.end(bindings);
    }
    branches.merge(bindings);
  }

  void import_statement(const Import& stmt, Bindings& bindings) const {
    for (const Alias* alias : stmt.names) {
      std::string_view dotted = alias->name.text;
      std::string key(alias->asname ? alias->asname->text : dotted);
      ModuleResolution resolved = resolve_module_import(dotted, 0, importing_file, checked_files, cache);
      if (!resolved.file) {
        bindings.erase(key);
        continue;
      }
      size_t parts = split_nonempty(dotted, '.').size();
      if (!resolved.certain) {
        // Python may load another module under this name: calls through it
        // are not tied to the checked file.
        bindings.insert_or_assign(key, Binding::local());
        if (!alias->asname && parts >= 2) {
          bindings.insert_or_assign(std::string(dotted.substr(0, dotted.find('.'))), Binding::local());
        }
        continue;
      }
      // `pkg.mod` is the package's attribute, which its init file may have
      // bound to something else than the submodule.
      bindings.insert_or_assign(
          key, parts >= 2 && attribute_path_uncertain(dotted) ? Binding::local() : Binding::module(*resolved.file));
      if (alias->asname) continue;
      if (parts < 2) continue;
      bind_top_level_package(dotted, parts, *resolved.file, bindings);
    }
  }

  std::shared_ptr<const ModuleFacts> facts_of(const fs::path& module_file) const {
    return cache ? cache->module_facts(module_file) : read_module_facts(module_file);
  }

  // Whether some step `a.b` of the dotted import may give, instead of the
  // submodule, what a's init file binds under `b`. (The import sets the
  // attribute to the submodule, so a module-level `__getattr__` is never asked.)
  bool attribute_path_uncertain(std::string_view dotted) const {
    for (size_t dot = dotted.find('.'); dot != std::string_view::npos; dot = dotted.find('.', dot + 1)) {
      const std::string_view package = dotted.substr(0, dot);
      const size_t next = dotted.find('.', dot + 1);
      const std::string_view child = dotted.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1);
      const std::optional<fs::path> init = resolve_module_file(package, 0, importing_file, checked_files, cache);
      if (!init) continue;
      const std::shared_ptr<const ModuleFacts> facts = facts_of(*init);
      if (facts != nullptr && facts->bound_otherwise.contains(child)) return true;
    }
    return false;
  }

  // A module-level `__getattr__` may supply any name the module does not bind.
  static bool supplies_lazily(const ModuleFacts& facts, std::string_view name) {
    return facts.bound.contains("__getattr__") && !facts.bound.contains(name);
  }

  // `import a.b.c` also binds `a` when a's init file is checked.
  void bind_top_level_package(std::string_view dotted, size_t parts, const fs::path& file, Bindings& bindings) const {
    std::optional<fs::path> directory = parent_directory(file);
    fs::path name = file.filename();
    size_t steps = parts - 2 + ((name == "__init__.py" || name == "__init__.pyi") ? 1 : 0);
    for (size_t i = 0; directory && i < steps; ++i) directory = parent_directory(*directory);
    if (!directory) return;
    std::optional<fs::path> init = cache ? cache->package_init_file(*directory) : package_init_file(*directory);
    if (!init || !(cache ? cache->checked_contains(checked_files, *init) : checked_files.contains(*init))) return;
    bindings.insert_or_assign(std::string(dotted.substr(0, dotted.find('.'))), Binding::module(*init));
  }

  void from_import_statement(const ImportFrom& stmt, Bindings& bindings) const {
    std::string_view module = stmt.module ? stmt.module->text : std::string_view();
    uint32_t level = stmt.level;
    ModuleResolution resolved = resolve_module_import(module, level, importing_file, checked_files, cache);
    const std::optional<fs::path>& module_file = resolved.file;
    for (const Alias* alias : stmt.names) {
      std::string_view name = alias->name.text;
      if (name == "*") continue;
      std::string key(alias->asname ? alias->asname->text : name);
      ModuleResolution resolved_submodule;
      if (stmt.module) {
        resolved_submodule =
            resolve_module_import(fmt::format("{}.{}", module, name), level, importing_file, checked_files, cache);
      } else if (level >= 1) {
        resolved_submodule = resolve_module_import(name, level, importing_file, checked_files, cache);
      }
      if (!resolved.certain || !resolved_submodule.certain) {
        bindings.insert_or_assign(std::move(key), Binding::local());
        continue;
      }
      const std::optional<fs::path>& submodule = resolved_submodule.file;
      const std::shared_ptr<const ModuleFacts> facts = module_file ? facts_of(*module_file) : nullptr;
      // The import gives the package's attribute where there is one: what
      // the init file bound under the name other than that submodule (when
      // it is no direct definition, which stands for itself), or, for a name
      // the module lacks and no submodule has, what a module-level
      // `__getattr__` supplies. Neither is known here.
      // A `__getattr__` that names the submodule's name serves it too, as
      // long as the submodule has not been imported.
      const bool uncertain =
          facts != nullptr && (submodule ? (facts->bound_otherwise.contains(name) && !facts->direct.contains(name)) ||
                                               (facts->lazy_names.contains(name) && !facts->bound.contains(name))
                                         : supplies_lazily(*facts, name));
      if (uncertain) {
        bindings.insert_or_assign(std::move(key), Binding::local());
        continue;
      }
      std::optional<Binding> binding;
      if (!stmt.module && level >= 1 && module_file && submodule &&
          !module_defines_name_directly(*module_file, name, cache)) {
        binding = Binding::module(*submodule);
      } else if (module_binds_name(module_file, name, cache)) {
        binding = Binding::member(*module_file, std::string(name));
      } else if (submodule) {
        binding = Binding::module(*submodule);
      } else if (module_file) {
        binding = Binding::member(*module_file, std::string(name));
      }
      if (binding) {
        bindings.insert_or_assign(std::move(key), std::move(*binding));
      } else {
        bindings.erase(key);
      }
    }
  }
};

// The binding an assigned value carries, worked out before any target is bound.
std::optional<Binding> value_binding(const Expr& value, const Bindings& bindings) {
  if (const auto* name = dyn_cast<Name>(&value)) {
    auto found = bindings.find(name->id);
    if (found == bindings.end()) return std::nullopt;
    return found->second;
  }
  if (const auto* attribute = dyn_cast<Attribute>(&value)) {
    std::optional<std::string> object = dotted_name(*attribute->value);
    if (!object) return std::nullopt;
    auto found = bindings.find(*object);
    if (found == bindings.end()) return std::nullopt;
    if (const Binding::Module* module = found->second.as_module()) {
      return Binding::member(module->path, std::string(attribute->attr.text));
    }
  }
  return std::nullopt;
}

void bind_target(const Expr& target, const std::optional<Binding>& value, Bindings& bindings) {
  if (const auto* name = dyn_cast<Name>(&target)) {
    if (value) {
      bindings.insert_or_assign(std::string(name->id), *value);
    } else {
      support::erase_name(bindings, name->id);
    }
    return;
  }
  NameSet names;
  add_target_names(target, names);
  for (const std::string& bound : names) bindings.erase(bound);
}

}  // namespace

void collect_bindings(List<Stmt> statements, const fs::path& importing_file, const support::PathSet& checked_files,
                      Bindings& bindings, ImportCache* cache) {
  Walk{importing_file, checked_files, cache}.statements(statements, bindings);
}

void collect_bindings(const Stmt& statement, const fs::path& importing_file, const support::PathSet& checked_files,
                      Bindings& bindings, ImportCache* cache) {
  Walk{importing_file, checked_files, cache}.statement(statement, bindings);
}

void collect_binding_keys(List<Stmt> statements, NameSet& out) {
  for (const Stmt* stmt : statements) binding_keys_of(*stmt, out);
}

namespace {

// Calls visit(body) for the body of every def and class nested in the
// statements, in blocks too, but not for those nested in them.
template <class Visit>
void for_each_nested_scope(List<Stmt> statements, Visit&& visit) {
  for (const Stmt* stmt : statements) {
    if (const auto* def = dyn_cast<FunctionDef>(stmt)) {
      visit(def->body);
    } else if (const auto* cls = dyn_cast<ClassDef>(stmt)) {
      visit(cls->body);
    } else {
      for_each_child_body(*stmt, [&](StatementList body) { for_each_nested_scope(body, visit); });
    }
  }
}

struct HistoryWalk {
  const fs::path& importing_file;
  const support::PathSet& checked_files;
  ImportCache* cache;
  BindingHistory& out;
  // Whether the module's names that nested scopes declare `global` and bind
  // are followed into those scopes.
  bool follow_globals = true;

  // A def or class body that declares names `global` binds them in the
  // module whenever it runs; so does any scope nested in it.
  void global_bindings(List<Stmt> body) const {
    NameSet globals;
    for (const Stmt* stmt : body) GlobalNames::visit_stmt(globals, *stmt);
    if (!globals.empty()) {
      BindingHistory scope;
      HistoryWalk{importing_file, checked_files, cache, scope, false}.statements(body);
      for (auto& [key, events] : scope) {
        if (!globals.contains(std::string_view(key).substr(0, key.find('.')))) continue;
        std::vector<BindingEvent>& into = out[key];
        for (BindingEvent& event : events) {
          event.in_nested_scope = true;
          into.push_back(std::move(event));
        }
      }
    }
    for_each_nested_scope(body, [&](List<Stmt> nested) { global_bindings(nested); });
  }

  void unresolved(const NameSet& names, uint32_t offset) const {
    for (const std::string& name : names) out[name].push_back({offset, std::nullopt});
  }
  void unresolved(const Expr& target, uint32_t offset) const {
    NameSets names;
    bind_target_names(names, target);
    unresolved(names.bound, offset);
  }

  void leaf(const Stmt& stmt) const {
    Bindings made;
    collect_bindings(stmt, importing_file, checked_files, made, cache);
    NameSets names;
    names.visit_stmt(stmt);
    for (const std::string& name : names.bound) {
      if (!made.contains(name)) out[name].push_back({stmt.range.start, std::nullopt});
    }
    for (auto& [key, binding] : made) out[key].push_back({stmt.range.start, std::move(binding)});
  }

  void statements(List<Stmt> body) const {
    for (const Stmt* stmt : body) statement(*stmt);
  }

  void statement(const Stmt& stmt) const {
    const uint32_t at = stmt.range.start;
    switch (stmt.kind) {
      case NodeKind::If:
        statements(cast<If>(stmt).body);
        statements(cast<If>(stmt).orelse);
        return;
      case NodeKind::While:
        statements(cast<While>(stmt).body);
        statements(cast<While>(stmt).orelse);
        return;
      case NodeKind::For:
        unresolved(*cast<For>(stmt).target, at);
        statements(cast<For>(stmt).body);
        statements(cast<For>(stmt).orelse);
        return;
      case NodeKind::With:
        for (const WithItem* item : cast<With>(stmt).items) {
          if (item->optional_vars != nullptr) unresolved(*item->optional_vars, at);
        }
        statements(cast<With>(stmt).body);
        return;
      case NodeKind::Try: {
        const auto& attempt = cast<Try>(stmt);
        statements(attempt.body);
        for (const ExceptHandler* handler : attempt.handlers) {
          if (handler->name) out[std::string(handler->name->text)].push_back({handler->range.start, std::nullopt});
          statements(handler->body);
        }
        statements(attempt.orelse);
        statements(attempt.finalbody);
        return;
      }
      case NodeKind::Match:
        for (const MatchCase* match_case : cast<Match>(stmt).cases) {
          NameSets captures;
          captures.visit_pattern(*match_case->pattern);
          unresolved(captures.bound, at);
          statements(match_case->body);
        }
        return;
      case NodeKind::Delete:
        // The name is unbound after it: the builtin of that name, if any, shows through.
        for (const Expr* target : cast<Delete>(stmt).targets) unresolved(*target, at);
        return;
      case NodeKind::FunctionDef:
        leaf(stmt);
        if (follow_globals) global_bindings(cast<FunctionDef>(stmt).body);
        return;
      case NodeKind::ClassDef:
        leaf(stmt);
        if (follow_globals) global_bindings(cast<ClassDef>(stmt).body);
        return;
      default: leaf(stmt); return;
    }
  }
};

}  // namespace

void collect_binding_history(List<Stmt> statements, const fs::path& importing_file,
                             const support::PathSet& checked_files, BindingHistory& out, ImportCache* cache) {
  HistoryWalk{importing_file, checked_files, cache, out}.statements(statements);
}

bool binds_different_things(std::span<const BindingEvent> events) {
  if (events.size() < 2) return false;
  const std::optional<Binding>& first = events.front().binding;
  return std::any_of(events.begin(), events.end(), [&](const BindingEvent& event) {
    return !event.binding || !first || !(*event.binding == *first);
  });
}

void warm_import_cache(List<Stmt> statements, const fs::path& importing_file, const support::PathSet& checked_files,
                       ImportCache& cache) {
  for (const Stmt* statement : statements) {
    switch (statement->kind) {
      case NodeKind::Import:
      case NodeKind::ImportFrom: {
        Bindings scratch;
        collect_bindings(*statement, importing_file, checked_files, scratch, &cache);
        break;
      }
      case NodeKind::FunctionDef:
        warm_import_cache(cast<FunctionDef>(statement)->body, importing_file, checked_files, cache);
        break;
      case NodeKind::ClassDef:
        warm_import_cache(cast<ClassDef>(statement)->body, importing_file, checked_files, cache);
        break;
      default:
        for_each_child_body(*statement,
                            [&](StatementList body) { warm_import_cache(body, importing_file, checked_files, cache); });
        break;
    }
  }
}

Bindings function_bindings(List<Stmt> body, const Arguments* parameters, const fs::path& importing_file,
                           const support::PathSet& checked_files, const Bindings& enclosing, ImportCache* cache) {
  Bindings bindings = enclosing;
  if (parameters != nullptr) {
    NameSets names;
    bind_parameter_names(names, *parameters);
    for (const std::string& name : names.bound) bindings.insert_or_assign(name, Binding::local());
  }
  collect_bindings(body, importing_file, checked_files, bindings, cache);
  return bindings;
}

void bind_assignment(const Stmt& statement, Bindings& bindings) {
  if (const auto* assign = dyn_cast<Assign>(&statement)) {
    std::optional<Binding> value = value_binding(*assign->value, bindings);
    for (const Expr* target : assign->targets) bind_target(*target, value, bindings);
  } else if (const auto* annotated = dyn_cast<AnnAssign>(&statement)) {
    if (annotated->value == nullptr) return;
    std::optional<Binding> value = value_binding(*annotated->value, bindings);
    bind_target(*annotated->target, value, bindings);
  }
}

void merge_branch_bindings(Bindings& bindings, std::vector<Bindings> branches, Bindings fall_through) {
  if (branches.empty()) {
    bindings = std::move(fall_through);
    return;
  }
  bindings = std::move(branches.front());
  extract_disagreeing_bindings(bindings, branches);
}

Bindings extract_disagreeing_bindings(Bindings& merged, std::span<const Bindings> branches) {
  Bindings removed;
  for (auto entry = merged.begin(); entry != merged.end();) {
    bool agreed = true;
    for (size_t i = 1; i < branches.size() && agreed; ++i) {
      auto other = branches[i].find(entry->first);
      agreed = other != branches[i].end() && other->second == entry->second;
    }
    if (agreed) {
      ++entry;
    } else {
      auto next = std::next(entry);
      removed.insert(merged.extract(entry));
      entry = next;
    }
  }
  return removed;
}

bool module_binds_name(const std::optional<fs::path>& module_file, std::string_view name, ImportCache* cache) {
  if (!module_file) return false;
  std::shared_ptr<const ModuleFacts> facts =
      cache ? cache->module_facts(*module_file) : read_module_facts(*module_file);
  return facts != nullptr && facts->bound.contains(name);
}

bool module_defines_name_directly(const fs::path& module_file, std::string_view name, ImportCache* cache) {
  std::shared_ptr<const ModuleFacts> facts = cache ? cache->module_facts(module_file) : read_module_facts(module_file);
  return facts != nullptr && facts->direct.contains(name);
}

}  // namespace brevant::model
