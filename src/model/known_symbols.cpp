// Filling and forgetting the well-known symbols of one module. Only import
// statements are read; nothing is resolved through files or packages.
#include "model/known_symbols.h"

#include "model/hook_table.h"

namespace brevant::model {
namespace {

using namespace python;

std::string_view first_component(std::string_view dotted) { return dotted.substr(0, dotted.find('.')); }

void record_import(KnownSymbols& known, const Import& statement) {
  for (const Alias* alias : statement.names) {
    std::string_view full = alias->name.text;
    std::string bound(alias->asname ? alias->asname->text : first_component(full));
    std::string module = alias->asname ? std::string(full) : bound;
    known.imported.insert(bound);
    known.module_imports.insert_or_assign(bound, module);
    if (model::is_hook_module(module)) known.hook_modules.insert_or_assign(bound, module);
    if (full == "dataclasses") {
      known.dataclasses_modules.insert(bound);
    } else if (full == "pydantic") {
      known.pydantic_modules.insert(bound);
    } else if (full == "builtins") {
      known.builtins_modules.insert(bound);
    } else if (full == "typing" || full == "typing_extensions") {
      known.typing_modules.insert(bound);
    } else if (full == "abc") {
      known.abc_modules.insert(bound);
    }
  }
}

// Names from typing, builtins and abc that the detector must recognise.
void record_by_module(KnownSymbols& known, std::string_view module, std::string_view name, const std::string& bound) {
  if (module == "typing" || module == "typing_extensions") {
    if (name == "ClassVar") {
      known.classvar_names.insert(bound);
    } else if (name == "TYPE_CHECKING") {
      known.type_checking_names.insert(bound);
    } else if (name == "Generic" || name == "Protocol") {
      known.plain_base_names.insert(bound);
    }
  } else if (module == "builtins") {
    if (name == "type") {
      known.type_names.insert(bound);
    } else if (name == "super") {
      known.super_names.insert(bound);
    } else if (name == "object") {
      known.plain_base_names.insert(bound);
    } else if (name == "property") {
      known.property_names.insert(bound);
    } else if (name == "classmethod") {
      known.classmethod_names.insert(bound);
    } else if (name == "staticmethod") {
      known.staticmethod_names.insert(bound);
    }
  } else if (module == "abc" && name == "ABC") {
    known.plain_base_names.insert(bound);
  }
}

void record_field_helpers(KnownSymbols& known, std::string_view module, const Alias& alias, const std::string& bound) {
  const bool is_dataclasses = module == "dataclasses";
  const bool is_pydantic = first_component(module) == "pydantic";
  std::string_view name = alias.name.text;
  if (is_dataclasses && name == "field") {
    known.former_field_helpers.erase(bound);
    known.field_names.insert(bound);
  }
  if (is_pydantic && name == "Field") {
    known.former_field_helpers.erase(bound);
    known.pydantic_field_names.insert(bound);
  }
  if (is_pydantic && name == "PrivateAttr") known.private_attr_names.insert(bound);
  if (is_dataclasses) {
    if (name == "dataclass") {
      known.dataclass_names.insert(bound);
    } else if (name == "MISSING") {
      known.missing_names.insert(bound);
    } else if (name == "KW_ONLY") {
      known.kw_only_names.insert(bound);
    }
  }
  if (alias.asname) {
    // One `as` name standing for two different names is ambiguous: none.
    auto [entry, inserted] = known.import_renames.try_emplace(bound, std::string(name));
    if (!inserted && entry->second != name) entry->second = std::nullopt;
  }
}

void collect_one(KnownSymbols& known, const Stmt& stmt) {
  switch (stmt.kind) {
    case NodeKind::Import:
      record_import(known, cast<Import>(stmt));
      break;
    case NodeKind::ImportFrom:
      record_from_import(known, cast<ImportFrom>(stmt));
      break;
    case NodeKind::ClassDef:
      collect_known_symbols(known, cast<ClassDef>(stmt).body);
      break;
    case NodeKind::For:
      collect_known_symbols(known, cast<For>(stmt).body);
      collect_known_symbols(known, cast<For>(stmt).orelse);
      break;
    case NodeKind::While:
      collect_known_symbols(known, cast<While>(stmt).body);
      collect_known_symbols(known, cast<While>(stmt).orelse);
      break;
    case NodeKind::With:
      collect_known_symbols(known, cast<With>(stmt).body);
      break;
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
      for (const ExceptHandler* handler : attempt.handlers) collect_known_symbols(known, handler->body);
      break;
    }
    default:
      break;  // function bodies are never entered
  }
}

template <class Map>
void erase_key(Map& map, std::string_view key) {
  auto found = map.find(key);
  if (found != map.end()) map.erase(found);
}

}  // namespace

void collect_known_symbols(KnownSymbols& known, List<Stmt> statements) {
  for (const Stmt* stmt : statements) collect_one(known, *stmt);
}

void collect_known_symbols(KnownSymbols& known, const Stmt& statement) { collect_one(known, statement); }

void record_from_import(KnownSymbols& known, const ImportFrom& statement) {
  for (const Alias* alias : statement.names) {
    // A star import binds no name we can track.
    if (alias->name.text == "*") continue;
    std::string bound(alias->asname ? alias->asname->text : alias->name.text);
    known.shadowed_names.erase(bound);
    known.reassigned_names.erase(bound);
    known.imported.insert(bound);
  }
  // The relative level is never looked at: `from .typing import ClassVar`
  // counts as an import from typing.
  if (!statement.module) return;
  std::string_view module = statement.module->text;
  for (const Alias* alias : statement.names) {
    std::string_view name = alias->name.text;
    if (name == "*") continue;
    std::string bound(alias->asname ? alias->asname->text : name);
    known.from_imports.insert_or_assign(bound, FromImportSource{std::string(module), std::string(name)});
    record_by_module(known, module, name, bound);
    if (const model::HookRow* row = model::find_hook_row(module, name)) {
      known.hook_classes.insert_or_assign(bound, row->methods);
    }
    std::string dotted = std::string(module) + "." + std::string(name);
    if (model::is_hook_module(dotted)) known.hook_modules.insert_or_assign(bound, std::move(dotted));
  }
  std::string_view top = first_component(module);
  if (top != "dataclasses" && top != "pydantic") return;
  for (const Alias* alias : statement.names) {
    if (alias->name.text == "*") continue;
    record_field_helpers(known, module, *alias, std::string(alias->asname ? alias->asname->text : alias->name.text));
  }
}

void forget_known_symbol(KnownSymbols& known, std::string_view name) {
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
    erase_key(*set, name);
  }
  erase_key(known.module_imports, name);
  erase_key(known.from_imports, name);
  erase_key(known.import_renames, name);
  erase_key(known.hook_classes, name);
  erase_key(known.hook_modules, name);
  if (was_field_helper) known.former_field_helpers.emplace(name);
}

}  // namespace brevant::model
