// Byte ranges into one file's text.
#pragma once
#include <cstdint>

namespace brevant {

struct TextRange {
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const TextRange&) const = default;
  auto operator<=>(const TextRange&) const = default;
  uint32_t length() const { return end - start; }
  bool contains(const TextRange& other) const { return start <= other.start && other.end <= end; }
};

}  // namespace brevant
