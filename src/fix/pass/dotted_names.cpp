// The spellings of names that call-target resolution reads off the tree:
// dotted chains as the source writes them, and the readings of a mangled
// private name.
#include "fix/pass/call_targets.h"

namespace brevant::fix {

using namespace python;

DottedName::DottedName(std::string_view source, const Expr& expr) {
  size_t length = 0;
  size_t parts = 0;
  const Expr* at = &expr;
  while (const auto* attribute = dyn_cast<Attribute>(at)) {
    length += attribute->attr.text.size() + 1;
    ++parts;
    at = attribute->value;
  }
  const auto* root = dyn_cast<Name>(at);
  if (root == nullptr) return;
  valid_ = true;
  length += root->id.size();
  // Written as one run when, from the outermost name in, each name ends
  // where the run still reaches and sits right after a dot.
  const char* first = root->id.data();
  const auto at_byte = reinterpret_cast<uintptr_t>(first);
  const auto source_start = reinterpret_cast<uintptr_t>(source.data());
  bool written = at_byte >= source_start && length <= source.size() && at_byte - source_start <= source.size() - length;
  size_t end = length;
  for (const Expr* part = &expr; written && parts > 0; --parts) {
    const auto& attribute = cast<Attribute>(*part);
    const std::string_view name = attribute.attr.text;
    const size_t start = end - name.size();
    written = name.data() == first + start && first[start - 1] == '.';
    end = start - 1;
    part = attribute.value;
  }
  if (written) {
    view_ = std::string_view(first, length);
    return;
  }
  // Spelled from the outside in, then put in order.
  std::vector<std::string_view> names;
  for (const Expr* part = &expr; const auto* attribute = dyn_cast<Attribute>(part); part = attribute->value)
    names.push_back(attribute->attr.text);
  spelled_.reserve(length);
  spelled_.append(root->id);
  for (size_t i = names.size(); i-- > 0;) {
    spelled_.push_back('.');
    spelled_.append(names[i]);
  }
  view_ = spelled_;
}

std::vector<MangledName> mangled_readings(std::string_view attribute) {
  std::vector<MangledName> out;
  if (attribute.size() < 5 || attribute[0] != '_' || attribute[1] == '_') return out;
  for (size_t at = attribute.find("__", 2); at != std::string_view::npos; at = attribute.find("__", at + 1)) {
    const std::string_view member = attribute.substr(at);
    if (member.size() <= 2 || member.ends_with("__")) continue;
    out.push_back(MangledName{attribute.substr(1, at - 1), member});
  }
  return out;
}

}  // namespace brevant::fix
