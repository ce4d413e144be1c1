// What the per-file check tells the fixer: callables that lose defaults,
// classes with generated constructors, and places left alone.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/method_kind.h"
#include "support/text_range.h"

namespace brevant::python {
struct Expr;
}

namespace brevant::detect {

struct RemovedDefault {
  std::string name;
  std::optional<std::string> literal_text;  // the default as written, when it is a literal
  TextRange range;                          // what the fix deletes
  bool operator==(const RemovedDefault&) const = default;
};

struct FunctionTarget {
  bool operator==(const FunctionTarget&) const = default;
};
struct MethodTarget {
  std::string class_qualname;
  model::MethodKind method_kind = model::MethodKind::Instance;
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
  bool operator==(const FixTarget&) const = default;
};

struct GeneratedInitClass {
  std::filesystem::path path;
  std::string qualname;
  bool operator==(const GeneratedInitClass&) const = default;
};

struct SkippedCall {
  std::filesystem::path path;
  std::string callee;
  std::string reason;
  uint64_t line = 0;
  uint64_t column = 0;
  bool operator==(const SkippedCall&) const = default;
};

// An independent deep copy of a target (the fixer derives constructor
// targets from method targets with it).
FixTarget build_fix_target(const FixTarget& target);

// The default's source text when it is a literal (unary operators looked
// through), copied out of the file text; none otherwise.
std::optional<std::string> literal_default_text(const python::Expr& default_value, std::string_view text);

}  // namespace brevant::detect
