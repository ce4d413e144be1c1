// The detector's statement visitor: dispatches definitions to the function
// and class detectors and keeps the walk's knowledge of names, constants,
// class aliases and conditional depth current around them.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "detect/detector_state.h"
#include "python/ast.h"

namespace brevant::detect {

void detect_stmt(DetectorState& state, const python::Stmt& stmt);
void detect_except_handler(DetectorState& state, const python::ExceptHandler& handler);

// Walks a list of statements in order.
void detect_body(DetectorState& state, python::List<python::Stmt> body);

// The expressions inside a match pattern, walked with detect_expr.
void detect_pattern(DetectorState& state, const python::Pattern& pattern);
// Every sub-expression of a statement with no walk of its own, in evaluation order.
void detect_children(DetectorState& state, const python::Stmt& stmt);

// The live map's entry for `name` becomes the saved copy's (or is removed); `known` owns `live`.
template <class Map>
void restore_known_entry(model::KnownSymbols& known, Map& live, const Map& saved, const std::string& name) {
  if constexpr (requires { typename Map::mapped_type; }) {
    if (auto it = saved.find(name); it != saved.end()) {
      model::assign_known_entry(known, live, it->first, it->second);
    } else {
      model::erase_known_entry(known, live, name);
    }
  } else {
    if (saved.contains(name)) {
      model::add_known_name(known, live, name);
    } else {
      model::erase_known_entry(known, live, name);
    }
  }
}

// One entry of class_aliases: a dotted name and its record, if unambiguous.
using ClassAliasEntry = std::pair<std::string, std::optional<ClassFieldsRecord>>;

// The class_aliases entry that `name` reaches from the current scope; a found
// entry may hold no record.
std::optional<ClassAliasEntry> resolve_class_alias(const DetectorState& state, std::string_view name);

// For an entry under "{prefix}rest": the entry "{instance}.rest" with a copy
// of its record; none when the key lacks the prefix.
std::optional<ClassAliasEntry> instance_member_alias(std::string_view prefix, std::string_view instance,
                                                     const ClassAliasEntry& entry);

}  // namespace brevant::detect
