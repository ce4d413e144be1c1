/*
 * Decides, for each analysed class of one module, whether a base in its header is a listed
 * built-in or library class, and which hook methods its bases bring. library_bases gathers the
 * module's bindings into one ModuleNames, on the first class that has bases; names_foreign_new and
 * add_hook_methods then resolve each base against it. Matching is by dotted text, without scopes
 * or order of execution, so a name imported from several places counts as each of them.
 */
#include "fix/index/foreign_new_bases.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "model/child_bodies.h"
#include "model/definition_index.h"
#include "model/hook_table.h"

namespace brevant::fix {

using namespace python;

namespace {

// Built-in types whose `__new__` takes the constructor's arguments.
constexpr std::string_view kBuiltinTypes[] = {"bytes", "complex", "float", "frozenset", "int", "str", "tuple"};

// Standard-library classes with a `__new__` of their own, by dotted name.
constexpr std::string_view kLibraryClasses[] = {
    "datetime.date",       "datetime.datetime", "datetime.time",         "datetime.timedelta",
    "datetime.timezone",   "decimal.Decimal",   "fractions.Fraction",    "pathlib.Path",
    "pathlib.PosixPath",   "pathlib.PurePath",  "pathlib.PurePosixPath", "pathlib.PureWindowsPath",
    "pathlib.WindowsPath",
};

// Expects the full dotted name: `datetime.date` matches, a bare `date` does not. `builtins.int` is
// cut to `int` first.
bool is_listed(std::string_view dotted) {
  if (dotted.starts_with("builtins.")) dotted.remove_prefix(std::string_view("builtins.").size());
  return std::ranges::find(kBuiltinTypes, dotted) != std::end(kBuiltinTypes) ||
         std::ranges::find(kLibraryClasses, dotted) != std::end(kLibraryClasses);
}

// Bound name -> every dotted name an absolute import binds it to; names a
// module binds other than by import, as far as a base could be one of them.
struct ModuleNames {
  std::map<std::string, std::set<std::string>, std::less<>> imported;
  // A name in here is no longer read as a built-in: a base `int` in a module with its own `class
  // int` means that class.
  std::set<std::string, std::less<>> defined;
  // `Handler = logging.Handler`: name -> the dotted names it is assigned.
  std::map<std::string, std::set<std::string>, std::less<>> assigned;
};

// Descends into function and class bodies and pours everything into one flat table. Sets keep
// every candidate: `from a import X` in one function and `from b import X` in another leave both
// `a.X` and `b.X`.
void collect_names(List<Stmt> statements, ModuleNames& out) {
  for (const Stmt* statement : statements) {
    if (const auto* import = dyn_cast<Import>(statement)) {
      for (const Alias* alias : import->names) {
        const std::string_view name = alias->name.text;
        if (alias->asname) {
          out.imported[std::string(alias->asname->text)].emplace(name);
        } else {
          // Without `as`, Python binds just the first part: `import os.path` binds `os`. The head
          // maps to itself, and the rest comes from the base as written.
          const std::string_view head = name.substr(0, name.find('.'));
          out.imported[std::string(head)].emplace(head);
        }
      }
    } else if (const auto* from = dyn_cast<ImportFrom>(statement)) {
      for (const Alias* alias : from->names) {
        const std::string_view bound = alias->asname ? alias->asname->text : alias->name.text;
        // A relative import reaches the project, never the standard library.
        if (from->level != 0 || !from->module) {
          out.defined.emplace(bound);
          continue;
        }
        out.imported[std::string(bound)].insert(std::string(from->module->text) + "." + std::string(alias->name.text));
      }
    } else if (const auto* function = dyn_cast<FunctionDef>(statement)) {
      out.defined.emplace(function->name.text);
      collect_names(function->body, out);
    } else if (const auto* class_def = dyn_cast<ClassDef>(statement)) {
      out.defined.emplace(class_def->name.text);
      collect_names(class_def->body, out);
    } else if (const auto* assign = dyn_cast<Assign>(statement)) {
      // Only a name or an attribute chain can stand for a class here; after any other value, such
      // as a call, the target merely counts as defined.
      const std::optional<std::string> value =
          isa<Name>(assign->value) || isa<Attribute>(assign->value) ? dotted_name(*assign->value) : std::nullopt;
      for (const Expr* target : assign->targets) {
        if (const auto* name = dyn_cast<Name>(target)) {
          out.defined.emplace(name->id);
          if (value) out.assigned[std::string(name->id)].insert(*value);
        }
      }
    } else {
      model::for_each_child_body(*statement, [&](model::StatementList body) { collect_names(body, out); });
    }
  }
}

// An import of the head decides alone, and one listed candidate is enough: with `import datetime
// as dt`, the base `dt.date` becomes `datetime` plus `.date`. A base that is no dotted name, such
// as a call, gives false.
bool names_foreign_new(const Expr& base, const ModuleNames& names) {
  const Expr* expr = &base;
  if (const auto* subscript = dyn_cast<Subscript>(expr)) expr = subscript->value;  // tuple[int, ...]
  const std::optional<std::string> dotted = dotted_name(*expr);
  if (!dotted) return false;
  const std::string_view head = std::string_view(*dotted).substr(0, dotted->find('.'));
  const std::string_view rest = std::string_view(*dotted).substr(head.size());
  if (auto found = names.imported.find(head); found != names.imported.end()) {
    return std::ranges::any_of(found->second,
                               [&](const std::string& target) { return is_listed(target + std::string(rest)); });
  }
  // With no import of the head, only a bare name that the module does not bind itself can be a
  // built-in.
  return rest.empty() && !names.defined.contains(head) && is_listed(head);
}

// The hook methods that the standard-library classes named by `base` call on
// their instances: through imports, and through names assigned such a class.
void add_hook_methods(const Expr& base, const ModuleNames& names, std::vector<std::string_view>& out) {
  const Expr* expr = &base;
  if (const auto* subscript = dyn_cast<Subscript>(expr)) expr = subscript->value;
  const std::optional<std::string> dotted = dotted_name(*expr);
  if (!dotted) return;
  auto add_imported = [&](std::string_view written) {
    const std::string_view head = written.substr(0, written.find('.'));
    const std::string_view rest = written.substr(head.size());
    auto found = names.imported.find(head);
    if (found == names.imported.end()) return;
    for (const std::string& target : found->second) {
      const std::string whole = target + std::string(rest);
      // The hook table is asked by module and class, so the last dot splits them:
      // `logging.Handler` gives `logging` and `Handler`.
      const size_t dot = whole.rfind('.');
      if (dot == std::string::npos) continue;
      const model::HookRow* row =
          model::find_hook_row(std::string_view(whole).substr(0, dot), std::string_view(whole).substr(dot + 1));
      if (row != nullptr) out.insert(out.end(), row->methods.begin(), row->methods.end());
    }
  };
  add_imported(*dotted);
  const std::string_view head = std::string_view(*dotted).substr(0, dotted->find('.'));
  // Follows one assignment: after `H = logging`, the base `H.Handler` is asked again as
  // `logging.Handler`. The assigned value is looked up among the imports alone.
  if (auto assigned = names.assigned.find(head); assigned != names.assigned.end()) {
    const std::string rest(std::string_view(*dotted).substr(head.size()));
    for (const std::string& value : assigned->second) add_imported(value + rest);
  }
}

}  // namespace

LibraryBases library_bases(List<Stmt> statements, std::span<const model::AnalysedClass> classes) {
  LibraryBases out;
  std::optional<ModuleNames> names;  // most modules subclass nothing listed: read on first need
  for (const auto& [class_def, qualname] : classes) {
    if (class_def->bases.empty()) continue;
    // emplace returns the table inside the optional, so the module is walked at most once, however
    // many classes have bases.
    if (!names) collect_names(statements, names.emplace());
    if (std::ranges::any_of(class_def->bases, [&](const Expr* base) { return names_foreign_new(*base, *names); }))
      out.foreign_new_classes.push_back(qualname);
    std::vector<std::string_view> methods;
    for (const Expr* base : class_def->bases) add_hook_methods(*base, *names, methods);
    // A class may stand in both lists; one whose bases bring no hook methods gets no entry here.
    if (!methods.empty()) out.hook_classes.push_back(LibraryHookClass{qualname, std::move(methods)});
  }
  return out;
}

}  // namespace brevant::fix
