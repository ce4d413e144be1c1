// Symbol resolution (being built).
#include "model/symbol_resolution.h"

namespace brevant::model {

bool ClassSite::valid_at(uint32_t) const { return false; }
std::optional<std::string_view> root_name(const python::Expr&) { return std::nullopt; }
std::optional<DefinitionRef> resolve_symbol(const python::Expr&, const ResolutionScope&, uint32_t) { return std::nullopt; }
std::optional<DefinitionRef> resolve_base(const python::Expr&, const python::ClassDef&, const ResolutionScope&, bool&) {
  return std::nullopt;
}
std::vector<DefinitionRef> resolve_class_bases(const python::ClassDef&, const ResolutionScope&, bool&) { return {}; }

}  // namespace brevant::model
