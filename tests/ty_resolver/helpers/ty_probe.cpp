// Prints which `ty` this program would run and what the availability probe says, so that a
// test can place this program beside different kinds of `ty`.
#include <cstdio>

#include "ty_resolver/availability.h"

int main() {
  std::printf("%s\n", brevant::ty::ty_command().c_str());
  auto available = brevant::ty::ensure_ty_available();
  std::printf("%s\n", available ? "available" : available.error().c_str());
  return 0;
}
