// What the __init__ files of the packages enclosing a checked module re-export of it,
// read statically from the project root down to the module's own directory.
#include "environment/reexports.h"

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "environment/path_helpers.h"
#include "model/child_bodies.h"
#include "model/module_resolution.h"
#include "model/name_sets.h"
#include "model/truthiness.h"
#include "python/parser.h"
#include "support/private_name.h"
#include "support/source_text.h"

namespace brevant::environment {

namespace fs = std::filesystem;
using namespace brevant::python;

namespace {

// What one recorded binding of a scanned __init__ file stands for.
struct OriginTarget {
  std::string name;  // as the checked module defines it
};
// The bound name leads to the checked module itself or to a package directory that contains it.
struct ModuleTarget {};
// Recorded under the bound name `*`, which no assignment or `del` can name, so such a record stays
// once made.
struct StarTarget {};
using ReexportTarget = std::variant<OriginTarget, ModuleTarget, StarTarget>;

struct Record {
  std::string bound;
  ReexportTarget target;
};

// The overload with an error code does not throw; a path that is missing or cannot be read counts
// as no directory.
bool is_existing_directory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The path that stands for a checked module: its file without the extension, or the
// package directory for an __init__ file.
fs::path module_path_of(const fs::path& file) {
  // `pkg/sub/mod.py` gives `pkg/sub/mod`, and `pkg/sub/__init__.py` gives `pkg/sub`, the forms
  // that import_module_path builds too. A bare `__init__.py` has no parent path and stands for
  // itself.
  if (file.stem() == "__init__") {
    fs::path parent = file.parent_path();
    return parent.empty() ? file : parent;
  }
  return fs::path(file).replace_extension();
}

const Name* bare_name(const Expr* expr) { return dyn_cast<Name>(expr); }

bool is_bare(const Expr* expr, std::string_view name) {
  const Name* bare = bare_name(expr);
  return bare != nullptr && bare->id == name;
}

// Follows the statements of one __init__ file in order, keeping the records that still hold at
// each point, so a later assignment or `del` undoes an earlier import. Visit the body first and
// fold afterwards: `__all__` may come after the imports it exposes.
class ReexportVisitor {
 public:
  ReexportVisitor(fs::path module_path, fs::path init_path, fs::path project_root)
      : module_path_(std::move(module_path)),
        init_path_(std::move(init_path)),
        project_root_(std::move(project_root)) {}

  void visit_body(List<Stmt> body) {
    for (const Stmt* stmt : body) visit_stmt(*stmt);
  }

  // Folds the records into `info`.
  void fold_into(ReexportInfo& info) const {
    for (const Record& record : records_) {
      if (std::holds_alternative<ModuleTarget>(record.target)) {
        info.module = true;
      } else if (std::holds_alternative<StarTarget>(record.target)) {
        // Privacy is judged by the name bound in the __init__ file, but the name inserted is the
        // checked module's: `from .mod import _a as b` adds `_a`. A private bound name counts only
        // when `__all__` lists it.
        info.star = true;
      } else if (!support::is_private_name(record.bound) || dunder_all_.contains(record.bound)) {
        info.names.insert(std::get<OriginTarget>(record.target).name);
      }
    }
  }

 private:
  void visit_stmt(const Stmt& stmt) {
    switch (stmt.kind) {
      case NodeKind::Delete: visit_delete(cast<Delete>(stmt)); break;
      case NodeKind::Assign: visit_assign(cast<Assign>(stmt)); break;
      case NodeKind::AugAssign: {
        const auto& assign = cast<AugAssign>(stmt);
        // An augmented assignment adds to the names already known, while the plain and annotated
        // forms replace them.
        if (is_bare(assign.target, "__all__")) record_dunder_all(*assign.value, false);
        break;
      }
      case NodeKind::AnnAssign: {
        const auto& assign = cast<AnnAssign>(stmt);
        // A bare annotation `__all__: list[str]` assigns nothing, so it must not clear the names.
        if (is_bare(assign.target, "__all__") && assign.value != nullptr) record_dunder_all(*assign.value, true);
        break;
      }
      case NodeKind::If: visit_if(cast<If>(stmt)); break;
      case NodeKind::Import: visit_import(cast<Import>(stmt)); break;
      case NodeKind::ImportFrom: visit_import_from(cast<ImportFrom>(stmt)); break;
      default:
        // Loops, with, match and try: their bodies. Definitions bind names in their own
        // scope as far as re-exports go: their names neither add nor remove records.
        model::for_each_child_body(stmt, [&](List<Stmt> body) { visit_body(body); });
        break;
    }
  }

  void visit_delete(const Delete& stmt) {
    for (const Expr* target : stmt.targets) {
      model::NameSets names;
      model::bind_target_names(names, *target);
      remove_records_in(names.bound);
      if (names.bound.contains("__all__")) dunder_all_.clear();
    }
  }

  void visit_assign(const Assign& stmt) {
    for (const Expr* target : stmt.targets) {
      if (is_bare(target, "__all__")) {
        record_dunder_all(*stmt.value, true);
        return;
      }
    }
    // The origin is looked up before any target's records are removed. In `mod = mod.f` the record
    // saying that `mod` is the module is needed to learn `f`, and the loop below then replaces it.
    std::optional<std::string> origin;
    if (const auto* attribute = dyn_cast<Attribute>(stmt.value); attribute != nullptr && !records_.empty()) {
      if (const Name* owner = bare_name(attribute->value)) {
        for (const Record& record : records_) {
          if (record.bound == owner->id && std::holds_alternative<ModuleTarget>(record.target)) {
            origin = std::string(attribute->attr.text);
            break;
          }
        }
      }
    }
    for (const Expr* target : stmt.targets) {
      const Name* name = bare_name(target);
      if (name == nullptr) continue;
      remove_records_named(name->id);
      if (origin) records_.push_back({std::string(name->id), OriginTarget{*origin}});
    }
  }

  void visit_if(const If& stmt) {
    const If* branch = &stmt;
    while (branch != nullptr) {
      // A branch whose test is always true ends the chain, and one whose test is always false is
      // skipped. Otherwise the body is visited and the chain goes on, so with an undecidable `if`
      // both its body and its `else` add records.
      model::Truthiness truth = model::static_truthiness(*branch->test);
      if (model::is_always_true(truth)) {
        visit_body(branch->body);
        return;
      }
      if (!model::is_always_false(truth)) visit_body(branch->body);
      const If* next = nullptr;
      // An `elif` is held as the only statement of `orelse` and marked as such. An `if` written
      // inside an `else:` block is not marked, and goes through visit_body instead.
      if (branch->orelse.size() == 1) {
        const auto* elif = dyn_cast<If>(branch->orelse[0]);
        if (elif != nullptr && elif->is_elif) next = elif;
      }
      if (next == nullptr) {
        visit_body(branch->orelse);
        return;
      }
      branch = next;
    }
  }

  // Importing an enclosing package also gives a way to the module: for `pkg/sub/mod`, a target of
  // `pkg/sub` counts if it is a directory.
  bool names_module(const fs::path& target) const {
    return same_path(module_path_, target) || (is_existing_directory(target) && path_is_within(module_path_, target));
  }

  void visit_import(const Import& stmt) {
    for (const Alias* alias : stmt.names) {
      fs::path target = import_module_path(alias->name.text, 0);
      if (!names_module(target)) continue;
      std::string bound;
      if (alias->asname) {
        bound = std::string(alias->asname->text);
      } else {
        std::string_view dotted = alias->name.text;
        // Without an alias, `import pkg.sub.mod` binds only `pkg`, whereas `as m` binds `m` to the
        // full path.
        bound = std::string(dotted.substr(0, dotted.find('.')));
      }
      records_.push_back({std::move(bound), ModuleTarget{}});
    }
  }

  void visit_import_from(const ImportFrom& stmt) {
    fs::path base = import_module_path(stmt.module ? stmt.module->text : std::string_view{}, stmt.level);
    for (const Alias* alias : stmt.names) {
      if (alias->name.text == "*") {
        if (same_path(module_path_, base)) records_.push_back({"*", StarTarget{}});
        continue;
      }
      std::string name(alias->name.text);
      std::string bound = alias->asname ? std::string(alias->asname->text) : name;
      // With the module at `pkg/mod` and this file in `pkg`, `from .mod import f as g` has the
      // module as its base and records `g` for `f`. `from . import mod` has `pkg` as its base, and
      // the joined path names the module.
      if (same_path(module_path_, base)) {
        records_.push_back({std::move(bound), OriginTarget{std::move(name)}});
      } else if (names_module(base / name)) {
        records_.push_back({std::move(bound), ModuleTarget{}});
      }
    }
  }

  fs::path import_module_path(std::string_view dotted, uint32_t level) const {
    fs::path out;
    // One dot means the directory of the __init__ file and each further dot one level up: in
    // `a/b/__init__.py`, `..x` gives `a/x`. The climb stays put when there is no parent left.
    // Absolute names are resolved from the project root.
    if (level > 0) {
      out = init_path_.parent_path();
      for (uint32_t i = 1; i < level; ++i) {
        fs::path up = out.parent_path();
        if (!up.empty() && up != out) out = std::move(up);
      }
    } else {
      out = project_root_;
    }
    for (const std::string& piece : model::split_nonempty(dotted, '.')) out /= piece;
    return out;
  }

  void record_dunder_all(const Expr& value, bool replace) {
    // Clearing comes before the value is examined, so a replacement that is neither a list nor a
    // tuple display leaves no names, while an augmentation of that kind changes nothing.
    if (replace) dunder_all_.clear();
    List<Expr> elements;
    if (const auto* list = dyn_cast<ListExpr>(&value)) {
      elements = list->elts;
    } else if (const auto* tuple = dyn_cast<Tuple>(&value)) {
      elements = tuple->elts;
    } else {
      return;
    }
    for (const Expr* element : elements) {
      const auto* constant = dyn_cast<Constant>(element);
      if (constant != nullptr && constant->value.kind == ConstantKind::Str) {
        dunder_all_.emplace(constant->value.text);
      }
    }
  }

  void remove_records_named(std::string_view name) {
    std::erase_if(records_, [&](const Record& record) { return record.bound == name; });
  }

  void remove_records_in(const model::NameSet& names) {
    std::erase_if(records_, [&](const Record& record) { return names.contains(record.bound); });
  }

  fs::path module_path_;
  fs::path init_path_;
  fs::path project_root_;
  std::vector<Record> records_;
  model::NameSet dunder_all_;
};

Result<std::shared_ptr<const ReexportInfo>> scan_init_file(const fs::path& init, const ReexportInfo& above,
                                                           const fs::path& file, const fs::path& project_root) {
  // Starts from a copy of what the outer packages expose, because that object is shared through
  // the cache and must not change. The scan can only add to the copy.
  auto info = std::make_shared<ReexportInfo>(above);
  // The parser takes a leading byte-order mark itself; dropping it here changes nothing
  // that a scan looks at.
  auto text = support::read_source(init);
  if (!text) return fail(text.error());
  auto module = parse_module_tree(*text);
  if (!module) return fail(fmt::format("could not parse {}: {}", init.string(), module.error().message));
  ReexportVisitor visitor(module_path_of(file), init, project_root);
  visitor.visit_body(module->body);
  visitor.fold_into(*info);
  return std::shared_ptr<const ReexportInfo>(std::move(info));
}

}  // namespace

// Recurses to the outermost package first, then adds this directory's own __init__ file. The root
// is not part of the cache key although the result depends on it, so one cache must serve one
// project root.
Result<ReexportEntry> package_reexports(const fs::path& directory, const fs::path& file, const fs::path& project_root,
                                        ReexportCache& cache) {
  auto key = std::make_pair(directory, file);
  if (auto found = cache.find(key); found != cache.end()) return found->second;

  std::optional<fs::path> init = model::package_init_file(directory);
  // Below the project root a directory counts even without an __init__ file. Outside the root it
  // counts only while it has one, which bounds the climb there.
  bool inside = !same_path(directory, project_root) && (path_is_within(directory, project_root) || init.has_value());

  ReexportEntry above{nullptr, false};
  fs::path parent = directory.parent_path();
  // The filesystem root is its own parent on some path forms, and comparing the two stops the
  // recursion.
  if (inside && !parent.empty() && !same_path(parent, directory)) {
    auto outer = package_reexports(parent, file, project_root, cache);
    if (!outer) return outer;
    above = *outer;
  } else {
    above.info = std::make_shared<const ReexportInfo>();
  }

  ReexportEntry result{above.info, false};
  bool scan = init.has_value();
  // A hidden outer package hides everything below it, so this directory's __init__ file is not
  // read.
  if (above.hidden) {
    result.hidden = true;
    scan = false;
  } else if (std::string name = file_name_text(directory);
             inside && support::is_private_name(name) && !above.info->module) {
    // For a private directory `_impl`, a star import or the name `_impl` among the outer
    // re-exports is enough to keep it visible. An outer re-export of the module itself has already
    // skipped this test.
    bool exposed = above.info->star || above.info->names.contains(name);
    if (!exposed) {
      result.hidden = true;
      scan = false;
    }
  }
  if (scan) {
    auto info = scan_init_file(*init, *above.info, file, project_root);
    if (!info) return fail(info.error());
    result.info = std::move(*info);
  }
  // Reached only on success: a failed read or parse returns earlier and is tried again on the next
  // call.
  cache.emplace(std::move(key), result);
  return result;
}

}  // namespace brevant::environment
