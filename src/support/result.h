// Failures travel as values carrying the ready message.
#pragma once
#include <expected>
#include <string>

namespace brevant {

template <class T>
using Result = std::expected<T, std::string>;

// For operations that succeed with nothing to return.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace brevant
