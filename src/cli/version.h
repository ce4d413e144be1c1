// The program's name, description and version.
#pragma once

namespace brevant {

inline constexpr const char* kProgramName = "brevant";
inline constexpr const char* kVersion = "2026.9.1";
inline constexpr const char* kDescription = "Forbid defaults in Python functions and dataclasses";

}  // namespace brevant
