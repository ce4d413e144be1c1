// Star re-exports followed to a fixed point over the module bindings of the
// index. Each round recomputes every planned module's star-imported names
// from what the index holds after the round before; the names only grow and
// a binding turns from untied to tied only, so the rounds settle.
#include "fix/index/star_reexports.h"

#include <set>

#include "fix/index/dunder_all.h"
#include "fix/index/star_imports.h"
#include "support/name_order.h"
#include "support/worker_pool.h"

namespace brevant::fix {
namespace {

using namespace python;

void collect_sources(List<Stmt> statements, const std::filesystem::path& importing_file,
                     const support::PathSet& checked_files, model::ImportCache* cache,
                     std::vector<std::filesystem::path>& out) {
  for (const Stmt* stmt : statements) {
    switch (stmt->kind) {
      case NodeKind::If: {
        const auto& branch = cast<If>(*stmt);
        collect_sources(branch.body, importing_file, checked_files, cache, out);
        collect_sources(branch.orelse, importing_file, checked_files, cache, out);
        break;
      }
      case NodeKind::Try: {
        const auto& attempt = cast<Try>(*stmt);
        collect_sources(attempt.body, importing_file, checked_files, cache, out);
        for (const ExceptHandler* handler : attempt.handlers)
          collect_sources(handler->body, importing_file, checked_files, cache, out);
        collect_sources(attempt.orelse, importing_file, checked_files, cache, out);
        collect_sources(attempt.finalbody, importing_file, checked_files, cache, out);
        break;
      }
      case NodeKind::ImportFrom: {
        // A module that Python may not load re-exports nothing that a call could be tied to.
        bool certain = true;
        if (auto source = star_import_source(cast<ImportFrom>(*stmt), importing_file, checked_files, cache, &certain);
            source && certain)
          out.push_back(std::move(*source));
        break;
      }
      default: break;
    }
  }
}

}  // namespace

StarImportPlan plan_star_imports(List<Stmt> statements, const std::filesystem::path& importing_file,
                                 const support::PathSet& checked_files, model::ImportCache* cache) {
  StarImportPlan plan;
  for (size_t at = 0; at < statements.size(); ++at) {
    const Stmt* stmt = statements[at];
    std::vector<std::filesystem::path> sources;
    collect_sources(statements.subspan(at, 1), importing_file, checked_files, cache, sources);
    if (!sources.empty()) plan.star_statements.push_back({at, std::move(sources)});
    model::NameSets names;
    names.visit_stmt(*stmt);
    for (const std::string& name : std::move(names).finish().bound) plan.last_binding.insert_or_assign(name, at);
  }
  return plan;
}

StarSourceNames read_star_sources(const std::vector<std::pair<std::filesystem::path, StarImportPlan>>& plans) {
  support::PathSet sources;
  for (const auto& [path, plan] : plans)
    for (const auto& statement : plan.star_statements)
      sources.insert(statement.sources.begin(), statement.sources.end());
  std::vector<std::filesystem::path> ordered(sources.begin(), sources.end());
  std::vector<AllNames> names =
      support::parallel_map(ordered, [](const std::filesystem::path& source) { return read_dunder_all(source); });
  StarSourceNames out;
  for (size_t i = 0; i < ordered.size(); ++i) out.emplace_hint(out.end(), std::move(ordered[i]), std::move(names[i]));
  return out;
}

void follow_star_reexports(model::DefinitionIndex& index,
                           const std::vector<std::pair<std::filesystem::path, StarImportPlan>>& plans,
                           const StarSourceNames& all_names, model::ImportCache* cache) {
  auto all_of = [&](const std::filesystem::path& module) -> const AllNames& { return all_names.at(module); };
  // What each source binds itself, fixed or not: a star import rebinds those
  // names too. Names its own star imports bind reach the index through its plan.
  // The facts stay alive in `facts` while their names are read.
  static const model::NameSet kNoNames;
  std::vector<std::shared_ptr<const model::ModuleFacts>> facts;
  support::PathMap<const model::NameSet*> own_names;
  for (const auto& [path, plan] : plans) {
    for (const auto& statement : plan.star_statements) {
      for (const auto& source : statement.sources) {
        if (own_names.contains(source)) continue;
        std::shared_ptr<const model::ModuleFacts> read =
            cache != nullptr ? cache->module_facts(source) : model::read_module_facts(source);
        own_names.emplace(source, read != nullptr ? &read->bound : &kNoNames);
        if (read != nullptr) facts.push_back(std::move(read));
      }
    }
  }

  std::set<model::ModuleNameKey> entered;
  bool settled = false;
  // Every round that changes something ties or adds at least one name, so
  // this bound is never reached in practice; it only guards the loop.
  const size_t max_rounds = 2 * plans.size() + 2;
  for (size_t round = 0; round < max_rounds && !settled; ++round) {
    settled = true;
    for (const auto& [path, plan] : plans) {
      model::Bindings star;
      std::map<std::string, size_t, support::NameLess> star_statement;
      for (const auto& statement : plan.star_statements) {
        for (const auto& source : statement.sources) {
          model::NameSet bound;
          bind_star_names(source, all_of(source), index, star, bound, own_names.at(source));
          for (const std::string& name : bound) star_statement.insert_or_assign(name, statement.statement);
        }
      }
      for (auto& [name, binding] : star) {
        const size_t at = star_statement.at(name);
        auto own = plan.last_binding.find(name);
        if (own != plan.last_binding.end() && own->second > at) continue;  // rebound after the star import
        model::Binding value =
            own != plan.last_binding.end() && own->second == at ? model::Binding::local() : std::move(binding);
        model::ModuleNameKey key{path, name};
        auto existing = index.bindings.find(key);
        if (existing == index.bindings.end()) {
          index.bindings.emplace(key, std::move(value));
        } else if (existing->second == value) {
          entered.insert(std::move(key));
          continue;
        } else {
          existing->second = std::move(value);
        }
        entered.insert(std::move(key));
        settled = false;
      }
    }
  }
  // Without a settled state no star-imported name is trusted.
  if (!settled)
    for (const auto& key : entered) index.bindings.insert_or_assign(key, model::Binding::local());
}

}  // namespace brevant::fix
