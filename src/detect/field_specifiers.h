// Field specifier calls of dataclasses and pydantic (`field(...)`,
// `Field(...)`): which call is one, what default it gives a field, how that
// default is worded, and the text a fix deletes to remove it. Pure reads of
// the syntax tree, the file text and the module's well-known symbols.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "model/known_symbols.h"
#include "python/ast.h"

namespace brevant::detect {

enum class FieldSpecifier : uint8_t { DataclassesField, PydanticField };

// The default of one field.
struct FieldDefault {
  std::optional<std::string> literal_text;  // when it can be passed explicitly in a call
  std::string wording;                      // "default" or "default factory"
  uint32_t removal_start = 0;
  uint32_t removal_end = 0;
  bool operator==(const FieldDefault&) const = default;
};

// `bound` is the set of names that something at module level binds: a bound
// name must be known to come from the right module, an unbound one is taken
// at its word.
std::optional<FieldSpecifier> is_field_specifier(const python::Expr& expr, const model::KnownSymbols& known,
                                                 const model::NameSet& bound);

// The callee denotes dataclasses' `field`.
bool is_dataclasses_field(const python::Expr& callee, const model::KnownSymbols& known, const model::NameSet& bound);

// The field's default; none when it has none to report (no default, `...`
// for pydantic, `MISSING` for dataclasses). `annotation_end` is where the
// field's annotation ends.
std::optional<FieldDefault> field_default(const python::Expr& value, uint32_t annotation_end, std::string_view text,
                                          const model::KnownSymbols& known, const model::NameSet& bound);

// A pydantic `Field(...)` that renames the field (`alias=` / `validation_alias=`
// with a value that is not the literal None).
bool has_field_alias(const python::Expr& value, const model::KnownSymbols& known, const model::NameSet& bound);

// "[]", "{}" or "()" for an unshadowed `list`, `dict` or `tuple` factory.
std::optional<std::string> default_factory_literal(const python::Expr& factory, const model::NameSet& bound);

// The range that deletes one call argument with its separating comma, so the
// call stays well-formed.
std::pair<uint32_t, uint32_t> argument_removal_range(uint32_t start, uint32_t end, std::optional<uint32_t> next_start,
                                                     std::optional<uint32_t> previous_end, uint32_t list_end,
                                                     std::string_view text);

}  // namespace brevant::detect
