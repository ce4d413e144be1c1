// Finding and probing the outside `ty` type checker.
#pragma once
#include <filesystem>

#include "support/result.h"

namespace brevant::ty {

// The `ty` executable to run: the one beside this program, else "ty" from the search path.
std::filesystem::path ty_command();

// Runs `ty version`; fails with the install hint unless it exits with status 0.
Status ensure_ty_available();

}  // namespace brevant::ty
