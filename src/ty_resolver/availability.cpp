#include "ty_resolver/availability.h"

namespace brevant::ty {

std::filesystem::path ty_command() { return "ty"; }

Status ensure_ty_available() { return {}; }

}  // namespace brevant::ty
