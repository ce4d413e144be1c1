// How many terminal columns a character takes, by the East Asian Width table.
#pragma once
#include <cstdint>

namespace brevant::support {

// 0 for zero-width and combining characters, 2 for wide and fullwidth ones,
// 1 otherwise. Tabs and control characters are the caller's to handle.
uint32_t display_width(char32_t value);

}  // namespace brevant::support
