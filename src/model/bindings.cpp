// Bindings of imported and assigned names (being built).
#include "model/bindings.h"

namespace brevant::model {

void collect_bindings(python::List<python::Stmt>, const std::filesystem::path&, const support::PathSet&, Bindings&) {}
void collect_bindings(const python::Stmt&, const std::filesystem::path&, const support::PathSet&, Bindings&) {}
Bindings function_bindings(python::List<python::Stmt>, const python::Arguments*, const std::filesystem::path&,
                           const support::PathSet&, const Bindings& enclosing) {
  return enclosing;
}
void bind_assignment(const python::Stmt&, Bindings&) {}
void merge_branch_bindings(Bindings&, std::vector<Bindings>, Bindings) {}
Bindings extract_disagreeing_bindings(Bindings&, std::span<const Bindings>) { return {}; }
bool module_binds_name(const std::optional<std::filesystem::path>&, std::string_view) { return false; }
bool module_defines_name_directly(const std::filesystem::path&, std::string_view) { return false; }

}  // namespace brevant::model
