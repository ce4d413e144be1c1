// Field specifier calls and the ranges that remove a field's default.
#include "detect/field_specifiers.h"

#include <algorithm>

#include "detect/literal_defaults.h"
#include "model/truthiness.h"
#include "support/utf8.h"

namespace brevant::detect {
namespace {

using python::Attribute;
using python::Call;
using python::Constant;
using python::ConstantKind;
using python::Expr;
using python::Name;

// The name a callee stands for: a plain name through its import rename, or
// the attribute name of an attribute access.
std::optional<std::string_view> effective_name(const Expr& callee, const model::KnownSymbols& known) {
  if (const auto* name = python::dyn_cast<Name>(&callee)) {
    // An entry without a value falls through to the name as written. With `f` renamed to `field`,
    // a callee `f` reads as `field`.
    if (auto it = known.import_renames.find(name->id); it != known.import_renames.end() && it->second) {
      return std::string_view(*it->second);
    }
    return name->id;
  }
  // The owner is not looked at here, so `x.field` gives `field` for whatever `x` is; the callers
  // check the owner themselves.
  if (const auto* attribute = python::dyn_cast<Attribute>(&callee)) return attribute->attr.text;
  return std::nullopt;
}

bool contains(const model::NameSet& set, std::string_view name) { return set.contains(name); }

bool is_ellipsis(const Expr& expr) {
  const auto* constant = python::dyn_cast<Constant>(&expr);
  return constant != nullptr && constant->value.kind == ConstantKind::Ellipsis;
}

// `MISSING` of dataclasses, as a from-import name or as `dataclasses.MISSING`.
bool is_missing_sentinel(const Expr& expr, const model::KnownSymbols& known) {
  if (const auto* name = python::dyn_cast<Name>(&expr)) return known.missing_names.contains(name->id);
  if (const auto* attribute = python::dyn_cast<Attribute>(&expr)) {
    // The owner must be a plain name, so a longer path such as `a.dataclasses.MISSING` is not
    // recognized.
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    return attribute->attr.text == "MISSING" && owner != nullptr && known.dataclasses_modules.contains(owner->id);
  }
  return false;
}

// The value marks the field as required rather than giving it a default.
bool is_required_marker(FieldSpecifier specifier, const Expr& value, const model::KnownSymbols& known) {
  // The two markers do not mix: `field(default=...)` has a real default, the ellipsis object, and
  // so does `Field(MISSING)`.
  if (specifier == FieldSpecifier::PydanticField) return is_ellipsis(value);
  return is_missing_sentinel(value, known);
}

// Unicode White_Space, line breaks included.
bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool only_white_space(std::string_view text) {
  // Empty text passes, which lets a comma directly after an argument count. Invalid UTF-8 fails.
  for (size_t pos = 0; pos < text.size();) {
    support::DecodedChar decoded = support::decode_utf8(text, pos);
    if (!decoded.valid || !is_unicode_white_space(decoded.value)) return false;
    pos += decoded.length;
  }
  return true;
}

// Where the call's argument list ends: at its closing parenthesis.
uint32_t argument_list_end(const Call& call) {
  // The range's end is exclusive, so the parenthesis is one before it: a call at 10 to 18 gives
  // 17. The test keeps an empty range at 0 from wrapping around.
  return call.range.end > call.range.start ? call.range.end - 1 : call.range.end;
}

}  // namespace

// Matches the callee's name first, then its origin. A name in `bound` counts only if the known
// symbols also list it; a name outside `bound` is accepted on its spelling alone.
std::optional<FieldSpecifier> is_field_specifier(const Expr& expr, const model::KnownSymbols& known,
                                                 const model::NameSet& bound) {
  const auto* call = python::dyn_cast<Call>(&expr);
  if (call == nullptr) return std::nullopt;
  const Expr& callee = *call->func;
  std::optional<std::string_view> name = effective_name(callee, known);
  if (!name) return std::nullopt;
  if (*name == "field") {
    if (is_dataclasses_field(callee, known, bound)) return FieldSpecifier::DataclassesField;
    return std::nullopt;
  }
  if (*name != "Field") return std::nullopt;
  if (const auto* plain = python::dyn_cast<Name>(&callee)) {
    // Both sets are asked for the name as written, not the renamed one, since that is the name the
    // file binds.
    if (contains(bound, plain->id) && !known.pydantic_field_names.contains(plain->id)) return std::nullopt;
    return FieldSpecifier::PydanticField;
  }
  // The unchecked cast holds because `effective_name` gives a name only for a plain name or an
  // attribute, and the plain name has returned above.
  const auto* attribute = python::cast<Attribute>(&callee);
  const auto* owner = python::dyn_cast<Name>(attribute->value);
  if (owner == nullptr) return std::nullopt;
  if (contains(bound, owner->id) && !known.pydantic_modules.contains(owner->id)) return std::nullopt;
  return FieldSpecifier::PydanticField;
}

bool is_dataclasses_field(const Expr& callee, const model::KnownSymbols& known, const model::NameSet& bound) {
  if (const auto* plain = python::dyn_cast<Name>(&callee)) {
    if (effective_name(callee, known) != "field") return false;
    return !(contains(bound, plain->id) && !known.field_names.contains(plain->id));
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(&callee)) {
    if (attribute->attr.text != "field") return false;
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    if (owner == nullptr) return false;
    return !(contains(bound, owner->id) && !known.dataclasses_modules.contains(owner->id));
  }
  return false;
}

// Gives the default's text, its kind and the half-open range whose removal leaves the field
// without it. No result means the field has no default: a required marker, or a specifier call
// that passes none.
std::optional<FieldDefault> field_default(const Expr& value, uint32_t annotation_end, std::string_view text,
                                          const model::KnownSymbols& known, const model::NameSet& bound) {
  std::optional<FieldSpecifier> specifier = is_field_specifier(value, known, bound);
  if (!specifier) {
    // The range starts at the annotation's end so that the equals sign goes too: in `x: int = 5`
    // it is 6 to 10, leaving `x: int`. The minimum keeps the start from passing the end.
    return FieldDefault{literal_default_text(value, text), "default", std::min(annotation_end, value.range.end),
                        value.range.end};
  }
  const auto& call = python::cast<Call>(value);
  const uint32_t list_end = argument_list_end(call);
  // A first positional argument is taken as the default for both specifiers, and the keywords are
  // then not searched for one.
  if (!call.args.empty()) {
    const Expr& first = *call.args[0];
    if (is_required_marker(*specifier, first, known)) return std::nullopt;
    std::optional<uint32_t> next;
    if (call.args.size() > 1) {
      next = call.args[1]->range.start;
    } else if (!call.keywords.empty()) {
      next = call.keywords[0]->range.start;
    }
    auto [start, end] = argument_removal_range(first.range.start, first.range.end, next, std::nullopt, list_end, text);
    return FieldDefault{literal_default_text(first, text), "default", start, end};
  }
  for (size_t i = 0; i < call.keywords.size(); ++i) {
    const python::Keyword& keyword = *call.keywords[i];
    // A `**` argument has no name and is skipped. The first of the two keywords found decides the
    // result, even when it holds a required marker.
    if (!keyword.arg || (keyword.arg->text != "default" && keyword.arg->text != "default_factory")) continue;
    const Expr& default_value = *keyword.value;
    if (is_required_marker(*specifier, default_value, known)) return std::nullopt;
    const bool factory = keyword.arg->text == "default_factory";
    std::optional<uint32_t> next;
    if (i + 1 < call.keywords.size()) next = call.keywords[i + 1]->range.start;
    std::optional<uint32_t> previous;
    if (i > 0) previous = call.keywords[i - 1]->range.end;
    auto [start, end] = argument_removal_range(keyword.range.start, keyword.range.end, next, previous, list_end, text);
    // A factory without a known literal still yields its removal range; only the text is absent.
    if (factory) return FieldDefault{default_factory_literal(default_value, bound), "default factory", start, end};
    return FieldDefault{literal_default_text(default_value, text), "default", start, end};
  }
  return std::nullopt;
}

bool has_field_alias(const Expr& value, const model::KnownSymbols& known, const model::NameSet& bound) {
  if (is_field_specifier(value, known, bound) != FieldSpecifier::PydanticField) return false;
  for (const python::Keyword* keyword : python::cast<Call>(value).keywords) {
    if (!keyword->arg || (keyword->arg->text != "alias" && keyword->arg->text != "validation_alias")) continue;
    // A value judged None does not end the search, so in `Field(alias=None, validation_alias="a")`
    // the second keyword can still answer true.
    if (model::static_truthiness(*keyword->value) != model::Truthiness::None) return true;
  }
  return false;
}

// Only the bare builtin names are translated, and only while `bound` does not hold them: a file's
// own `list` could build anything. Lambdas and other factories give no text.
std::optional<std::string> default_factory_literal(const Expr& factory, const model::NameSet& bound) {
  const auto* name = python::dyn_cast<Name>(&factory);
  if (name == nullptr || contains(bound, name->id)) return std::nullopt;
  if (name->id == "list") return "[]";
  if (name->id == "dict") return "{}";
  if (name->id == "tuple") return "()";
  return std::nullopt;
}

// Takes exactly one neighbouring comma along with the argument, so the list left behind still
// parses. A following argument takes precedence over a preceding one.
std::pair<uint32_t, uint32_t> argument_removal_range(uint32_t start, uint32_t end, std::optional<uint32_t> next_start,
                                                     std::optional<uint32_t> previous_end, uint32_t list_end,
                                                     std::string_view text) {
  const auto size = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  auto clamp = [&](uint32_t offset) { return std::min(offset, size); };
  start = clamp(start);
  end = std::max(start, clamp(end));
  // In `field(default=1, repr=False)` the range is 6 to 17, leaving `field(repr=False)`.
  if (next_start) return {start, std::max(start, clamp(*next_start))};
  if (previous_end) {
    // The last argument takes the comma before it: `field(repr=False, default=1)` loses 16 to 27.
    uint32_t from = std::min(clamp(*previous_end), end);
    return {from, end};
  }
  // A limit below `end` would make the length subtraction wrap around.
  const uint32_t limit = std::max(end, clamp(list_end));
  std::string_view after = text.substr(end, limit - end);
  size_t comma = after.find(',');
  // A sole argument may have a trailing comma, and leaving it would give the invalid `field(,)`.
  // For `field(default=1,)` the range is 6 to 16. A comma after other text, such as one inside a
  // comment, is left alone.
  if (comma != std::string_view::npos && only_white_space(after.substr(0, comma))) {
    return {start, end + static_cast<uint32_t>(comma) + 1};
  }
  return {start, end};
}

}  // namespace brevant::detect
