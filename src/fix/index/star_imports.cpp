// Star imports resolved statically. The candidates are what this fix run's
// index knows of X (its fix targets, empty slots included, and its module
// bindings); `__all__` narrows them when its value is known, the public-name
// rule when it is not.
#include "fix/index/star_imports.h"

#include "fix/index/class_order.h"
#include "fix/index/dunder_all.h"
#include "model/module_resolution.h"

namespace brevant::fix {
namespace {

using namespace python;

bool is_star_import(const ImportFrom& stmt) {
  for (const Alias* alias : stmt.names) {
    if (alias->name.text == "*") return true;
  }
  return false;
}

// Every name the index holds for module X.
model::NameSet candidate_names(const model::DefinitionIndex& index, const std::filesystem::path& module) {
  model::NameSet names;
  if (auto targets = index.fix_targets.find(module); targets != index.fix_targets.end()) {
    for (const auto& [name, slot] : targets->second) names.insert(name);
  }
  // The map is ordered by path component by component, then by name: X's
  // entries are one run starting at (X, "").
  for (auto it = index.bindings.lower_bound(model::ModuleNameKey{module, ""});
       it != index.bindings.end() && support::compare_paths(it->first.path.get(), module) == 0; ++it) {
    names.insert(it->first.qualname);
  }
  return names;
}

const AllNames& all_of(const std::filesystem::path& module, const StarSourceNames* known_all, AllNames& read) {
  if (known_all != nullptr) {
    if (auto found = known_all->find(module); found != known_all->end()) return found->second;
  }
  return read = read_dunder_all(module);
}

// Every name the module binds at top level, fixed or not, with those that
// its own star imports bind (as far as they are checked files). `visiting`
// holds the modules being read, so that a cycle of star imports ends.
void add_module_names(const std::filesystem::path& module, const support::PathSet& checked_files,
                      model::ImportCache* cache, const StarSourceNames* known_all, support::PathSet& visiting,
                      model::NameSet& out) {
  if (!visiting.insert(module).second) return;
  const std::shared_ptr<const model::ModuleFacts> facts =
      cache != nullptr ? cache->module_facts(module) : model::read_module_facts(module);
  if (facts == nullptr) return;
  out.insert(facts->bound.begin(), facts->bound.end());
  for (const model::StarImportSource& star : facts->star_imports) {
    const model::ModuleResolution source =
        model::resolve_module_import(star.module, star.level, module, checked_files, cache);
    if (!source.file || visiting.contains(*source.file)) continue;
    model::NameSet names;
    add_module_names(*source.file, checked_files, cache, known_all, visiting, names);
    AllNames read;
    const AllNames& all = all_of(*source.file, known_all, read);
    for (const std::string& name : names) {
      if (all.known ? all.names.contains(name) : !name.starts_with('_')) out.insert(name);
    }
  }
}

// Enters the candidates that pass X's `__all__`, or the public-name rule;
// all of them untied when Python may not load X at all.
void bind_candidates(const std::filesystem::path& module, const model::NameSet& candidates, const AllNames& all,
                     const model::DefinitionIndex& index, model::Bindings& bindings, model::NameSet& bound,
                     bool certain = true) {
  for (const std::string& name : candidates) {
    const bool passes = all.known ? all.names.contains(name) : !name.starts_with('_');
    if (!passes) continue;
    model::Binding binding = certain && find_fix_target(index, module, name) != nullptr
                                 ? model::Binding::member(module, name)
                                 : model::Binding::local();
    bindings.insert_or_assign(name, std::move(binding));
    bound.insert(name);
  }
}

struct StarScan {
  const std::filesystem::path& importing_file;
  const support::PathSet& checked_files;
  const model::DefinitionIndex& index;
  model::Bindings& bindings;
  model::ImportCache* cache;
  const StarSourceNames* known_all;
  StarDoubts* doubts;
  model::NameSet bound;

  void bind_one(const ImportFrom& stmt) {
    bool certain = true;
    const std::optional<std::filesystem::path> module =
        star_import_source(stmt, importing_file, checked_files, cache, &certain);
    if (!module) return;
    // A name X binds to something unfixed hides an earlier binding as well.
    model::NameSet candidates = candidate_names(index, *module);
    support::PathSet visiting;
    add_module_names(*module, checked_files, cache, known_all, visiting, candidates);
    if (candidates.empty()) return;
    AllNames read;
    const AllNames* all = &all_of(*module, known_all, read);
    // An `__all__` computed at run time may leave out any public name: each
    // binding it would replace may hold as well.
    const bool in_doubt = doubts != nullptr && !all->known && model::module_binds_name(*module, "__all__", cache);
    model::NameSet now;
    model::Bindings before;
    if (in_doubt) before = bindings;
    bind_candidates(*module, candidates, *all, index, bindings, now, certain);
    for (const std::string& name : now) {
      if (!in_doubt) break;
      // Without an earlier binding, the name may still hold what the
      // importing module defined itself.
      if (auto earlier = before.find(name); earlier != before.end()) {
        doubts->push_back({name, earlier->second});
      } else {
        doubts->push_back({name, model::Binding::member(importing_file, name), true});
      }
    }
    bound.merge(now);
  }

  void scan(List<Stmt> statements) {
    for (const Stmt* stmt : statements) {
      switch (stmt->kind) {
        case NodeKind::If: {
          // An elif is the lone If of its clause's orelse, so scanning orelse reaches it.
          const auto& branch = cast<If>(*stmt);
          scan(branch.body);
          scan(branch.orelse);
          break;
        }
        case NodeKind::Try: {
          const auto& attempt = cast<Try>(*stmt);
          scan(attempt.body);
          for (const ExceptHandler* handler : attempt.handlers) scan(handler->body);
          scan(attempt.orelse);
          scan(attempt.finalbody);
          break;
        }
        case NodeKind::ImportFrom:
          if (is_star_import(cast<ImportFrom>(*stmt))) bind_one(cast<ImportFrom>(*stmt));
          break;
        default: break;
      }
    }
  }
};

}  // namespace

std::optional<std::filesystem::path> star_import_source(const ImportFrom& stmt,
                                                        const std::filesystem::path& importing_file,
                                                        const support::PathSet& checked_files,
                                                        model::ImportCache* cache, bool* certain) {
  if (!is_star_import(stmt)) return std::nullopt;
  const std::string_view dotted = stmt.module ? stmt.module->text : std::string_view();
  model::ModuleResolution resolved =
      model::resolve_module_import(dotted, stmt.level, importing_file, checked_files, cache);
  if (certain != nullptr) *certain = resolved.certain;
  return std::move(resolved.file);
}

void bind_star_names(const std::filesystem::path& module, const AllNames& all, const model::DefinitionIndex& index,
                     model::Bindings& bindings, model::NameSet& bound, const model::NameSet* module_names) {
  model::NameSet candidates = candidate_names(index, module);
  if (module_names != nullptr) candidates.insert(module_names->begin(), module_names->end());
  bind_candidates(module, candidates, all, index, bindings, bound);
}

model::NameSet bind_star_imports(List<Stmt> statements, const std::filesystem::path& importing_file,
                                 const support::PathSet& checked_files, const model::DefinitionIndex& index,
                                 model::Bindings& bindings, model::ImportCache* cache, const StarSourceNames* known_all,
                                 StarDoubts* doubts) {
  StarScan star{importing_file, checked_files, index, bindings, cache, known_all, doubts, {}};
  star.scan(statements);
  return std::move(star.bound);
}

}  // namespace brevant::fix
