// Finding and probing the outside `ty` type checker.
#pragma once
#include <filesystem>
#include <optional>

#include "support/process.h"
#include "support/result.h"

namespace brevant::ty {

// The `ty` executable to run: the one beside this program, else "ty" from the search path.
std::filesystem::path ty_command();

// Runs `ty version`; fails with the install hint unless it exits with status 0.
Status ensure_ty_available();

// `ensure_ty_available` in two halves, so that the run can go on while `ty version`
// runs: start() spawns it, wait() gives the answer (the same on every call). A
// probe released before it was waited for ends the process.
class TyProbe {
 public:
  static TyProbe start();
  Status wait();

 private:
  TyProbe() = default;
  std::optional<support::Child> child_;
  std::optional<Status> answer_;
};

}  // namespace brevant::ty
