// Class analysis for the definition index: a syntactic pre-pass that lists the
// classes of one body with their members and the text where each is certainly
// not defined, and the per-class step that records members, bases, metaclass
// and unreliability in the index.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/bindings.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "support/name_order.h"
#include "support/text_range.h"

namespace brevant::model {

struct DefinitionIndex;
struct DefinitionScope;

// Everything one body shows about the definitions of one class key.
struct ClassInfo {
  std::vector<TextRange> exclusion_ranges;  // half-open; other branches of enclosing if chains and matches
  NameSet members;                          // union of class_body_names of every definition
  uint32_t start = 0;                       // the first definition met
  bool redefined = false;                   // a later definition overlaps the earlier ones
  bool operator==(const ClassInfo&) const = default;
};

// Class key ("Name", "Outer.Inner") -> what the body shows; classes of
// function bodies are not in their enclosing body's map.
using ClassMap = std::map<std::string, ClassInfo, support::NameLess>;

// Lists the classes of `statements` into `classes`: every branch, class
// bodies entered (keys prefixed), function bodies not.
void collect_classes(python::List<python::Stmt> statements, const std::optional<std::string>& prefix,
                     std::span<const TextRange> enclosing_exclusions, ClassMap& classes);

// The class_body_names of each class statement the pre-pass met, so that
// the walk after it does not read every class body twice.
using ClassBodyNames = std::map<const python::ClassDef*, NameSet>;
void collect_classes(python::List<python::Stmt> statements, const std::optional<std::string>& prefix,
                     std::span<const TextRange> enclosing_exclusions, ClassMap& classes, ClassBodyNames* body_names);

// From the first statement's start to the last one's end; none when empty.
std::optional<TextRange> statement_list_range(python::List<python::Stmt> statements);

// Drops every range with start <= statement start < end, keeping the order.
void remove_ranges_containing(std::vector<TextRange>& ranges, const python::Stmt& statement);

// Records the class's members, bases and metaclass in the index, and marks
// it unreliable where its description cannot be vouched for. Called before
// the class body is walked.
void analyze_class(const python::ClassDef& statement, std::string_view qualname,
                   const std::filesystem::path& module_path, const Bindings& bindings, DefinitionIndex& index,
                   const DefinitionScope& scope);

// Some positional base has a root name among the scope's uncertain names.
bool any_base_named_in(const python::ClassDef& statement, const DefinitionScope& scope);

}  // namespace brevant::model
