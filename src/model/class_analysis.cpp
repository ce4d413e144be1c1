// Class analysis (being built).
#include "model/class_analysis.h"

#include "model/definition_index.h"

namespace brevant::model {

void collect_classes(python::List<python::Stmt>, const std::optional<std::string>&, std::span<const TextRange>, ClassMap&) {}
std::optional<TextRange> statement_list_range(python::List<python::Stmt>) { return std::nullopt; }
void remove_ranges_containing(std::vector<TextRange>&, const python::Stmt&) {}
void analyze_class(const python::ClassDef&, std::string_view, const std::filesystem::path&, const Bindings&,
                   DefinitionIndex&, const DefinitionScope&) {}
bool any_base_named_in(const python::ClassDef&, const DefinitionScope&) { return false; }

}  // namespace brevant::model
