#include "cli/run.h"

#include <cstdio>

namespace brevant::cli {

Result<uint8_t> run(int, char**) { return 0; }

int main_entry(int argc, char** argv) {
  auto result = run(argc, argv);
  if (!result) {
    std::fprintf(stderr, "brevant: %s\n", result.error().c_str());
    return 2;
  }
  return *result;
}

}  // namespace brevant::cli
