// Decorators that name a fixed function or method: Python calls them with
// the decorated object alone, so the decorator is replaced by a lambda that
// passes the removed values too, or refused where that cannot be done.
#include <fmt/format.h>

#include "fix/pass/call_rewriting.h"
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/call_targets.h"
#include "fix/pass/doubtful_bindings.h"

namespace brevant::fix {

using namespace python;

namespace {

constexpr std::string_view kClassDecorator =
    "the class is called with the decorated object alone, so the removed default cannot be supplied";
constexpr std::string_view kClassBodyName =
    "the decorator uses a name that the class body binds, which a lambda in its place could not see";
constexpr std::string_view kNestedRewrite =
    "the decorator holds a call that is rewritten too, so it cannot be replaced as a whole";

std::string decorator_marker(std::string_view decorator_text) {
  std::string marker = "__brevant_decorated";
  while (decorator_text.find(marker) != std::string_view::npos) marker += '_';
  return marker;
}

}  // namespace

void CallSiteRewriter::rewrite_decorator(const Expr& decorator) {
  if (!isa<Name>(decorator) && !isa<Attribute>(decorator)) {
    visit_expr(decorator);
    return;
  }
  callee_ranges.insert(range_key(decorator.range));
  const std::string_view name = isa<Name>(decorator) ? cast<Name>(decorator).id : cast<Attribute>(decorator).attr.text;
  const CallTarget tie = resolve_call_target(*this, decorator);
  const size_t edits_before = edits.size();

  if (tie.target == nullptr) {
    // As for a call: every fixed definition the name may hold keeps its defaults.
    const std::vector<const FixTarget*> doubtful = doubtful_targets(*this, decorator);
    for (const FixTarget* other : doubtful) veto_target(*other);
    if (queries.is_fixed_name(name) || !doubtful.empty())
      record_skipped_call(decorator.range.start, name, kUntiedDecorator);
    visit_expr(decorator);
    return;
  }
  const FixTarget& target = *tie.target;
  auto appended = arguments_to_append(target, tie.implicit_positionals, 1, {});
  const bool is_class = std::holds_alternative<model::ConstructorTarget>(target.kind) ||
                        std::holds_alternative<model::DataclassConstructorTarget>(target.kind);
  if (is_class) {
    // The class call would lose the default the decorated object does not fill.
    const auto* texts = std::get_if<AppendedArguments>(&appended);
    if (texts == nullptr || !texts->empty()) {
      veto_target(target);
      record_skipped_call(decorator.range.start, name, kClassDecorator);
    }
    visit_expr(decorator);
    return;
  }
  if (const auto* reason = std::get_if<std::string>(&appended)) {
    veto_target(target);
    record_skipped_call(decorator.range.start, name, *reason);
    visit_expr(decorator);
    return;
  }
  const AppendedArguments& texts = std::get<AppendedArguments>(appended);
  if (texts.empty()) {
    visit_expr(decorator);
    return;
  }
  // A lambda's body skips the class scope around it and looks the name up
  // outside the class.
  const Expr* head = &decorator;
  while (const auto* attribute = dyn_cast<Attribute>(head)) head = attribute->value;
  std::optional<std::string_view> refusal = insertion_refusal(*this, texts);
  if (!refusal && directly_in_class_body() && isa<Name>(head) &&
      innermost_class()->body_names.contains(cast<Name>(head)->id)) {
    refusal = kClassBodyName;
  }
  if (refusal) {
    veto_target(target);
    record_skipped_call(decorator.range.start, name, *refusal);
    visit_expr(decorator);
    return;
  }
  std::vector<std::string> all = texts.positional;
  all.insert(all.end(), texts.keyword.begin(), texts.keyword.end());
  std::string joined;
  for (const std::string& text : all) joined += (joined.empty() ? "" : ", ") + text;
  const std::string_view written = text.substr(decorator.range.start, decorator.range.length());
  const std::string marker = decorator_marker(written);
  std::vector<model::DefaultKey> supplies = texts.positional_supplies;
  supplies.insert(supplies.end(), texts.keyword_supplies.begin(), texts.keyword_supplies.end());
  Edit replacement{fmt::format("lambda {0}: {1}({0}, {2})", marker, written, joined), decorator.range.start,
                   decorator.range.end, decorator.range.start, std::move(supplies)};

  visit_expr(decorator);
  // A call inside the decorator that got its own insertion would be lost
  // under the replacement: keep the decorator as written instead.
  for (size_t i = edits_before; i < edits.size(); ++i) {
    if (edits[i].start >= decorator.range.start && edits[i].start <= decorator.range.end) {
      veto_target(target);
      record_skipped_call(decorator.range.start, name, kNestedRewrite);
      return;
    }
  }
  edits.insert(edits.begin() + static_cast<std::ptrdiff_t>(edits_before), std::move(replacement));
}

}  // namespace brevant::fix
