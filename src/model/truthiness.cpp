// Static truth of an expression: literals and displays whose truth their
// syntax settles, everything else unknown. Names are never resolved, so a
// shadowed `list` or `bool` cannot mislead it.
#include "model/truthiness.h"

#include <string_view>

namespace brevant::model {
namespace {

using namespace python;

bool certainly_empty_fstring(const JoinedStr& fstring);
bool certainly_nonempty_fstring(const JoinedStr& fstring);

// A replacement field's expression that always formats as empty text.
bool prints_empty(const Expr& expr) {
  if (const auto* constant = dyn_cast<Constant>(&expr)) {
    return constant->value.kind == ConstantKind::Str && constant->value.text.empty();
  }
  if (const auto* fstring = dyn_cast<JoinedStr>(&expr)) return certainly_empty_fstring(*fstring);
  return false;
}

// A replacement field's expression that always formats as non-empty text,
// whatever its conversion and format specification.
bool prints_nonempty(const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Lambda:
    case NodeKind::Dict:
    case NodeKind::Set:
    case NodeKind::List:
    case NodeKind::Tuple:
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::DictComp:
    case NodeKind::Compare:
    case NodeKind::TemplateStr: return true;
    case NodeKind::Constant: {
      const ConstantValue& value = cast<Constant>(expr).value;
      return value.kind != ConstantKind::Str || !value.text.empty();
    }
    case NodeKind::JoinedStr: return certainly_nonempty_fstring(cast<JoinedStr>(expr));
    case NodeKind::IfExp: {
      const auto& conditional = cast<IfExp>(expr);
      return prints_nonempty(*conditional.body) && prints_nonempty(*conditional.orelse);
    }
    case NodeKind::NamedExpr: return prints_nonempty(*cast<NamedExpr>(expr).value);
    default: return false;
  }
}

// The tree merges the literal text of all parts into Constant values, and
// empty literal text leaves no Constant at all; so an f-string is certainly
// empty when no literal text survives and every field formats as empty.
bool certainly_empty_fstring(const JoinedStr& fstring) {
  for (const Expr* value : fstring.values) {
    if (const auto* constant = dyn_cast<Constant>(value)) {
      if (!constant->value.text.empty()) return false;
      continue;
    }
    const auto* field = dyn_cast<FormattedValue>(value);
    if (field == nullptr) return false;
    if (field->debug || field->conversion != -1 || field->format_spec != nullptr) return false;
    if (!prints_empty(*field->value)) return false;
  }
  return true;
}

// Whether the expression may be text when it is formatted: a format
// specification applies to text as `str.__format__` does.
bool may_be_text(const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Constant: return cast<Constant>(expr).value.kind == ConstantKind::Str;
    case NodeKind::JoinedStr: return true;
    case NodeKind::IfExp: {
      const auto& conditional = cast<IfExp>(expr);
      return may_be_text(*conditional.body) || may_be_text(*conditional.orelse);
    }
    case NodeKind::NamedExpr: return may_be_text(*cast<NamedExpr>(expr).value);
    default: return false;
  }
}

// A precision of zero (`{'a':.0}`) formats any text as "". A '.' is either
// the fill, which an alignment follows, or starts the precision; a nested
// field may supply anything.
bool spec_may_empty_text(const Expr& spec) {
  const auto* joined = dyn_cast<JoinedStr>(&spec);
  if (joined == nullptr) return true;
  for (const Expr* value : joined->values) {
    const auto* literal = dyn_cast<Constant>(value);
    if (literal == nullptr) return true;
    std::string_view text = literal->value.text;
    for (size_t dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
      std::string_view digits = text.substr(dot + 1);
      digits = digits.substr(0, digits.find_first_not_of("0123456789"));
      if (!digits.empty() && digits.find_first_not_of('0') == std::string_view::npos) return true;
    }
  }
  return false;
}

// Non-numeric values formatted with a specification raise rather than print,
// and numbers always print digits; only text can be cut down to nothing,
// and a conversion turns any value into text first.
bool field_qualifies_nonempty(const FormattedValue& field) {
  if (field.debug) return true;
  if (!prints_nonempty(*field.value)) return false;
  if (field.format_spec == nullptr || (field.conversion == -1 && !may_be_text(*field.value))) return true;
  return !spec_may_empty_text(*field.format_spec);
}

bool inside(TextRange outer, TextRange inner) { return outer.start <= inner.start && inner.end <= outer.end; }

// Whether an f-string part without replacement fields holds literal text.
// Merged literal text starts and ends on text that some part contributed, so
// a Constant beginning or ending inside this part means the part has text.
bool fieldless_part_has_text(const JoinedStr& fstring, TextRange part) {
  for (const Expr* value : fstring.values) {
    if (!isa<Constant>(value)) continue;
    TextRange range = value->range;
    if (range.start >= part.start && range.start < part.end) return true;
    if (range.end > part.start && range.end <= part.end) return true;
  }
  return false;
}

// Certainly non-empty when one part is: a plain string with text, or an
// f-string part whose every piece is non-empty text or a field that always
// formats as non-empty text (literal pieces that survive are never empty).
bool certainly_nonempty_part(const JoinedStr& fstring, TextRange part) {
  bool has_field = false;
  for (const Expr* value : fstring.values) {
    const auto* field = dyn_cast<FormattedValue>(value);
    if (field == nullptr || !inside(part, field->range)) continue;
    has_field = true;
    if (!field_qualifies_nonempty(*field)) return false;
  }
  return has_field || fieldless_part_has_text(fstring, part);
}

bool certainly_nonempty_fstring(const JoinedStr& fstring) {
  if (fstring.parts.empty()) return certainly_nonempty_part(fstring, fstring.range);
  for (const StringPart& part : fstring.parts) {
    switch (part.kind) {
      case StringPartKind::String:
        if (!part.value.empty()) return true;
        break;
      case StringPartKind::FString:
        if (certainly_nonempty_part(fstring, part.range)) return true;
        break;
      case StringPartKind::Bytes:
      case StringPartKind::TString: break;
    }
  }
  return false;
}

Truthiness by_size(size_t size) { return size == 0 ? Truthiness::Falsey : Truthiness::Truthy; }

Truthiness of_elements(List<Expr> elements) {
  if (elements.empty()) return Truthiness::Falsey;
  for (const Expr* element : elements) {
    if (!isa<Starred>(element)) return Truthiness::Truthy;
  }
  return Truthiness::Unknown;
}

Truthiness of_constant(const ConstantValue& value) {
  switch (value.kind) {
    case ConstantKind::None: return Truthiness::None;
    case ConstantKind::True: return Truthiness::True;
    case ConstantKind::False: return Truthiness::False;
    case ConstantKind::Ellipsis: return Truthiness::Truthy;
    case ConstantKind::Str:
    case ConstantKind::Bytes: return by_size(value.text.size());
    case ConstantKind::Int:
      // Exact decimal digits without leading zeros: zero is "0" (or empty).
      return value.text.empty() || value.text == "0" ? Truthiness::Falsey : Truthiness::Truthy;
    case ConstantKind::Float:
    case ConstantKind::Complex: return value.number == 0 ? Truthiness::Falsey : Truthiness::Truthy;
  }
  return Truthiness::Unknown;
}

}  // namespace

Truthiness static_truthiness(const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Constant: return of_constant(cast<Constant>(expr).value);
    case NodeKind::Lambda:
    case NodeKind::GeneratorExp:
    case NodeKind::TemplateStr: return Truthiness::Truthy;
    case NodeKind::List: return of_elements(cast<ListExpr>(expr).elts);
    case NodeKind::Tuple: return of_elements(cast<Tuple>(expr).elts);
    case NodeKind::Set: return of_elements(cast<Set>(expr).elts);
    case NodeKind::Dict: {
      const auto& dict = cast<Dict>(expr);
      if (dict.keys.empty()) return Truthiness::Falsey;
      for (const Expr* key : dict.keys) {
        if (key != nullptr) return Truthiness::Truthy;
      }
      return Truthiness::Unknown;
    }
    case NodeKind::JoinedStr: {
      const auto& fstring = cast<JoinedStr>(expr);
      if (certainly_empty_fstring(fstring)) return Truthiness::Falsey;
      if (certainly_nonempty_fstring(fstring)) return Truthiness::Truthy;
      return Truthiness::Unknown;
    }
    default: return Truthiness::Unknown;
  }
}

}  // namespace brevant::model
