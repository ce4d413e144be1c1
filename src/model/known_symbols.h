// Which local names of one checked module denote well-known symbols
// (dataclasses, pydantic, typing, builtins, abc and the classes and modules
// of the standard-library hook table), learnt from import statements and
// forgotten when a name is rebound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/hook_table.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "support/name_order.h"

namespace brevant::model {

// `from M import n`: the module as written (without its dots) and the name.
struct FromImportSource {
  std::string module;
  std::string name;
  bool operator==(const FromImportSource&) const = default;
};

template <class V>
using NameMap = std::map<std::string, V, support::NameLess>;

// One change to take back. A change to a set keeps what undoes it without an
// allocation: the erased element's own node, or the inserted name (short
// names fit the string itself). A change to a map keeps the step that takes it
// back in `other`.
struct KnownSymbolsStep {
  NameSet* set = nullptr;       // the set changed; null for a map's change
  NameSet::node_type erased;    // the set's element that was erased, to put back
  std::string inserted;         // otherwise the name the set gained
  std::function<void()> other;  // a map's change

  static KnownSymbolsStep set_insertion(NameSet& set, std::string name) {
    KnownSymbolsStep step;
    step.set = &set;
    step.inserted = std::move(name);
    return step;
  }
  static KnownSymbolsStep set_erasure(NameSet& set, NameSet::node_type element) {
    KnownSymbolsStep step;
    step.set = &set;
    step.erased = std::move(element);
    return step;
  }
  static KnownSymbolsStep map_change(std::function<void()> take_back) {
    KnownSymbolsStep step;
    step.other = std::move(take_back);
    return step;
  }
};

// The changes made to one table since the oldest open mark, newest last. Nothing
// is recorded while no mark is open. A copy starts with nothing to take back:
// its steps would change the original.
struct KnownSymbolsLog {
  std::vector<KnownSymbolsStep> undo;
  uint32_t open_marks = 0;

  KnownSymbolsLog() = default;
  KnownSymbolsLog(const KnownSymbolsLog&) {}
  KnownSymbolsLog(KnownSymbolsLog&&) = default;
  KnownSymbolsLog& operator=(const KnownSymbolsLog&) {
    undo.clear();
    open_marks = 0;
    return *this;
  }
  KnownSymbolsLog& operator=(KnownSymbolsLog&&) = default;
  bool recording() const { return open_marks > 0; }
};

// One table per checked file. The detector restores it after a nested scope
// by taking back the scope's changes (mark_known_symbols/undo_known_symbols),
// which costs what the scope changed rather than a copy of every table; so
// while a mark is open, every change goes through the functions below.
// Never shared between threads.
// Every name that one of the collections 2-6, 8-16, 18-24, 27 and 28 holds is
// also in `imported`: imports add a bound name to `imported` and to the others
// together, and forgetting removes it from all of them together (undoing and
// restoring put back earlier states whole). So a name outside `imported` can
// only be in the other seven collections, which forget_known_symbol uses.
struct KnownSymbols {
  NameSet imported;                                    // 1: every bound name of an import, "*" excluded
  NameMap<std::string> module_imports;                 // 2: `import` bound name -> module it denotes
  NameMap<FromImportSource> from_imports;              // 3: bound name -> (module, imported name)
  NameMap<std::optional<std::string>> import_renames;  // 4: dataclasses/pydantic `as` names -> name, none if ambiguous
  NameSet missing_names;                               // 5: dataclasses.MISSING
  NameSet field_names;                                 // 6: dataclasses.field
  NameSet former_field_helpers;                        // 7: were field/Field, then forgotten
  NameSet dataclass_names;                             // 8: dataclasses.dataclass
  NameSet pydantic_field_names;                        // 9: pydantic Field
  NameSet private_attr_names;                          // 10: pydantic PrivateAttr
  NameSet dataclasses_modules;                         // 11: the module dataclasses
  NameSet pydantic_modules;                            // 12: the module pydantic
  NameMap<model::HookMethodList> hook_classes;         // 13: bound name -> the row's method list
  NameMap<std::string> hook_modules;                   // 14: bound name -> dotted hook module (or parent)
  NameSet staticmethod_names;                          // 15: builtins.staticmethod
  NameSet classmethod_names;                           // 16: builtins.classmethod
  NameSet property_names;                              // 17: builtins.property
  NameSet super_names;                                 // 18: builtins.super
  NameSet builtins_modules;                            // 19: the module builtins
  NameSet type_names;                                  // 20: builtins.type
  NameSet classvar_names;                              // 21: typing(_extensions).ClassVar
  NameSet typing_modules;                              // 22: the modules typing, typing_extensions
  NameSet abc_modules;                                 // 23: the module abc
  NameSet plain_base_names;                            // 24: object, Generic, Protocol, ABC
  NameSet shadowed_module_aliases;                     // 25: written by the function detector
  NameSet shadowed_imports;                            // 26: written by the function detector
  NameSet type_checking_names;                         // 27: typing(_extensions).TYPE_CHECKING
  NameSet kw_only_names;                               // 28: dataclasses.KW_ONLY
  NameSet shadowed_names;                              // 29: written by the function detector
  NameSet reassigned_names;                            // 30: written by the detector
  KnownSymbolsLog log;
  // The names of `watched` that entered imported, shadowed_names or
  // reassigned_names since forget_returned_names last ran, duplicates kept.
  // forget_known_symbol changes nothing for a name outside those three, so
  // forgetting every watched name again need visit only these.
  const NameSet* watched = nullptr;
  std::vector<std::string> returned;
};

// Notes that `name` entered `set`, for forget_returned_names.
inline void note_known_entry(KnownSymbols& known, const NameSet& set, std::string_view name) {
  if (known.watched == nullptr || known.watched->empty()) return;
  if (&set != &known.imported && &set != &known.shadowed_names && &set != &known.reassigned_names) return;
  if (known.watched->contains(name)) known.returned.emplace_back(name);
}

// Opens a mark: undo_known_symbols(known, mark) takes back, newest first, every
// change made through these functions after it. Marks nest.
inline size_t mark_known_symbols(KnownSymbols& known) {
  ++known.log.open_marks;
  return known.log.undo.size();
}
inline void undo_known_symbols(KnownSymbols& known, size_t mark) {
  while (known.log.undo.size() > mark) {
    KnownSymbolsStep step = std::move(known.log.undo.back());
    known.log.undo.pop_back();
    if (step.set == nullptr) {
      step.other();
    } else if (!step.erased.empty()) {
      auto put_back = step.set->insert(std::move(step.erased));
      note_known_entry(known, *step.set, *put_back.position);
    } else {
      step.set->erase(step.inserted);
    }
  }
  --known.log.open_marks;
}

// Adds `name` to one of known's sets.
inline void add_known_name(KnownSymbols& known, NameSet& set, std::string_view name) {
  // Looked up first: emplace would build the element before it finds the name already there.
  auto at = set.lower_bound(name);
  if (at != set.end() && *at == name) return;
  auto it = set.emplace_hint(at, name);
  note_known_entry(known, set, *it);
  if (known.log.recording()) known.log.undo.push_back(KnownSymbolsStep::set_insertion(set, *it));
}

// Removes `name`'s entry from one of known's sets or maps.
template <class Table>
void erase_known_entry(KnownSymbols& known, Table& table, std::string_view name) {
  auto found = table.find(name);
  if (found == table.end()) return;
  if (!known.log.recording()) {
    table.erase(found);
  } else if constexpr (std::is_same_v<Table, NameSet>) {
    known.log.undo.push_back(KnownSymbolsStep::set_erasure(table, table.extract(found)));
  } else {
    known.log.undo.push_back(KnownSymbolsStep::map_change([&table, entry = *found] { table.insert(entry); }));
    table.erase(found);
  }
}

// Sets `name`'s value in one of known's maps.
template <class V, class U>
void assign_known_entry(KnownSymbols& known, NameMap<V>& map, std::string_view name, U&& value) {
  auto found = map.find(name);
  if (found == map.end()) {
    auto placed = map.emplace(std::string(name), std::forward<U>(value)).first;
    if (known.log.recording()) {
      known.log.undo.push_back(KnownSymbolsStep::map_change([&map, key = placed->first] { map.erase(key); }));
    }
    return;
  }
  if (known.log.recording()) {
    known.log.undo.push_back(KnownSymbolsStep::map_change(
        [&map, key = found->first, old = found->second] { map.insert_or_assign(key, old); }));
  }
  found->second = std::forward<U>(value);
}

// Records the imports of a statement list: class bodies and the blocks of
// compound statements are entered (every branch), function bodies never.
void collect_known_symbols(KnownSymbols& known, python::List<python::Stmt> statements);
// The same for one statement, as the detector's walk meets it.
void collect_known_symbols(KnownSymbols& known, const python::Stmt& statement);
void record_from_import(KnownSymbols& known, const python::ImportFrom& statement);
// The name no longer denotes what it was imported as.
void forget_known_symbol(KnownSymbols& known, std::string_view name);
// forget_known_symbol for every name of `watched`: those that entered the
// tables since the last call are all it can change.
void forget_returned_names(KnownSymbols& known);
// A statement rebinds the name: forget_known_symbol, then the name goes into reassigned_names.
void forget_rebound_symbol(KnownSymbols& known, std::string_view name);

}  // namespace brevant::model
