// The bindings walk. Control flow is approximated only where it changes what
// a name may mean afterwards: `if` and `try` branches are walked on copies and
// merged to what every path agrees on; loops, `with` and `match` bodies are
// walked once, in order. Other modules are read through the one source reader
// and parser; a module that cannot be read or parsed binds nothing.
#include "model/bindings.h"

#include <fmt/format.h>

#include "model/child_bodies.h"
#include "model/module_resolution.h"
#include "model/name_sets.h"
#include "model/truthiness.h"
#include "python/parser.h"
#include "support/source_text.h"

namespace brevant::model {

namespace fs = std::filesystem;
using namespace brevant::python;

namespace {

// Heterogeneous erase, which this standard library does not offer yet.
void erase_key(Bindings& bindings, std::string_view key) {
  if (auto found = bindings.find(key); found != bindings.end()) bindings.erase(found);
}

struct Walk {
  const fs::path& importing_file;
  const support::PathSet& checked_files;

  void statements(List<Stmt> body, Bindings& bindings) const {
    for (const Stmt* statement : body) this->statement(*statement, bindings);
  }

  void statement(const Stmt& stmt, Bindings& bindings) const {
    switch (stmt.kind) {
      case NodeKind::Assign:
      case NodeKind::AnnAssign:
        bind_assignment(stmt, bindings);
        break;
      case NodeKind::For:
        statements(cast<For>(stmt).body, bindings);
        statements(cast<For>(stmt).orelse, bindings);
        break;
      case NodeKind::While:
        statements(cast<While>(stmt).body, bindings);
        statements(cast<While>(stmt).orelse, bindings);
        break;
      case NodeKind::With:
        statements(cast<With>(stmt).body, bindings);
        break;
      case NodeKind::Match:
        for (const MatchCase* match_case : cast<Match>(stmt).cases) statements(match_case->body, bindings);
        break;
      case NodeKind::If:
        if_statement(cast<If>(stmt), bindings);
        break;
      case NodeKind::Try:
        try_statement(cast<Try>(stmt), bindings);
        break;
      case NodeKind::Import:
        import_statement(cast<Import>(stmt), bindings);
        break;
      case NodeKind::ImportFrom:
        from_import_statement(cast<ImportFrom>(stmt), bindings);
        break;
      default:
        break;
    }
  }

  void if_statement(const If& stmt, Bindings& bindings) const {
    Bindings before = bindings;
    std::optional<Bindings> current = bindings;
    std::vector<Bindings> branches;
    for (const IfClause& clause : if_clauses(stmt)) {
      if (!current) break;
      Truthiness truth = clause.test ? static_truthiness(*clause.test) : Truthiness::True;
      if (is_always_false(truth)) continue;
      if (is_always_true(truth)) {
        statements(clause.body, *current);
        branches.push_back(std::move(*current));
        current.reset();
      } else {
        Bindings path = *current;
        statements(clause.body, path);
        branches.push_back(std::move(path));
      }
    }
    if (current) branches.push_back(std::move(*current));
    merge_branch_bindings(bindings, std::move(branches), std::move(before));
  }

  void try_statement(const Try& stmt, Bindings& bindings) const {
    Bindings before = bindings;
    std::vector<Bindings> branches;
    branches.push_back(bindings);
    statements(stmt.body, branches.back());
    statements(stmt.orelse, branches.back());
    for (const ExceptHandler* handler : stmt.handlers) {
      branches.push_back(before);
      statements(handler->body, branches.back());
    }
    for (Bindings& branch : branches) statements(stmt.finalbody, branch);
    merge_branch_bindings(bindings, std::move(branches), std::move(before));
  }

  void import_statement(const Import& stmt, Bindings& bindings) const {
    for (const Alias* alias : stmt.names) {
      std::string_view dotted = alias->name.text;
      std::string key(alias->asname ? alias->asname->text : dotted);
      std::optional<fs::path> file = resolve_module_file(dotted, 0, importing_file, checked_files);
      if (!file) {
        bindings.erase(key);
        continue;
      }
      bindings.insert_or_assign(key, Binding::module(*file));
      if (alias->asname) continue;
      size_t parts = split_nonempty(dotted, '.').size();
      if (parts < 2) continue;
      bind_top_level_package(dotted, parts, *file, bindings);
    }
  }

  // `import a.b.c` also binds `a` when a's init file is checked.
  void bind_top_level_package(std::string_view dotted, size_t parts, const fs::path& file,
                              Bindings& bindings) const {
    std::optional<fs::path> directory = parent_directory(file);
    fs::path name = file.filename();
    size_t steps = parts - 2 + ((name == "__init__.py" || name == "__init__.pyi") ? 1 : 0);
    for (size_t i = 0; directory && i < steps; ++i) directory = parent_directory(*directory);
    if (!directory) return;
    std::optional<fs::path> init = package_init_file(*directory);
    if (!init || !checked_files.contains(*init)) return;
    bindings.insert_or_assign(std::string(dotted.substr(0, dotted.find('.'))), Binding::module(*init));
  }

  void from_import_statement(const ImportFrom& stmt, Bindings& bindings) const {
    std::string_view module = stmt.module ? stmt.module->text : std::string_view();
    uint32_t level = stmt.level;
    std::optional<fs::path> module_file = resolve_module_file(module, level, importing_file, checked_files);
    for (const Alias* alias : stmt.names) {
      std::string_view name = alias->name.text;
      if (name == "*") continue;
      std::string key(alias->asname ? alias->asname->text : name);
      std::optional<fs::path> submodule;
      if (stmt.module) {
        submodule = resolve_module_file(fmt::format("{}.{}", module, name), level, importing_file, checked_files);
      } else if (level >= 1) {
        submodule = resolve_module_file(name, level, importing_file, checked_files);
      }
      std::optional<Binding> binding;
      if (!stmt.module && level >= 1 && module_file && submodule &&
          !module_defines_name_directly(*module_file, name)) {
        binding = Binding::module(*submodule);
      } else if (module_binds_name(module_file, name)) {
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
      erase_key(bindings, name->id);
    }
    return;
  }
  NameSets names;
  bind_target_names(names, target);
  for (const std::string& bound : names.bound) bindings.erase(bound);
}

// The parsed module, or none when it cannot be read or parsed. The text
// travels with the tree, which refers to it.
struct ParsedFile {
  std::string text;
  ParsedModule module;
};

std::optional<ParsedFile> read_and_parse(const fs::path& path) {
  auto text = support::read_source(path);
  if (!text) return std::nullopt;
  std::optional<ParsedFile> out(std::in_place);
  out->text = std::move(*text);
  auto parsed = parse_module(out->text);
  if (!parsed) return std::nullopt;
  out->module = std::move(*parsed);
  return out;
}

bool is_plain_name(const Expr* expr, std::string_view name) {
  const auto* plain = dyn_cast<Name>(expr);
  return plain != nullptr && plain->id == name;
}

}  // namespace

void collect_bindings(List<Stmt> statements, const fs::path& importing_file, const support::PathSet& checked_files,
                      Bindings& bindings) {
  Walk{importing_file, checked_files}.statements(statements, bindings);
}

void collect_bindings(const Stmt& statement, const fs::path& importing_file, const support::PathSet& checked_files,
                      Bindings& bindings) {
  Walk{importing_file, checked_files}.statement(statement, bindings);
}

Bindings function_bindings(List<Stmt> body, const Arguments* parameters, const fs::path& importing_file,
                           const support::PathSet& checked_files, const Bindings& enclosing) {
  Bindings bindings = enclosing;
  if (parameters != nullptr) {
    NameSets names;
    bind_parameter_names(names, *parameters);
    for (const std::string& name : names.bound) bindings.insert_or_assign(name, Binding::local());
  }
  collect_bindings(body, importing_file, checked_files, bindings);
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

bool module_binds_name(const std::optional<fs::path>& module_file, std::string_view name) {
  if (!module_file) return false;
  std::optional<ParsedFile> parsed = read_and_parse(*module_file);
  if (!parsed) return false;
  NameSets names;
  for (const Stmt* statement : parsed->module.body) names.visit_stmt(*statement);
  NameSets finished = std::move(names).finish();
  return finished.bound.contains(name);
}

bool module_defines_name_directly(const fs::path& module_file, std::string_view name) {
  std::optional<ParsedFile> parsed = read_and_parse(module_file);
  if (!parsed) return false;
  for (const Stmt* statement : parsed->module.body) {
    switch (statement->kind) {
      case NodeKind::FunctionDef:
        if (cast<FunctionDef>(statement)->name.text == name) return true;
        break;
      case NodeKind::ClassDef:
        if (cast<ClassDef>(statement)->name.text == name) return true;
        break;
      case NodeKind::Assign:
        for (const Expr* target : cast<Assign>(statement)->targets) {
          if (is_plain_name(target, name)) return true;
        }
        break;
      case NodeKind::AnnAssign: {
        const auto* annotated = cast<AnnAssign>(statement);
        if (annotated->value != nullptr && is_plain_name(annotated->target, name)) return true;
        break;
      }
      case NodeKind::ImportFrom: {
        const auto* from = cast<ImportFrom>(statement);
        if (!from->module) break;
        for (const Alias* alias : from->names) {
          if ((alias->asname ? alias->asname->text : alias->name.text) == name) return true;
        }
        break;
      }
      default:
        break;
    }
  }
  return false;
}

}  // namespace brevant::model
