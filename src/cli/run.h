// The run driver: one invocation of the program from start to exit status.
#pragma once
#include <cstdint>

#include "support/result.h"

namespace brevant::cli {

// Parses the command line and performs every step of the run.
Result<uint8_t> run(int argc, char** argv);

// Calls run and turns an error message into "brevant: {}" and status 2.
int main_entry(int argc, char** argv);

}  // namespace brevant::cli
