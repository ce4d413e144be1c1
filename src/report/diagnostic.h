// One finding, as every subsystem reports it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/text_range.h"

namespace brevant::report {

struct Diagnostic {
  std::filesystem::path path;  // the checked file as collected, not made canonical
  std::string message;
  std::string code;                      // "BRV000", "BRV001" or "BRV002"
  uint64_t line = 0;                     // 1-based
  uint64_t column = 0;                   // 1-based, in characters
  std::optional<TextRange> fix;          // what the fixer deletes
  std::vector<TextRange> fix_kept = {};  // spans inside `fix` that stay, in text order
};

}  // namespace brevant::report
