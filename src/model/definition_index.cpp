// The definition index (being built).
#include "model/definition_index.h"

namespace brevant::model {

void index_module_definitions(python::List<python::Stmt>, const std::filesystem::path&, const support::PathSet&,
                              const Bindings&, const EnclosingScope&, const NameSet&, bool, DefinitionIndex&) {}
void collect_class_qualnames(python::List<python::Stmt>, const std::optional<std::string>&, NameSet&) {}
void index_scope_definitions(python::List<python::Stmt>, const std::filesystem::path&, const support::PathSet&,
                             const Bindings&, DefinitionIndex&, DefinitionScope&) {}
void collect_import_offsets(python::List<python::Stmt>, ImportOffsets&) {}
void collect_class_offsets(python::List<python::Stmt>, ClassOffsets&) {}
ClassSites class_index_entries(const ClassMap&, const EnclosingScope&, const ClassOffsets&, const ImportOffsets&) {
  return {};
}
ClassVisibility class_visibility_at(const DefinitionScope&, uint32_t) { return {}; }

}  // namespace brevant::model
