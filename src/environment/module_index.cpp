// Building the installed-module index. Every failure (an unreadable or unparsable file,
// a name found under no search path, a directory that cannot be listed) silently drops
// what it concerns.
#include "environment/module_index.h"

#include <span>
#include <system_error>

#include <fmt/format.h>

#include "model/module_resolution.h"
#include "support/json_io.h"
#include "support/source_text.h"
#include "support/worker_pool.h"

namespace brevant::environment {

namespace fs = std::filesystem;
using namespace brevant::python;

namespace {

bool is_regular(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The module a relative `from` statement names, or none when it reaches above the top.
std::optional<std::string> resolve_relative(std::string_view module_name, bool is_package, uint32_t level,
                                            std::string_view written) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t end = module_name.find('.', start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(module_name.substr(start));
      break;
    }
    pieces.emplace_back(module_name.substr(start, end - start));
    start = end + 1;
  }
  if (!is_package && !pieces.empty()) pieces.pop_back();
  if (pieces.size() < level - 1) return std::nullopt;
  pieces.resize(pieces.size() - (level - 1));
  for (std::string& piece : model::split_nonempty(written, '.')) pieces.push_back(std::move(piece));
  std::string out;
  for (const std::string& piece : pieces) {
    if (!out.empty() || &piece != &pieces.front()) out += '.';
    out += piece;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

struct LoadedModule {
  std::string name;
  std::optional<InstalledModule> module;
  std::set<std::string> imported;
};

std::optional<std::pair<std::unique_ptr<const std::string>, ParsedModule>> read_and_parse(const fs::path& path) {
  auto text = support::read_source(path);
  if (!text) return std::nullopt;
  auto owned = std::make_unique<const std::string>(std::move(*text));
  auto tree = parse_module_tree(*owned);
  if (!tree) return std::nullopt;
  // Nothing later reads the tokens (the comments the tree-only parse keeps included); a
  // large package would hold megabytes of them.
  tree->tokens = {};
  return std::make_pair(std::move(owned), std::move(*tree));
}

LoadedModule load_module(const std::string& name, const SearchPaths& search_paths,
                         const std::optional<fs::path>& stdlib) {
  LoadedModule out{name, std::nullopt, {}};
  auto resolved = resolve_module(name, search_paths, stdlib);
  if (!resolved) return out;
  auto parsed = read_and_parse(resolved->path);
  if (!parsed) return out;
  ModuleImports imports = module_imports(parsed->second.body, name, resolved->is_package);
  out.imported = std::move(imports.imported);
  out.module = InstalledModule{
      std::move(parsed->first), std::move(parsed->second),       std::move(resolved->path), std::move(imports.bindings),
      resolved->is_package,     std::move(imports.star_modules), resolved->stdlib};
  return out;
}

// The C-implemented standard-library modules whose pure-Python twin ships beside them
// (`datetime` and `decimal` only from the versions whose module is a wrapper of both).
std::string_view pure_python_twin(std::string_view dotted) {
  if (dotted == "io" || dotted == "_io") return "_pyio";
  if (dotted == "datetime" || dotted == "_datetime") return "_pydatetime";
  if (dotted == "decimal" || dotted == "_decimal") return "_pydecimal";
  return dotted;
}

// Every module of the top-level package that holds `top`, found under the first search
// path that has it as a package; just `top` when none does.
std::set<std::string> package_modules(const std::string& top, const SearchPaths& search_paths) {
  std::set<std::string> names{top};
  for (const fs::path& root : search_paths) {
    if (is_regular(root / top / "__init__.py")) {
      list_package_modules(root / top, top, names);
      break;
    }
  }
  return names;
}

void list_package_modules_guarded(const fs::path& directory, std::string_view prefix, std::set<std::string>& names,
                                  std::set<fs::path>& visited) {
  // A linked directory that leads back up would otherwise be listed forever.
  std::error_code error;
  fs::path canonical = fs::canonical(directory, error);
  if (!error && !visited.insert(canonical).second) return;
  fs::directory_iterator it(directory, error);
  if (error) return;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return;
    const fs::path& entry = it->path();
    std::error_code status_error;
    if (fs::is_directory(entry, status_error)) {
      if (!is_regular(entry / "__init__.py")) continue;
      std::string dotted = fmt::format("{}.{}", prefix, support::utf8_lossy(entry.filename().native()));
      names.insert(dotted);
      list_package_modules_guarded(entry, dotted, names, visited);
    } else if (entry.extension() == ".py" && entry.stem() != "__init__") {
      std::string stem = entry.stem().native();
      if (support::utf8_lossy(stem) != stem) continue;
      names.insert(fmt::format("{}.{}", prefix, stem));
    }
  }
}

}  // namespace

namespace {

void bind(ImportBindings& bindings, std::string local, ImportTarget target, bool fallback) {
  if (fallback) {
    bindings.try_emplace(std::move(local), std::move(target));
  } else {
    bindings.insert_or_assign(std::move(local), std::move(target));
  }
}

// The imports of a statement list at module level. A `try` statement's body runs as far as
// its imports succeed, which they do where the package is installed: an import of an
// `except` clause is a fallback and binds only a name the body leaves unbound.
void read_imports(List<Stmt> statements, std::string_view module_name, bool is_package, bool fallback, bool in_try,
                  ModuleImports& out) {
  std::set<std::string>& imported = in_try ? out.imported_in_try : out.imported;
  for (const Stmt* stmt : statements) {
    if (const auto* attempt = dyn_cast<Try>(stmt)) {
      read_imports(attempt->body, module_name, is_package, fallback, true, out);
      read_imports(attempt->orelse, module_name, is_package, fallback, true, out);
      for (const ExceptHandler* handler : attempt->handlers)
        read_imports(handler->body, module_name, is_package, true, true, out);
      read_imports(attempt->finalbody, module_name, is_package, fallback, in_try, out);
    } else if (const auto* import = dyn_cast<Import>(stmt)) {
      for (const Alias* alias : import->names) {
        std::string dotted(alias->name.text);
        imported.insert(dotted);
        if (alias->asname) {
          bind(out.bindings, std::string(alias->asname->text), ImportTarget::of_module(dotted), fallback);
        } else {
          std::string first = dotted.substr(0, dotted.find('.'));
          bind(out.bindings, first, ImportTarget::of_module(first), fallback);
        }
      }
    } else if (const auto* from = dyn_cast<ImportFrom>(stmt)) {
      std::string_view written = from->module ? from->module->text : std::string_view{};
      std::optional<std::string> resolved;
      if (from->level == 0) {
        if (!written.empty()) resolved = std::string(written);
      } else {
        resolved = resolve_relative(module_name, is_package, from->level, written);
      }
      if (!resolved) continue;
      imported.insert(*resolved);
      for (const Alias* alias : from->names) {
        if (alias->name.text == "*") {
          out.star_modules.push_back(*resolved);
          continue;
        }
        std::string name(alias->name.text);
        std::string local = alias->asname ? std::string(alias->asname->text) : name;
        imported.insert(fmt::format("{}.{}", *resolved, name));
        bind(out.bindings, std::move(local), ImportTarget::of_symbol(*resolved, std::move(name)), fallback);
      }
    }
  }
}

}  // namespace

ModuleImports module_imports(List<Stmt> statements, std::string_view module_name, bool is_package) {
  ModuleImports out;
  read_imports(statements, module_name, is_package, false, false, out);
  return out;
}

void list_package_modules(const fs::path& directory, std::string_view prefix, std::set<std::string>& names) {
  std::set<fs::path> visited;
  list_package_modules_guarded(directory, prefix, names, visited);
}

std::optional<ResolvedModule> resolve_installed_module(std::string_view dotted, const SearchPaths& search_paths) {
  std::vector<std::string> pieces = model::split_nonempty(dotted, '.');
  if (pieces.empty()) return std::nullopt;
  for (const fs::path& root : search_paths) {
    fs::path directory = root;
    for (const std::string& piece : pieces) directory /= piece;
    if (fs::path init = directory / "__init__.py"; is_regular(init)) return ResolvedModule{std::move(init), true};
    fs::path file = directory;
    file += ".py";
    if (is_regular(file)) return ResolvedModule{std::move(file), false};
  }
  return std::nullopt;
}

std::optional<ResolvedModule> resolve_module(std::string_view dotted, const SearchPaths& search_paths,
                                             const std::optional<fs::path>& stdlib) {
  if (auto found = resolve_installed_module(dotted, search_paths)) return found;
  if (!stdlib) return std::nullopt;
  const std::string_view twin = pure_python_twin(dotted);
  auto found = resolve_installed_module(twin, {*stdlib});
  if (!found && twin != dotted) found = resolve_installed_module(dotted, {*stdlib});
  if (found) found->stdlib = true;
  return found;
}

std::optional<std::string> vendored_module(std::string_view dotted, const ModuleIndex& index,
                                           const SearchPaths& search_paths) {
  std::vector<std::string> pieces = model::split_nonempty(dotted, '.');
  auto join = [](std::span<const std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
      if (!out.empty()) out += '.';
      out += part;
    }
    return out;
  };
  for (size_t k = pieces.size() - (pieces.empty() ? 0 : 1); k >= 1; --k) {
    auto prefix = index.find(join(std::span(pieces).first(k)));
    if (prefix == index.end()) continue;
    if (prefix->second.stdlib) return std::nullopt;
    const std::string& text = *prefix->second.text;
    if (text.find("sys.meta_path") == std::string::npos && text.find("sys.modules[") == std::string::npos) {
      return std::nullopt;
    }
    const std::span<const std::string> rest = std::span(pieces).subspan(k);
    // It serves the names it spells out.
    if (text.find(rest.front()) == std::string::npos) return std::nullopt;
    std::vector<std::string> candidates;
    if (pieces[k - 1] == "extern") {
      std::vector<std::string> vendor(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(k));
      vendor.back() = "_vendor";
      vendor.insert(vendor.end(), rest.begin(), rest.end());
      candidates.push_back(join(vendor));
    }
    candidates.push_back(join(rest));
    for (const std::string& candidate : candidates) {
      if (resolve_installed_module(candidate, search_paths)) return candidate;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

ModuleIndex build_module_index(const std::vector<fs::path>& files, const SearchPaths& search_paths,
                               const std::optional<fs::path>& stdlib, VendoredNames* vendored) {
  ModuleIndex index;
  // Seeds: the imports of every checked file, read in parallel, applied in file order.
  auto seeds = support::parallel_map(files, [](const fs::path& file) -> std::set<std::string> {
    auto parsed = read_and_parse(file);
    if (!parsed) return {};
    // A checked file's imports inside `try:` are followed too: the program may derive from
    // what they bring in. An installed module's are not (optional accelerators, other
    // packages' integrations): they bind, and a base they name is not followed.
    ModuleImports imports = module_imports(parsed->second.body, "", false);
    imports.imported.merge(imports.imported_in_try);
    return std::move(imports.imported);
  });
  std::set<std::string> worklist;
  std::map<std::string, std::set<std::string>> package_listing;  // per top-level name
  for (const auto& imported : seeds) {
    for (const std::string& name : imported) {
      std::string top = name.substr(0, name.find('.'));
      auto [listing, fresh] = package_listing.try_emplace(top);
      if (fresh) listing->second = package_modules(top, search_paths);
      worklist.insert(listing->second.begin(), listing->second.end());
      // A name no search path holds as a package, the standard library's among them, is
      // indexed as imported: its whole package is not needed. A name below a package that
      // its listing lacks may be one the package serves at run time.
      worklist.insert(name);
    }
  }

  // The closure, one wave of names at a time: names that resolve nowhere are remembered so
  // that the many `from m import f` tries of `m.f` cost one lookup after the first.
  std::set<std::string> dropped;
  std::set<std::string> tried_vendored;
  while (true) {
    if (worklist.empty()) {
      // Names that resolved nowhere, once the closure is complete: those a package serves
      // itself bring in the module they stand for.
      for (const std::string& name : dropped) {
        if (!tried_vendored.insert(name).second || name.find('.') == std::string::npos) continue;
        std::optional<std::string> served = vendored_module(name, index, search_paths);
        if (!served) continue;
        if (vendored != nullptr) vendored->insert_or_assign(name, *served);
        if (!index.contains(*served) && !dropped.contains(*served)) worklist.insert(*served);
      }
      if (worklist.empty()) break;
    }
    std::vector<std::string> wave;
    for (const std::string& name : worklist) {
      if (!index.contains(name) && !dropped.contains(name)) wave.push_back(name);
    }
    worklist.clear();
    auto loaded =
        support::parallel_map(wave, [&](const std::string& name) { return load_module(name, search_paths, stdlib); });
    for (LoadedModule& result : loaded) {
      if (!result.module) {
        dropped.insert(std::move(result.name));
        continue;
      }
      for (const std::string& name : result.imported) {
        if (!index.contains(name) && !dropped.contains(name)) worklist.insert(name);
      }
      if (!result.module->stdlib) {
        std::string top = result.name.substr(0, result.name.find('.'));
        auto [listing, fresh] = package_listing.try_emplace(top);
        if (fresh) {
          listing->second = package_modules(top, search_paths);
          for (const std::string& name : listing->second) {
            if (!index.contains(name) && !dropped.contains(name)) worklist.insert(name);
          }
        }
      }
      index.emplace(std::move(result.name), std::move(*result.module));
    }
  }
  return index;
}

}  // namespace brevant::environment
