// The truth value of an expression as far as its syntax alone shows it.
#pragma once
#include <cstdint>

#include "python/ast.h"

namespace brevant::model {

// Always true: True, Truthy. Always false: False, Falsey, None.
enum class Truthiness : uint8_t { True, False, Falsey, Truthy, None, Unknown };

// Pure; never resolves a name, so every call (even `list()`) is Unknown.
Truthiness static_truthiness(const python::Expr& expr);

inline bool is_always_true(Truthiness value) { return value == Truthiness::True || value == Truthiness::Truthy; }
inline bool is_always_false(Truthiness value) {
  return value == Truthiness::False || value == Truthiness::Falsey || value == Truthiness::None;
}

}  // namespace brevant::model
