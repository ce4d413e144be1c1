// How a method receives its first argument, decided from its decorators.
#pragma once
#include <cstdint>

namespace brevant::model {

enum class MethodKind : uint8_t { Instance, ClassMethod, StaticMethod };

}  // namespace brevant::model
