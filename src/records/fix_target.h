// Shared by several subsystems; kept in the namespace of the one that first defined it.
// The records through which the per-file check hands its fix data to the
// fixer: callables that lose defaults, classes with generated constructors,
// places left alone, and the key of one removed default.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/interned_path.h"
#include "support/path_order.h"
#include "support/text_range.h"

namespace brevant::model {

// How a method receives its first argument (model/method_kind.h decides it
// from the decorators).
enum class MethodKind : uint8_t { Instance, ClassMethod, StaticMethod };

struct RemovedDefault {
  std::string name;
  std::optional<std::string> literal_text;  // the default as written, when it is a literal
  TextRange range;                          // what the fix deletes
  bool operator==(const RemovedDefault&) const = default;
};

// One removed default of one fix target: the target's `file` exactly as stored
// there (the checked file as collected, the path its diagnostics carry) and
// the default's deletion range. Ordered by path (component by component),
// then start, then end; equal only when all three are equal.
struct DefaultKey {
  support::InternedPath path;
  uint32_t start = 0;
  uint32_t end = 0;
  bool operator==(const DefaultKey& other) const { return (*this <=> other) == 0; }
  std::strong_ordering operator<=>(const DefaultKey& other) const {
    if (auto c = support::compare_paths(path, other.path); c != 0) return c;
    if (auto c = start <=> other.start; c != 0) return c;
    return end <=> other.end;
  }
};

struct FunctionTarget {
  bool operator==(const FunctionTarget&) const = default;
};
struct MethodTarget {
  std::string class_qualname;
  MethodKind method_kind = MethodKind::Instance;
  bool operator==(const MethodTarget&) const = default;
};
struct ConstructorTarget {
  bool operator==(const ConstructorTarget&) const = default;
};
struct DataclassConstructorTarget {
  bool operator==(const DataclassConstructorTarget&) const = default;
};
using TargetKind = std::variant<FunctionTarget, MethodTarget, ConstructorTarget, DataclassConstructorTarget>;

struct FixTarget {
  std::string qualname;
  std::filesystem::path file;  // as collected
  std::vector<std::string> positional_names;
  std::vector<RemovedDefault> removed_defaults;
  TargetKind kind;
  uint64_t positional_only_count = 0;
  bool rewritable = false;
  // Removed defaults of other definitions that every call of this one may
  // rely on without passing them: a refused call keeps them as well.
  std::vector<DefaultKey> inherited_keys;
  bool operator==(const FixTarget&) const = default;
};

struct GeneratedInitClass {
  std::filesystem::path path;
  std::string qualname;
  bool operator==(const GeneratedInitClass&) const = default;
};

struct SkippedCall {
  support::InternedPath path;
  std::string callee;
  std::string reason;
  uint64_t line = 0;
  uint64_t column = 0;
  // At a definition whose defaults stay (`callee` names it), not at a call.
  bool at_definition = false;
  // At a definition whose defaults are removed all the same: the warning names what the
  // removal may change.
  bool defaults_removed = false;
  bool operator==(const SkippedCall&) const = default;
};

}  // namespace brevant::model
