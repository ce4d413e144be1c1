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
    const model::NameSet candidates = candidate_names(index, *module);
    if (candidates.empty()) return;
    const AllNames* all = nullptr;
    AllNames read;
    if (known_all != nullptr) {
      if (auto found = known_all->find(*module); found != known_all->end()) all = &found->second;
    }
    if (all == nullptr) all = &(read = read_dunder_all(*module));
    // An `__all__` computed at run time may leave out any public name: each
    // binding it would replace may hold as well.
    const bool in_doubt = doubts != nullptr && !all->known && model::module_binds_name(*module, "__all__", cache);
    model::NameSet now;
    model::Bindings before;
    if (in_doubt) before = bindings;
    bind_candidates(*module, candidates, *all, index, bindings, now, certain);
    for (const std::string& name : now) {
      if (!in_doubt) break;
      if (auto earlier = before.find(name); earlier != before.end()) doubts->push_back({name, earlier->second});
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
                     model::Bindings& bindings, model::NameSet& bound) {
  bind_candidates(module, candidate_names(index, module), all, index, bindings, bound);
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
