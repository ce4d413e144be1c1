// Filling and forgetting the well-known symbols of one module. Only import
// statements are read; nothing is resolved through files or packages.
#include "model/known_symbols.h"

#include <algorithm>
#include <cassert>

#include "model/hook_table.h"

namespace brevant::model {
namespace {

using namespace python;

// Sorts the names bound by import statements into the collections of a KnownSymbols table and
// takes them out again when a name is rebound. collect_one and collect_known_symbols call each
// other to reach imports nested in classes and compound statements, and hand each import to
// record_import or record_from_import. Both put a bound name into `imported` before any more
// specific collection; forget_known_symbol relies on that to stop early for names that were never
// imported. Changes go through add_known_name, assign_known_entry and erase_known_entry, so an
// open mark can take them back.
std::string_view first_component(std::string_view dotted) { return dotted.substr(0, dotted.find('.')); }

// Python binds only the first component of a plain dotted import, but the whole module under an
// `as` name. So `import os.path` records os -> "os", while `import os.path as p` records p ->
// "os.path".
void record_import(KnownSymbols& known, const Import& statement) {
  for (const Alias* alias : statement.names) {
    std::string_view full = alias->name.text;
    std::string bound(alias->asname ? alias->asname->text : first_component(full));
    std::string module = alias->asname ? std::string(full) : bound;
    add_known_name(known, known.imported, bound);
    assign_known_entry(known, known.module_imports, bound, module);
    // Asks about the module the name denotes, not the one written: for a dotted import without
    // `as` that is the first component alone.
    if (model::is_hook_module(module)) assign_known_entry(known, known.hook_modules, bound, module);
    // The written module is compared and the bound name stored, so `import typing as t` puts "t"
    // into typing_modules.
    if (full == "dataclasses") {
      add_known_name(known, known.dataclasses_modules, bound);
    } else if (full == "pydantic") {
      add_known_name(known, known.pydantic_modules, bound);
    } else if (full == "builtins") {
      add_known_name(known, known.builtins_modules, bound);
    } else if (full == "typing" || full == "typing_extensions") {
      add_known_name(known, known.typing_modules, bound);
    } else if (full == "abc") {
      add_known_name(known, known.abc_modules, bound);
    }
  }
}

// Names from typing, builtins and abc that the detector must recognise.
void record_by_module(KnownSymbols& known, std::string_view module, std::string_view name, const std::string& bound) {
  // `name` is what the module exports and `bound` is what the code will use: `from typing import
  // ClassVar as CV` matches "ClassVar" and stores "CV".
  if (module == "typing" || module == "typing_extensions") {
    if (name == "ClassVar") {
      add_known_name(known, known.classvar_names, bound);
    } else if (name == "TYPE_CHECKING") {
      add_known_name(known, known.type_checking_names, bound);
    } else if (name == "Generic" || name == "Protocol") {
      // Shares one set with `object` and `ABC`, so a lookup there cannot tell which of these bases
      // a name stands for.
      add_known_name(known, known.plain_base_names, bound);
    }
  } else if (module == "builtins") {
    if (name == "type") {
      add_known_name(known, known.type_names, bound);
    } else if (name == "super") {
      add_known_name(known, known.super_names, bound);
    } else if (name == "object") {
      add_known_name(known, known.plain_base_names, bound);
    } else if (name == "property") {
      add_known_name(known, known.property_names, bound);
    } else if (name == "classmethod") {
      add_known_name(known, known.classmethod_names, bound);
    } else if (name == "staticmethod") {
      add_known_name(known, known.staticmethod_names, bound);
    }
  } else if (module == "abc" && name == "ABC") {
    add_known_name(known, known.plain_base_names, bound);
  }
}

// Expects `bound` to be in `imported` already, which the first loop of record_from_import ensures.
// Only modules whose first component is dataclasses or pydantic get here.
void record_field_helpers(KnownSymbols& known, std::string_view module, const Alias& alias, const std::string& bound) {
  const bool is_dataclasses = module == "dataclasses";
  // Submodules of pydantic count as well: `from pydantic.fields import Field` is recorded like
  // `from pydantic import Field`. For dataclasses the module must match exactly.
  const bool is_pydantic = first_component(module) == "pydantic";
  std::string_view name = alias.name.text;
  if (is_dataclasses && name == "field") {
    // A name imported as a field helper again is a current helper, so it must not stay listed as a
    // former one.
    erase_known_entry(known, known.former_field_helpers, bound);
    add_known_name(known, known.field_names, bound);
  }
  if (is_pydantic && name == "Field") {
    erase_known_entry(known, known.former_field_helpers, bound);
    add_known_name(known, known.pydantic_field_names, bound);
  }
  if (is_pydantic && name == "PrivateAttr") add_known_name(known, known.private_attr_names, bound);
  if (is_dataclasses) {
    if (name == "dataclass") {
      add_known_name(known, known.dataclass_names, bound);
    } else if (name == "MISSING") {
      add_known_name(known, known.missing_names, bound);
    } else if (name == "KW_ONLY") {
      add_known_name(known, known.kw_only_names, bound);
    }
  }
  if (alias.asname) {
    // One `as` name standing for two different names is ambiguous: none.
    auto entry = known.import_renames.find(bound);
    if (entry == known.import_renames.end()) {
      // Holds the original name, such as f -> "field" for `from dataclasses import field as f`.
      // Imports without `as` get no entry.
      assign_known_entry(known, known.import_renames, bound, std::optional<std::string>(std::string(name)));
    } else if (entry->second != name) {
      // If `from pydantic import Field as f` follows `from dataclasses import field as f`, "field"
      // differs from "Field" and the entry becomes empty. An empty optional differs from every
      // name, so later imports leave it empty until the name is forgotten.
      assign_known_entry(known, known.import_renames, bound, std::optional<std::string>());
    }
  }
}

// Imports are gathered from every branch without asking which one would run, so alternatives such
// as the two sides of an `if` are all recorded.
void collect_one(KnownSymbols& known, const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::Import: record_import(known, cast<Import>(stmt)); break;
    case NodeKind::ImportFrom: record_from_import(known, cast<ImportFrom>(stmt)); break;
    // Names imported in a class body land in the same collections as module-level ones; no scope
    // is kept with them.
    case NodeKind::ClassDef: collect_known_symbols(known, cast<ClassDef>(stmt).body); break;
    case NodeKind::For:
      collect_known_symbols(known, cast<For>(stmt).body);
      collect_known_symbols(known, cast<For>(stmt).orelse);
      break;
    case NodeKind::While:
      collect_known_symbols(known, cast<While>(stmt).body);
      collect_known_symbols(known, cast<While>(stmt).orelse);
      break;
    case NodeKind::With: collect_known_symbols(known, cast<With>(stmt).body); break;
    case NodeKind::If:
      collect_known_symbols(known, cast<If>(stmt).body);
      collect_known_symbols(known, cast<If>(stmt).orelse);
      break;
    case NodeKind::Match:
      for (const MatchCase* match_case : cast<Match>(stmt).cases) collect_known_symbols(known, match_case->body);
      break;
    case NodeKind::Try: {
      const auto& attempt = cast<Try>(stmt);
      collect_known_symbols(known, attempt.body);
      collect_known_symbols(known, attempt.orelse);
      collect_known_symbols(known, attempt.finalbody);
      // Handlers are visited last, so their imports win in the maps. With `from typing import
      // ClassVar` in the body and `from typing_extensions import ClassVar` in a handler,
      // from_imports ends with typing_extensions, while classvar_names holds the name once.
      for (const ExceptHandler* handler : attempt.handlers) collect_known_symbols(known, handler->body);
      break;
    }
    default: break;  // function bodies are never entered
  }
}

#ifndef NDEBUG
// Whether a collection that only imports fill holds the name.
bool holds_import_entry(const KnownSymbols& known, std::string_view name) {
  // property_names, former_field_helpers and the shadowed and reassigned sets are left out because
  // they may hold a name that is not in `imported`. A new collection filled only by imports
  // belongs here and in forget_known_symbol.
  for (const NameSet* set :
       {&known.missing_names, &known.field_names, &known.dataclass_names, &known.pydantic_field_names,
        &known.private_attr_names, &known.dataclasses_modules, &known.pydantic_modules, &known.staticmethod_names,
        &known.classmethod_names, &known.super_names, &known.builtins_modules, &known.type_names, &known.classvar_names,
        &known.typing_modules, &known.abc_modules, &known.plain_base_names, &known.type_checking_names,
        &known.kw_only_names}) {
    if (set->contains(name)) return true;
  }
  return known.module_imports.contains(name) || known.from_imports.contains(name) ||
         known.import_renames.contains(name) || known.hook_classes.contains(name) || known.hook_modules.contains(name);
}
#endif

}  // namespace

// Statements are taken in source order, so for a name imported twice the later source replaces the
// earlier one in module_imports and from_imports.
void collect_known_symbols(KnownSymbols& known, List<Stmt> statements) {
  for (const Stmt* stmt : statements) collect_one(known, *stmt);
}

void collect_known_symbols(KnownSymbols& known, const Stmt& statement) { collect_one(known, statement); }

// Works in separate passes: every bound name enters `imported` first, even for `from . import x`,
// which has no module and stops there. The later passes then add what the module and name denote.
void record_from_import(KnownSymbols& known, const ImportFrom& statement) {
  for (const Alias* alias : statement.names) {
    // A star import binds no name we can track.
    if (alias->name.text == "*") continue;
    std::string bound(alias->asname ? alias->asname->text : alias->name.text);
    // A fresh import gives the name a known meaning again, so earlier marks of shadowing or
    // reassignment no longer apply.
    erase_known_entry(known, known.shadowed_names, bound);
    erase_known_entry(known, known.reassigned_names, bound);
    add_known_name(known, known.imported, bound);
  }
  // The relative level is never looked at: `from .typing import ClassVar`
  // counts as an import from typing.
  if (!statement.module) return;
  std::string_view module = statement.module->text;
  for (const Alias* alias : statement.names) {
    std::string_view name = alias->name.text;
    if (name == "*") continue;
    std::string bound(alias->asname ? alias->asname->text : name);
    assign_known_entry(known, known.from_imports, bound, FromImportSource{std::string(module), std::string(name)});
    record_by_module(known, module, name, bound);
    if (const model::HookRow* row = model::find_hook_row(module, name)) {
      assign_known_entry(known, known.hook_classes, bound, row->methods);
    }
    // The imported name may itself be a module: `from os import path` is looked up as "os.path".
    std::string dotted = std::string(module) + "." + std::string(name);
    if (model::is_hook_module(dotted)) assign_known_entry(known, known.hook_modules, bound, std::move(dotted));
  }
  // Tests the first component so that submodules pass too; record_field_helpers then decides which
  // of them count.
  std::string_view top = first_component(module);
  if (top != "dataclasses" && top != "pydantic") return;
  for (const Alias* alias : statement.names) {
    if (alias->name.text == "*") continue;
    record_field_helpers(known, module, *alias, std::string(alias->asname ? alias->asname->text : alias->name.text));
  }
}

// `name` must not view text stored in these collections: the first erasure may free it while later
// lookups still read it.
void forget_known_symbol(KnownSymbols& known, std::string_view name) {
  // Most rebound names were never imported: they can only be in these two (see KnownSymbols).
  if (!known.imported.contains(name)) {
    assert(!holds_import_entry(known, name));
    erase_known_entry(known, known.shadowed_names, name);
    erase_known_entry(known, known.reassigned_names, name);
    return;
  }
  // Read before the loop below, which erases the name from both sets.
  const bool was_field_helper = known.field_names.contains(name) || known.pydantic_field_names.contains(name);
  // property_names keeps the name: a rebound alias of `property` still
  // decorates a property, while staticmethod/classmethod aliases are forgotten.
  for (NameSet* set : {&known.imported,
                       &known.missing_names,
                       &known.field_names,
                       &known.dataclass_names,
                       &known.pydantic_field_names,
                       &known.private_attr_names,
                       &known.dataclasses_modules,
                       &known.pydantic_modules,
                       &known.staticmethod_names,
                       &known.classmethod_names,
                       &known.super_names,
                       &known.builtins_modules,
                       &known.type_names,
                       &known.classvar_names,
                       &known.typing_modules,
                       &known.abc_modules,
                       &known.plain_base_names,
                       &known.type_checking_names,
                       &known.kw_only_names,
                       &known.shadowed_names,
                       &known.reassigned_names}) {
    erase_known_entry(known, *set, name);
  }
  // The maps have value types of their own and so cannot join the loop over NameSet pointers.
  erase_known_entry(known, known.module_imports, name);
  erase_known_entry(known, known.from_imports, name);
  erase_known_entry(known, known.import_renames, name);
  erase_known_entry(known, known.hook_classes, name);
  erase_known_entry(known, known.hook_modules, name);
  // After `from dataclasses import field` and a rebinding of `field`, the name leaves field_names
  // and enters former_field_helpers. Forgetting it again keeps it there, since it is no longer in
  // `imported`.
  if (was_field_helper) add_known_name(known, known.former_field_helpers, name);
}

// Takes the list out of the table first and works on its own strings, so the names stay valid
// while the collections change.
void forget_returned_names(KnownSymbols& known) {
  std::vector<std::string> names = std::move(known.returned);
  // A moved-from vector has unspecified contents; clearing it makes the next round start empty.
  known.returned.clear();
  // In the watched set's order, each once.
  std::sort(names.begin(), names.end(), support::NameLess{});
  // std::unique drops only neighbouring duplicates, so it depends on the sort: "b", "a", "b" leads
  // to two calls, not three.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) forget_known_symbol(known, name);
}

// Whichever path is taken, the name ends in reassigned_names and in neither `imported` nor
// shadowed_names.
void forget_rebound_symbol(KnownSymbols& known, std::string_view name) {
  if (known.imported.contains(name)) {
    forget_known_symbol(known, name);
  } else {
    assert(!holds_import_entry(known, name));
    erase_known_entry(known, known.shadowed_names, name);
    // Already there: forgetting would take it out only for it to be put back.
    if (known.reassigned_names.contains(name)) return;
  }
  // On the imported path forget_known_symbol has just removed the name from this set, so it is
  // added anew and, if watched, noted in `returned`.
  add_known_name(known, known.reassigned_names, name);
}

}  // namespace brevant::model
