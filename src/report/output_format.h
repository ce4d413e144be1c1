// The four diagnostic output formats.
#pragma once
#include <cstdint>

namespace brevant::report {

enum class OutputFormat : uint8_t { Full, Concise, Json, Github };

}  // namespace brevant::report
