// Reads of a dataclass field's default as a class attribute. The default a
// field is given is also the value of the class attribute of that name, so
// `Settings.timeout`, `cls.timeout` and a read in the class body after the
// field fail once the default is removed: the field keeps it, and the read
// is named in a warning.
#include "fix/index/class_order.h"
#include "fix/pass/call_rewriting.h"
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/call_targets.h"

namespace brevant::fix {

using namespace python;

namespace {

const model::RemovedDefault* removed_field(const model::FixTarget& target, std::string_view field) {
  for (const model::RemovedDefault& removed : target.removed_defaults) {
    if (removed.name == field) return &removed;
  }
  return nullptr;
}

}  // namespace

void CallSiteRewriter::check_field_read(const Expr& expr) {
  if (const auto* attribute = dyn_cast<Attribute>(&expr)) {
    const std::string_view field = attribute->attr.text;
    if (attribute->ctx != ExprContext::Load || !queries.is_removed_field_name(field)) return;
    auto owner = resolve_callee_symbol(*this, *attribute->value);
    // An instance has the field set by its constructor.
    if (!owner || owner->is_instance) return;
    const InitSource init = find_init_source(queries.index(), owner->key.ref(), false);
    if (!init.generated || init.target == nullptr) return;
    if (const model::RemovedDefault* removed = removed_field(*init.target, field)) {
      vetoed.insert(model::DefaultKey{init.target->file, removed->range.start, removed->range.end});
      record_skipped_call(expr.range.start, field, kFieldReadAsClassAttribute);
    }
    return;
  }
  const auto* name = dyn_cast<Name>(&expr);
  if (name == nullptr || name->ctx != ExprContext::Load || !directly_in_class_body() ||
      !queries.is_removed_field_name(name->id)) {
    return;
  }
  // The class body's own fields, written before the read; the fields it
  // inherits are no names of this body.
  const ClassScope& cls = *innermost_class();
  if (cls.statement_starts.empty()) return;
  const InitSource init = find_init_source(queries.index(), model::DefinitionRef{module_path, cls.qualname}, false);
  if (!init.generated || init.target == nullptr) return;
  const model::RemovedDefault* removed = removed_field(*init.target, name->id);
  if (removed == nullptr || removed->range.start < *cls.statement_starts.begin() ||
      removed->range.end > expr.range.start) {
    return;
  }
  vetoed.insert(model::DefaultKey{init.target->file, removed->range.start, removed->range.end});
  record_skipped_call(expr.range.start, name->id, kFieldReadAsClassAttribute);
}

}  // namespace brevant::fix
