// The import cache and the facts it keeps about other modules.
#include "model/import_cache.h"

#include "model/module_resolution.h"
#include "python/parser.h"
#include "python/walker.h"
#include "support/source_text.h"

namespace brevant::model {

namespace fs = std::filesystem;
using namespace brevant::python;

// A null result is stored by the callers' map like any other value, so a module that fails to read
// or parse is not tried again while the cache lives.
std::shared_ptr<const ModuleFacts> read_module_facts(const fs::path& module_file) {
  auto text = support::read_source(module_file);
  if (!text) return nullptr;
  // The tree refers into the text, which stays put until the facts are copied out.
  auto parsed = parse_module_tree(*text);
  if (!parsed) return nullptr;
  return std::make_shared<const ModuleFacts>(module_facts_of(parsed->body));
}

namespace {

// Recurses only into the bodies of `if` and `try`, appending in source order; a star import under
// `with` or a loop is not collected.
void collect_star_imports(List<Stmt> statements, std::vector<StarImportSource>& out) {
  for (const Stmt* statement : statements) {
    switch (statement->kind) {
      case NodeKind::If: {
        const auto* branch = cast<If>(statement);
        collect_star_imports(branch->body, out);
        collect_star_imports(branch->orelse, out);
        break;
      }
      case NodeKind::Try: {
        const auto* attempt = cast<Try>(statement);
        collect_star_imports(attempt->body, out);
        for (const ExceptHandler* handler : attempt->handlers) collect_star_imports(handler->body, out);
        collect_star_imports(attempt->orelse, out);
        collect_star_imports(attempt->finalbody, out);
        break;
      }
      case NodeKind::ImportFrom: {
        const auto* from = cast<ImportFrom>(statement);
        for (const Alias* alias : from->names) {
          if (alias->name.text != "*") continue;
          // `from . import *` has no module and is stored as an empty string with level 1; `from
          // ..a import *` becomes "a" with level 2.
          out.push_back(StarImportSource{from->module ? std::string(from->module->text) : std::string(),
                                         static_cast<uint32_t>(from->level)});
          break;
        }
        break;
      }
      default: break;
    }
  }
}

// Only a top-level `from . import ...` with exactly one dot and no module is treated specially:
// its unaliased names are left out. `from . import a, b as c` adds just `c`. Every other statement
// goes through the ordinary name walk.
NameSet names_bound_otherwise(List<Stmt> body) {
  NameSets names;
  for (const Stmt* statement : body) {
    const auto* from = dyn_cast<ImportFrom>(statement);
    if (from == nullptr || from->module || from->level != 1) {
      names.visit_stmt(*statement);
      continue;
    }
    for (const Alias* alias : from->names) {
      if (alias->asname) bind_name(names, alias->asname->text);
    }
  }
  return std::move(names).finish().bound;
}

}  // namespace

namespace {

// The string literals that a function's body compares its parameter with.
class ComparedLiterals : public Visitor {
 public:
  ComparedLiterals(std::string_view parameter, NameSet& out) : parameter_(parameter), out_(out) {}

  // Handles a chained comparison pair by pair, the right operand of one pair becoming the left of
  // the next. For `"x" == name == "y"`, the first pair adds "x" and the second adds "y". `!=` and
  // `not in` add nothing.
  void visit_expr(const Expr& expr) override {
    if (const auto* compare = dyn_cast<Compare>(&expr)) {
      const Expr* left = compare->left;
      for (size_t i = 0; i < compare->ops.size() && i < compare->comparators.size(); ++i) {
        const Expr* right = compare->comparators[i];
        const CmpOperator op = compare->ops[i];
        if (op == CmpOperator::Eq) {
          if (is_parameter(*left)) add_literal(*right);
          if (is_parameter(*right)) add_literal(*left);
        } else if (op == CmpOperator::In && is_parameter(*left)) {
          // The parameter must stand on the left: `"x" in name` is a substring test and says
          // nothing about a served name.
          add_elements(*right);
        }
        left = right;
      }
    }
    // Runs for every expression, comparison or not, so that comparisons nested in `and`, `or` or
    // call arguments are reached too.
    walk_expr(*this, expr);
  }

 private:
  bool is_parameter(const Expr& expr) const {
    const auto* name = dyn_cast<Name>(&expr);
    return name != nullptr && name->id == parameter_;
  }
  void add_literal(const Expr& expr) {
    const auto* constant = dyn_cast<Constant>(&expr);
    if (constant != nullptr && constant->value.kind == ConstantKind::Str) out_.emplace(constant->value.text);
  }
  // Only a literal tuple, list or set is read. For another operand, such as a variable holding a
  // tuple, `elements` stays empty and nothing is added.
  void add_elements(const Expr& expr) {
    List<Expr> elements;
    if (const auto* tuple = dyn_cast<Tuple>(&expr)) {
      elements = tuple->elts;
    } else if (const auto* list = dyn_cast<ListExpr>(&expr)) {
      elements = list->elts;
    } else if (const auto* set = dyn_cast<Set>(&expr)) {
      elements = set->elts;
    }
    for (const Expr* element : elements) add_literal(*element);
  }

  std::string_view parameter_;
  NameSet& out_;
};

NameSet lazily_served_names(List<Stmt> body) {
  NameSet out;
  for (const Stmt* statement : body) {
    const auto* def = dyn_cast<FunctionDef>(statement);
    if (def == nullptr || def->name.text != "__getattr__" || def->args == nullptr) continue;
    // Positional-only parameters come first in a call, so `def __getattr__(name, /)` is looked at
    // before the ordinary ones. A definition with neither is skipped.
    const Arg* parameter = !def->args->posonlyargs.empty() ? def->args->posonlyargs.front()
                           : !def->args->args.empty()      ? def->args->args.front()
                                                           : nullptr;
    if (parameter == nullptr) continue;
    ComparedLiterals literals(parameter->arg.text, out);
    literals.visit_body(def->body);
  }
  return out;
}

}  // namespace

ModuleFacts module_facts_of(List<Stmt> body) {
  // The initialisers follow the field order of ModuleFacts; the two empty braces are
  // `star_imports` and `lazy_names`, filled below.
  ModuleFacts facts{top_level_bound_names(body), directly_defined_names(body), {}, names_bound_otherwise(body), {}};
  collect_star_imports(body, facts.star_imports);
  // `bound` also holds an imported `__getattr__`; the search then finds no function definition and
  // `lazy_names` stays empty.
  if (facts.bound.contains("__getattr__")) facts.lazy_names = lazily_served_names(body);
  return facts;
}

NameSet top_level_bound_names(List<Stmt> body) {
  NameSets names;
  for (const Stmt* statement : body) names.visit_stmt(*statement);
  return std::move(names).finish().bound;
}

// Looks at the top statements alone, without entering `if` or `try`. `a = b = 1` adds both names,
// while `a, b = pair` adds none because its target is a tuple.
NameSet directly_defined_names(List<Stmt> body) {
  NameSet out;
  for (const Stmt* statement : body) {
    switch (statement->kind) {
      case NodeKind::FunctionDef: out.emplace(cast<FunctionDef>(statement)->name.text); break;
      case NodeKind::ClassDef: out.emplace(cast<ClassDef>(statement)->name.text); break;
      case NodeKind::Assign:
        for (const Expr* target : cast<Assign>(statement)->targets) {
          if (const auto* name = dyn_cast<Name>(target)) out.emplace(name->id);
        }
        break;
      case NodeKind::AnnAssign: {
        const auto* annotated = cast<AnnAssign>(statement);
        const auto* name = dyn_cast<Name>(annotated->target);
        // A bare `x: int` declares a type without binding `x`, so it does not count.
        if (annotated->value != nullptr && name != nullptr) out.emplace(name->id);
        break;
      }
      case NodeKind::ImportFrom: {
        const auto* from = cast<ImportFrom>(statement);
        if (!from->module) break;
        for (const Alias* alias : from->names) out.emplace(alias->asname ? alias->asname->text : alias->name.text);
        break;
      }
      default: break;
    }
  }
  return out;
}

std::shared_ptr<const ModuleFacts> ImportCache::module_facts(const fs::path& module_file) {
  // The computation runs outside the shard's lock, so two threads may parse the same module at
  // once; both then get the value stored first.
  return facts_.get_or_compute(module_file.native(), [&]() -> std::shared_ptr<const ModuleFacts> {
    if (!keep_parsed_.load(std::memory_order_relaxed)) return read_module_facts(module_file);
    auto text = support::read_source(module_file);
    if (!text) return nullptr;
    // The text lives on the heap because the tree refers into it: moving a short std::string could
    // move its characters, while moving the unique_ptr leaves them in place.
    ParsedSource source{std::make_unique<std::string>(std::move(*text)), {}};
    auto parsed = parse_module_tree(*source.text);
    if (!parsed) return nullptr;
    source.module = std::move(*parsed);
    auto facts = std::make_shared<const ModuleFacts>(module_facts_of(source.module.body));
    std::lock_guard lock(parsed_mutex_);
    // The flag is tested again under the lock, since keep_parsed_modules(false) may have run
    // during the parse; otherwise a tree could be added after the map was emptied.
    if (keep_parsed_.load(std::memory_order_relaxed)) parsed_.try_emplace(module_file.native(), std::move(source));
    return facts;
  });
}

void ImportCache::keep_parsed_modules(bool keep) {
  // Declared outside the locked block, so that the dropped trees are destroyed after the mutex is
  // released.
  std::unordered_map<std::string, ParsedSource> dropped;
  {
    std::lock_guard lock(parsed_mutex_);
    keep_parsed_.store(keep, std::memory_order_relaxed);
    if (!keep) dropped.swap(parsed_);
  }
}

std::optional<ParsedSource> ImportCache::take_parsed_module(const fs::path& module_file) {
  if (!keep_parsed_.load(std::memory_order_relaxed)) return std::nullopt;
  std::lock_guard lock(parsed_mutex_);
  auto found = parsed_.find(module_file.native());
  if (found == parsed_.end()) return std::nullopt;
  ParsedSource source = std::move(found->second);
  parsed_.erase(found);
  return source;
}

void ImportCache::add_module_facts(const fs::path& module_file, List<Stmt> body) {
  // `put` keeps an earlier value, so facts already recorded for this path are not replaced.
  facts_.put(module_file.native(), std::make_shared<const ModuleFacts>(module_facts_of(body)));
}

std::optional<fs::path> ImportCache::package_init_file(const fs::path& directory) {
  // The `model::` qualifier is needed: the bare name would find this member function and recurse.
  return init_files_.get_or_compute(directory.native(), [&] { return model::package_init_file(directory); });
}

namespace {

bool is_plain(std::string_view text) {
#ifdef _WIN32
  (void)text;
  // Windows accepts both `/` and `\` as separators, so equal paths may differ as text and the
  // hashed copy is not used.
  return false;
#else
  return !text.empty() && text.back() != '/' && !text.ends_with("/.") && text.find("//") == std::string_view::npos &&
         text.find("/./") == std::string_view::npos;
#endif
}

}  // namespace

// Built once; read without the lock afterwards, since it never changes.
void ImportCache::index_files(const support::PathSet& checked_files) {
  std::call_once(files_indexed_, [&] {
    // The set is recognised by its address, and the tail index points at its members, so it must
    // outlive the cache's use and stay unchanged.
    indexed_set_ = &checked_files;
    all_plain_ = true;
    for (const fs::path& file : checked_files) {
      std::vector<std::string> components = component_strings(file);
      if (components.size() >= 2) {
        // A path component cannot contain a NUL, so the joined key is unambiguous.
        // "pkg/sub/mod.py" is filed under "sub", NUL, "mod.py"; files_ending builds the same key.
        files_by_tail_[components[components.size() - 2] + '\0' + components.back()].push_back(&file);
      }
      // One unplain member turns the hashed lookup off for the whole set: with "a//b" in the set,
      // a query for "a/b" would miss in the hash.
      all_plain_ = all_plain_ && is_plain(file.native());
      plain_members_.insert(file.native());
      if (std::optional<fs::path> directory = parent_directory(file)) directories_.insert(std::move(*directory));
    }
  });
}

const std::vector<const fs::path*>* ImportCache::files_ending(const support::PathSet& checked_files,
                                                              std::string_view directory, std::string_view file_name) {
  static const std::vector<const fs::path*> kNone;
  index_files(checked_files);
  // Null means the index belongs to another set, whereas a pointer to the static empty list means
  // that no checked file has this ending.
  if (indexed_set_ != &checked_files) return nullptr;
  std::string key = std::string(directory) + '\0' + std::string(file_name);
  auto found = files_by_tail_.find(key);
  return found == files_by_tail_.end() ? &kNone : &found->second;
}

const support::PathSet* ImportCache::checked_directories(const support::PathSet& checked_files) {
  index_files(checked_files);
  return indexed_set_ == &checked_files ? &directories_ : nullptr;
}

bool ImportCache::checked_contains(const support::PathSet& checked_files, const fs::path& path) {
  index_files(checked_files);
  if (indexed_set_ == &checked_files && all_plain_ && is_plain(path.native())) {
    return plain_members_.contains(path.native());
  }
  return checked_files.contains(path);
}

}  // namespace brevant::model
