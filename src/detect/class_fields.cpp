// Class kinds, class fields and their defaults, and the constructor records
// of dataclasses and field-base classes.
#include "detect/class_fields.h"

#include <algorithm>

#include <fmt/format.h>

#include "detect/class_members.h"
#include "detect/field_specifiers.h"
#include "detect/function_defaults.h"
#include "detect/noqa.h"
#include "model/name_sets.h"
#include "model/truthiness.h"
#include "python/parser.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::Attribute;
using python::Call;
using python::Expr;
using python::List;
using python::Name;

// A decorator's name as the class-kind test reads it: the decorator, or its
// callee when it is a call; a plain name through its import rename, or an
// attribute name.
using ImportRenames = model::NameMap<std::optional<std::string>>;

// Takes off at most one call, so `@dc(frozen=True)` is read as `dc`, and as `dataclass` when the
// renames map it so. For an attribute the owner is ignored: `x.dataclass` also gives `dataclass`,
// and callers that care must test the owner. The returned view points into the rename map or the
// syntax tree and is valid only as long as they are.
std::optional<std::string_view> decorator_name(const Expr& decorator, const ImportRenames& renames) {
  const Expr* expr = &decorator;
  if (const auto* call = python::dyn_cast<Call>(expr)) expr = call->func;
  if (const auto* name = python::dyn_cast<Name>(expr)) {
    if (auto it = renames.find(name->id); it != renames.end() && it->second) {
      // A rename entry without a value falls through to the name as written.
      return std::string_view(*it->second);
    }
    return name->id;
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(expr)) return attribute->attr.text;
  return std::nullopt;
}

// A bare `@dataclass` gives null as well: it has no keywords, and keywords are what the callers
// want to read.
const Call* dataclass_decorator_call(const Expr& decorator, const ImportRenames& renames) {
  const auto* call = python::dyn_cast<Call>(&decorator);
  if (call == nullptr || decorator_name(decorator, renames) != "dataclass") return nullptr;
  return call;
}

bool is_always_false_value(const Expr& expr) { return model::is_always_false(model::static_truthiness(expr)); }

// `**options` or `init=<always false>` among a call's keywords.
bool disables_generated_init(const Call& call) {
  for (const python::Keyword* keyword : call.keywords) {
    // A keyword without a name is `**options`. It might carry `init=False`, so it counts as
    // disabling the constructor.
    if (!keyword->arg) return true;
    if (keyword->arg->text == "init" && is_always_false_value(*keyword->value)) return true;
  }
  return false;
}

// A string annotation parsed and tested again; nested strings never count.
template <class Test>
bool test_string_annotation(const python::Constant& constant, Test&& test) {
  // Text that does not parse as an expression simply fails the test; no error is raised for it.
  auto parsed = python::parse_expression(constant.value.text);
  if (!parsed || parsed->body == nullptr) return false;
  if (const auto* inner = python::dyn_cast<python::Constant>(parsed->body);
      inner != nullptr && inner->value.kind == python::ConstantKind::Str) {
    return false;
  }
  return test(*parsed->body);
}

const python::Constant* string_constant(const Expr& expr) {
  const auto* constant = python::dyn_cast<python::Constant>(&expr);
  if (constant == nullptr || constant->value.kind != python::ConstantKind::Str) return nullptr;
  return constant;
}

bool is_private(std::string_view name) { return is_private_name(name); }

// Where the annotation ends, its own closing parentheses included: the
// annotation `(int)` ends after ")", so that removing `= 0` from
// `x: (int) = 0` leaves the parentheses balanced.
uint32_t annotation_end(const DetectorState& state, const python::AnnAssign& assign) {
  // For `x: (int) = 0` the annotation node ends at offset 7, before the parenthesis. The search
  // lands on ")" at 7 and moves the end to 8, then "=" at 9 stops the loop, and 8 is returned. The
  // binary search relies on tokens being ordered by their start.
  uint32_t end = assign.annotation->range.end;
  const uint32_t limit = assign.value != nullptr ? assign.value->range.start : assign.range.end;
  auto it = std::lower_bound(state.tokens.begin(), state.tokens.end(), end,
                             [](const python::Token& token, uint32_t offset) { return token.range.start < offset; });
  for (; it != state.tokens.end() && it->range.start < limit; ++it) {
    // Inside parentheses a comment or line break may stand between the annotation and its ")".
    // They are stepped over without moving the end, so the end only ever lands on a closing
    // parenthesis.
    if (it->kind == python::TokenKind::Comment || it->kind == python::TokenKind::NonLogicalNewline) continue;
    if (it->kind == python::TokenKind::Op && it->op == python::Op::RPar) {
      end = it->range.end;
      continue;
    }
    break;
  }
  return end;
}

}  // namespace

namespace {

// `dataclass`, `dataclasses.dataclass` or a call of either, as the names are
// bound where the class is read.
bool applies_dataclass(const DetectorState& state, const Expr& decorator) {
  const model::KnownSymbols& known = state.known_symbols;
  const model::NameSet& bound = state.module_bound_names;
  if (decorator_name(decorator, known.import_renames) != "dataclass") return false;
  const Expr* expr = &decorator;
  if (const auto* call = python::dyn_cast<Call>(expr)) expr = call->func;
  if (const auto* name = python::dyn_cast<Name>(expr)) {
    // A name the module binds itself counts only if it is a known dataclass name, so a local `def
    // dataclass` is not mistaken for the real decorator. A name the module never binds is accepted
    // by its spelling.
    return !bound.contains(name->id) || known.dataclass_names.contains(name->id);
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(expr)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    // The owner must be a plain name, so `a.b.dataclass` does not count.
    return owner != nullptr && (!bound.contains(owner->id) || known.dataclasses_modules.contains(owner->id));
  }
  return false;
}

// A decorator variable bound before `offset` to a dataclass application.
bool names_dataclass_variable(const DetectorState& state, const Expr& decorator, uint32_t offset) {
  const auto* name = python::dyn_cast<Name>(&decorator);
  if (name == nullptr) return false;
  // The offset test keeps a class from using a variable assigned further down. The stored value is
  // tested directly and not looked up as another variable, so the search goes one step deep and
  // cannot run in circles.
  auto found = state.dataclass_forms.variables.find(name->id);
  return found != state.dataclass_forms.variables.end() && found->second.offset < offset &&
         applies_dataclass(state, *found->second.value);
}

bool applies_dataclass_at(const DetectorState& state, const Expr& decorator, uint32_t offset) {
  return applies_dataclass(state, decorator) || names_dataclass_variable(state, decorator, offset);
}

// `C = dataclass(C)` (or a decorator variable, or `dataclass(...)(C)`) after
// the class statement at the module's top level.
bool applied_by_call(const DetectorState& state, const python::ClassDef& class_def) {
  // The applications are collected from top-level statements only, so a nested class that shares
  // its name with a top-level one must not match them.
  if (!state.at_module_level()) return false;
  auto found = state.dataclass_forms.applications.find(class_def.name.text);
  if (found == state.dataclass_forms.applications.end()) return false;
  return std::ranges::any_of(found->second, [&](const DataclassForm& form) {
    // The decorator is judged at the offset of the call, not of the class: in `C = dc(C)` the
    // variable `dc` may be bound after the class, as long as it is bound before the call.
    return form.offset > class_def.range.start && applies_dataclass_at(state, *form.value, form.offset);
  });
}

}  // namespace

// The dataclass tests come first, so a decorated class that also derives from a field base is
// treated as a dataclass.
ClassKind class_kind_of(const DetectorState& state, const python::ClassDef& class_def) {
  const model::KnownSymbols& known = state.known_symbols;
  for (const Expr* decorator : class_def.decorator_list) {
    if (applies_dataclass_at(state, *decorator, class_def.range.start)) return ClassKind::Dataclass;
  }
  if (applied_by_call(state, class_def)) return ClassKind::Dataclass;
  if (any_base_names_field_base(class_def.bases, known, state.defined_class_names.get(), state.field_classes,
                                state.field_base_classes)) {
    return ClassKind::FieldBase;
  }
  return ClassKind::Other;
}

bool dataclass_kw_only(const DetectorState& state, const python::ClassDef& class_def) {
  for (const Expr* decorator : class_def.decorator_list) {
    const Call* call = dataclass_decorator_call(*decorator, state.known_symbols.import_renames);
    if (call == nullptr) continue;
    for (const python::Keyword* keyword : call->keywords) {
      // Only a value known to be true counts; `kw_only=flag` leaves the fields positional.
      if (keyword->arg && keyword->arg->text == "kw_only" &&
          model::is_always_true(model::static_truthiness(*keyword->value))) {
        return true;
      }
    }
  }
  return false;
}

// Works in three stages: it leaves out what is not a field, updates the class frame's list of
// positional fields, and then looks for a default to report. The frame is updated before the early
// returns for a missing or exempt default, because such a field still takes its place in the
// constructor.
void detect_field(DetectorState& state, const python::AnnAssign& assign) {
  const auto* target = python::dyn_cast<Name>(assign.target);
  const ClassKind kind = state.class_kind;
  if (target == nullptr || kind == ClassKind::Other) return;
  const std::string name(target->id);
  const model::KnownSymbols& known = state.known_symbols;
  const Expr* value = assign.value;
  const auto* call = python::dyn_cast<Call>(value);

  // Underscore names are left out for field bases only; in a dataclass `_x: int = 0` is an
  // ordinary field.
  if (kind == ClassKind::FieldBase && name.starts_with("_")) return;
  if (is_class_var(*assign.annotation, known)) return;
  if (call != nullptr) {
    if (const auto* callee = python::dyn_cast<Name>(call->func);
        callee != nullptr && known.private_attr_names.contains(callee->id)) {
      return;
    }
    if (const auto* callee = python::dyn_cast<Attribute>(call->func);
        callee != nullptr && callee->attr.text == "PrivateAttr") {
      const auto* owner = python::dyn_cast<Name>(callee->value);
      if (owner != nullptr && known.pydantic_modules.contains(owner->id)) return;
    }
  }
  const bool sentinel = is_kw_only_sentinel(*assign.annotation, known);
  bool fixable = true;
  std::optional<bool> keyword_only;
  if (call != nullptr && is_dataclasses_field(*call->func, known, state.module_bound_names)) {
    // With `init=False` the field has no constructor parameter, so no caller could supply the
    // value once the default is gone; `**options` might hide the same setting. The default can
    // still be reported, but it gets no fix and the field stays out of `init_fields`.
    for (const python::Keyword* keyword : call->keywords) {
      if (!keyword->arg || (keyword->arg->text == "init" && is_always_false_value(*keyword->value))) {
        fixable = false;
        break;
      }
    }
    for (const python::Keyword* keyword : call->keywords) {
      // A `kw_only` whose value cannot be told leaves the question to the class frame. A known one
      // wins over the frame, so `field(kw_only=False)` is positional even after a `KW_ONLY`
      // marker.
      if (!keyword->arg || keyword->arg->text != "kw_only") continue;
      model::Truthiness truth = model::static_truthiness(*keyword->value);
      if (truth == model::Truthiness::Unknown) continue;
      keyword_only = model::is_always_true(truth);
      break;
    }
  }
  ClassScope* const class_scope = state.innermost_class();
  ClassFrame* frame = class_scope != nullptr && class_scope->class_frame ? &*class_scope->class_frame : nullptr;
  // The frame's flag starts from the decorator and is switched on by the marker. In `a: int`, `_:
  // KW_ONLY`, `b: int = 0`, the field `a` enters `init_fields`, the marker sets the flag, and `b`
  // is then keyword-only and stays out.
  if (!keyword_only) keyword_only = frame != nullptr && frame->kw_only;
  if (frame != nullptr) {
    if (sentinel) {
      frame->kw_only = true;
    } else if (!*keyword_only && fixable && state.conditional_depth == 0) {
      frame->init_fields.push_back(bound_name(state, name));
    }
    // A field defined again replaces the default a base gave it: a removed
    // default of the base is no longer what the constructor lacks, whether
    // this definition keeps its own default, removes it or has none.
    if (!sentinel && state.conditional_depth == 0) {
      const std::string field = bound_name(state, name);
      std::erase_if(frame->removed_defaults,
                    [&](const model::RemovedDefault& removed) { return removed.name == field; });
    }
  }
  if (value == nullptr) return;
  // To `dataclasses`, `= MISSING` means that the field has no default, so there is nothing to
  // report.
  if (kind == ClassKind::Dataclass && is_dataclasses_missing(*value, known)) return;
  // Under private enforcement a field is exempt if the module's names are re-exported by a star,
  // if its own name is re-exported, or if neither the module nor the name is private. A field
  // `count` in a public module is therefore left alone.
  const bool not_enforced =
      state.enforcement == settings::Enforcement::Private &&
      (state.reexports.star || state.reexports.names.contains(name) || (!state.private_scope && !is_private(name)));
  const uint32_t annotation_stop = annotation_end(state, assign);
  std::optional<FieldDefault> found =
      field_default(*value, annotation_stop, state.source, known, state.module_bound_names);
  if (!found) return;
  // Tested only now, so that the flag below is set by a value that really is a default.
  if (not_enforced) {
    // The default stays, so every later positional field of the class and of
    // its subclasses must keep its own.
    if (!*keyword_only && kind == ClassKind::Dataclass) state.kept_default_seen = true;
    return;
  }
  TextRange range{found->removal_start, found->removal_end};
  // A removal that begins where the annotation ends takes the `=` along with the value, and its
  // range is worked out from the tokens. Any other removal keeps the range `field_default` gave.
  if (found->removal_start == annotation_stop) range = parameter_default_range(state.tokens, annotation_stop, *value);

  bool fix_allowed = true;
  // The conditions from here on withhold only the fix, not the diagnostic. A later `x = 5` in the
  // class body would still act as the default, and a later `del x` would fail with a NameError
  // once the first value is gone.
  if (class_scope != nullptr && (assigned_after(name, assign.range.start, class_scope->members.assignment_offsets) ||
                                 class_scope->members.deleted_names.contains(name))) {
    fix_allowed = false;
  } else if (state.conditional_depth != 0 || !fixable) {
    // Under a condition the field may not exist at all, so neither its place in the constructor
    // nor its default is certain.
    fix_allowed = false;
  } else if (class_scope != nullptr && !class_scope->fields_fixable) {
    fix_allowed = false;
  } else if (const auto* callee = call != nullptr ? python::dyn_cast<Name>(call->func) : nullptr;
             callee != nullptr && known.former_field_helpers.contains(callee->id)) {
    fix_allowed = false;
  } else if (kind == ClassKind::FieldBase && has_field_alias(*value, known, state.module_bound_names)) {
    fix_allowed = false;
  } else if (!*keyword_only && state.kept_default_seen) {
    // Python rejects a positional field without a default after one that has a default. Once an
    // earlier default stays, this one has to stay too; keyword-only fields are free of that rule.
    fix_allowed = false;
  } else if (kind == ClassKind::Dataclass && is_init_var(*assign.annotation, known)) {
    // dataclasses.replace() passes an init-only field only when it is given.
    fix_allowed = false;
  }
  std::optional<TextRange> fix;
  if (fix_allowed) fix = fix_range_unless_stub_ellipsis(state.path, *value, range);

  std::string message = fmt::format(
      "{} `{}` has a {}", kind == ClassKind::Dataclass ? "dataclass field" : "class field", name, found->wording);
  // `attached` tells whether the fix went out with the report. If it did not, the default stays in
  // the source, and that matters to the fields that follow.
  const bool attached = report_default(state, value->range.start, std::move(message), fix);

  bool record = false;
  if (*keyword_only) {
    record = attached && state.fixing && fixable;
  } else if (!attached) {
    // Example: if `a: int = 0` keeps its default, the flag makes the next field `b: int = 0`
    // report without a fix, since `a: int = 0` followed by `b: int` would raise a TypeError when
    // the class is created. A keyword-only field skips this branch because its order does not
    // matter.
    state.kept_default_seen = true;
  } else {
    record = state.fixing && fixable;
  }
  // Outside a fix run nothing is recorded. The record keeps the default's text and range, which
  // `close_class_frame` passes on in the fix target.
  if (record && frame != nullptr) {
    frame->removed_defaults.push_back(model::RemovedDefault{bound_name(state, name), found->literal_text, range});
  }
}

ClassFrame open_class_frame(DetectorState& state, const python::ClassDef& class_def, std::string_view name,
                            std::string qualname, std::string_view dotted_name) {
  (void)dotted_name;
  const ClassKind kind = state.class_kind;
  ClassFrame frame;
  frame.name = std::string(name);
  frame.qualname = std::move(qualname);
  frame.kind = kind;
  // An empty list means that no base can add fields unseen, so the frame starts empty and counts
  // as complete.
  std::vector<const Expr*> kept = unknown_bases(state, class_def.bases, kind == ClassKind::FieldBase);
  if (!kept.empty()) {
    bool inherited = false;
    // Fields are inherited only through a single such base. With two or more, their combined order
    // is not worked out and the frame is marked incomplete.
    if (kept.size() == 1) {
      std::optional<std::string> key;
      if (const auto* base = python::dyn_cast<Name>(kept[0])) {
        // A plain base is looked up under the current scope path, the form class records are keyed
        // by. A dotted base is followed only when its owner is a known instance alias, and
        // otherwise has no key.
        key = support::qualified_name(state.scope_path(), base->id);
      } else if (const auto* attribute = python::dyn_cast<Attribute>(kept[0])) {
        const auto* owner = python::dyn_cast<Name>(attribute->value);
        if (owner != nullptr && state.instance_aliases.contains(owner->id)) {
          key = fmt::format("{}.{}", owner->id, attribute->attr.text);
        }
      }
      if (key) {
        auto it = state.class_aliases.find(*key);
        if (it != state.class_aliases.end() && it->second && it->second->complete) {
          // A dataclass constructor takes the base's fields first, so the copy must be in place
          // before the class's own fields are appended: a base with `a, b` and a class with `c`
          // give `a, b, c`. A default the base kept binds the subclass as well, hence the copied
          // flag.
          frame.init_fields = it->second->init_fields;
          frame.removed_defaults = it->second->removed_defaults;
          state.kept_default_seen = it->second->kept_default;
          inherited = true;
        }
      }
    }
    if (!inherited) {
      // Positions cannot be matched to names when the base's fields are unknown; this flag later
      // makes the fix target non-rewritable.
      frame.fields_incomplete = true;
      state.kept_default_seen = any_call_argument_matches(state, class_def.bases, class_def.keywords);
    }
  }
  frame.generates_init =
      generates_init(class_def, state.known_symbols.import_renames, state.own_instance_classes.get());
  frame.kw_only = dataclass_kw_only(state, class_def);
  return frame;
}

void close_class_frame(DetectorState& state, ClassFrame frame, const std::string& dotted_name) {
  // A repeated field keeps its first position, as in a dataclass: `a, b, a` becomes `a, b`.
  frame.init_fields = dedup_names(frame.init_fields);
  // Of several removed defaults for one name the last must win, but the helper keeps the first,
  // hence the two reversals. `a=1, b=2, a=3` turns into `a=3, b=2, a=1`, is cut to `a=3, b=2`, and
  // ends as `b=2, a=3`.
  std::reverse(frame.removed_defaults.begin(), frame.removed_defaults.end());
  frame.removed_defaults = dedup_removed_defaults(frame.removed_defaults);
  std::reverse(frame.removed_defaults.begin(), frame.removed_defaults.end());
  if (frame.kind == ClassKind::Other) return;
  // Recorded even when the class has a constructor of its own, because a subclass may still
  // inherit these fields; so this stands before the `generates_init` return.
  record_class_alias(
      state, dotted_name,
      ClassFieldsRecord{frame.init_fields, frame.removed_defaults, !frame.fields_incomplete, state.kept_default_seen});
  if (!frame.generates_init) return;
  // The class is listed even if no default was removed; only the fix target below needs one.
  state.generated_init_classes.push_back(model::GeneratedInitClass{state.path, frame.qualname});
  if (frame.removed_defaults.empty()) return;
  model::FixTarget target;
  target.qualname = frame.qualname;
  target.file = state.path;
  target.positional_names = frame.init_fields;
  target.removed_defaults = frame.removed_defaults;
  target.kind = model::DataclassConstructorTarget{};
  target.positional_only_count = 0;
  // A target with incomplete fields is still passed on, marked so that its calls are not rewritten
  // by position.
  target.rewritable = !frame.fields_incomplete;
  state.fix_targets.push_back(std::move(target));
}

// Answers yes unless something seen in the class statement speaks against it: an `__init__` in the
// body, a metaclass, a base that makes its own instances, or a decorator call that turns the
// constructor off.
bool generates_init(const python::ClassDef& class_def, const model::NameMap<std::optional<std::string>>& import_renames,
                    const model::NameSet& own_instance_classes) {
  model::NameSets names;
  for (const python::Stmt* stmt : class_def.body) names.visit_stmt(*stmt);
  model::NameSets finished = std::move(names).finish();
  // The test is on bound names, so `__init__ = other` counts just like a `def`.
  if (finished.bound.contains("__init__")) return false;
  // A metaclass can change how calls of the class build instances, so the generated constructor
  // cannot be relied on.
  for (const python::Keyword* keyword : class_def.keywords) {
    if (keyword->arg && keyword->arg->text == "metaclass") return false;
  }
  if (has_own_instance_base(class_def.bases, own_instance_classes)) return false;
  for (const Expr* decorator : class_def.decorator_list) {
    const Call* call = dataclass_decorator_call(*decorator, import_renames);
    if (call != nullptr && disables_generated_init(*call)) return false;
  }
  return true;
}

bool has_unknown_decorator(const DetectorState& state, const python::ClassDef& class_def) {
  // A class without decorators gives false. Decorator variables are judged at the start of the
  // class, so one assigned further down counts as unknown.
  return std::ranges::any_of(class_def.decorator_list, [&](const Expr* decorator) {
    return !applies_dataclass_at(state, *decorator, class_def.range.start);
  });
}

// Runs before the names are resolved, so it only gathers candidates; whether a stored expression
// really is a dataclass decorator is decided by `applies_dataclass` when a class is read.
DataclassForms collect_dataclass_forms(List<python::Stmt> body) {
  DataclassForms forms;
  for (const python::Stmt* stmt : body) {
    const auto* assign = python::dyn_cast<python::Assign>(stmt);
    if (assign == nullptr || assign->targets.size() != 1) continue;
    const auto* target = python::dyn_cast<Name>(assign->targets[0]);
    if (target == nullptr) continue;
    const Expr* value = assign->value;
    const DataclassForm form{value, stmt->range.start};
    if (const auto* call = python::dyn_cast<Call>(value);
        call != nullptr && call->args.size() == 1 && call->keywords.empty()) {
      const auto* argument = python::dyn_cast<Name>(call->args[0]);
      // The name must be both argument and target. `C = dataclass(C)` stores `dataclass` under
      // `C`, and `C = dataclass(frozen=True)(C)` stores the inner call `dataclass(frozen=True)`.
      if (argument != nullptr && argument->id == target->id) {
        forms.applications[std::string(target->id)].push_back(DataclassForm{call->func, stmt->range.start});
        continue;
      }
    }
    if (python::isa<Call>(value) || python::isa<Name>(value) || python::isa<Attribute>(value)) {
      forms.variables.insert_or_assign(std::string(target->id), form);
    } else {
      // After `dc = dataclass`, a later `dc = None` or similar removes the entry, so the map
      // reflects the last such assignment.
      forms.variables.erase(std::string(target->id));
    }
  }
  return forms;
}

bool class_fields_fixable(const DetectorState& state, const python::ClassDef& class_def) {
  const model::KnownSymbols& known = state.known_symbols;
  // The class statement binds the class before the call rebinds the name:
  // calls of it cannot all be tied to the generated constructor.
  if (applied_by_call(state, class_def)) return false;
  if (!generates_init(class_def, known.import_renames, state.own_instance_classes.get())) return false;
  for (const Expr* decorator : class_def.decorator_list) {
    // Another decorator may wrap or replace the class, so that its calls no longer reach the
    // generated constructor. One foreign decorator is enough to hold back the fixes of the whole
    // class.
    if (decorator_name(*decorator, known.import_renames) != "dataclass") return false;
  }
  if (any_root_in_known_set(class_def.bases, known.shadowed_module_aliases)) return false;
  return !any_base_refers_to_import(state, class_def.bases);
}

bool has_own_instance_base(List<Expr> bases, const model::NameSet& names) {
  if (names.empty()) return false;
  for (const Expr* base : bases) {
    // Type arguments are dropped first, so `m.Base[int]` is looked up as `m.Base`.
    const Expr* current = base;
    while (const auto* subscript = python::dyn_cast<python::Subscript>(current)) current = subscript->value;
    std::optional<std::string> dotted = python::dotted_name(*current);
    if (dotted && names.contains(*dotted)) return true;
  }
  return false;
}

// The order of the tests matters: what the module defines or rebinds is ruled out before a name is
// trusted by its spelling. A base that fails here may bring in fields or behaviour the caller
// cannot see.
bool is_known_base(const Expr& base, const model::KnownSymbols& known, const model::NameSet& defined_class_names,
                   const model::NameSet& module_bound) {
  const Expr* expr = &base;
  if (const auto* subscript = python::dyn_cast<python::Subscript>(expr)) expr = subscript->value;
  if (const auto* name = python::dyn_cast<Name>(expr)) {
    const std::string_view id = name->id;
    if (defined_class_names.contains(id)) return false;
    // Stands before the `plain_base_names` test, so a rebound `object` is refused even if that set
    // holds it.
    if (id == "object" && module_bound.contains(id)) return false;
    if (known.plain_base_names.contains(id)) return true;
    if (module_bound.contains(id)) return false;
    // Reached only for names the module does not bind; there the spelling alone decides.
    return id == "ABC" || id == "object" || id == "Generic" || id == "Protocol";
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(expr)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    if (owner == nullptr) return false;
    const std::string_view attr = attribute->attr.text;
    const std::string_view module = owner->id;
    if (attr == "ABC") return known.abc_modules.contains(module);
    if (attr == "object") return module == "builtins" || known.builtins_modules.contains(module);
    if (attr == "Generic" || attr == "Protocol") {
      return module == "typing" || module == "typing_extensions" || known.typing_modules.contains(module);
    }
  }
  return false;
}

namespace {

// The metaclasses of the standard library that a checked class may derive from.
bool is_library_metaclass(std::string_view module, std::string_view name) {
  // The `enum` metaclass is available under two names, so both are listed.
  static constexpr std::pair<std::string_view, std::string_view> kMetaclasses[] = {
      {"abc", "ABCMeta"}, {"enum", "EnumMeta"}, {"enum", "EnumType"}, {"builtins", "type"}};
  return std::ranges::find(kMetaclasses, std::pair{module, name}) != std::end(kMetaclasses);
}

}  // namespace

bool is_metaclass_class(List<Expr> bases, const model::NameSet& metaclass_classes, const model::KnownSymbols& known) {
  for (const Expr* base : bases) {
    if (const auto* name = python::dyn_cast<Name>(base)) {
      // Indirect metaclasses are found through `metaclass_classes`: once `class M(type)` is in
      // that set, `class N(M)` matches by name.
      if (name->id == "type" || known.type_names.contains(name->id) || metaclass_classes.contains(name->id))
        return true;
      // Compares the imported name, not the local one, so `M` from `from abc import ABCMeta as M`
      // matches as `abc` and `ABCMeta`.
      if (auto from = known.from_imports.find(name->id);
          from != known.from_imports.end() && is_library_metaclass(from->second.module, from->second.name))
        return true;
    } else if (const auto* attribute = python::dyn_cast<Attribute>(base)) {
      const auto* owner = python::dyn_cast<Name>(attribute->value);
      if (owner == nullptr) continue;
      if (attribute->attr.text == "type" && known.builtins_modules.contains(owner->id)) return true;
      if (auto module = known.module_imports.find(owner->id);
          module != known.module_imports.end() && is_library_metaclass(module->second, attribute->attr.text))
        return true;
    }
  }
  return false;
}

// Subscripts are taken off first, so `ClassVar[int]` is tested as `ClassVar`. A string annotation
// such as `"ClassVar[int]"` is parsed and goes through the same steps again.
bool is_class_var(const Expr& annotation, const model::KnownSymbols& known) {
  const Expr* expr = &annotation;
  while (const auto* subscript = python::dyn_cast<python::Subscript>(expr)) expr = subscript->value;
  if (const auto* name = python::dyn_cast<Name>(expr)) return known.classvar_names.contains(name->id);
  if (const auto* attribute = python::dyn_cast<Attribute>(expr)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    return attribute->attr.text == "ClassVar" && owner != nullptr && known.typing_modules.contains(owner->id);
  }
  if (const python::Constant* text = string_constant(*expr)) {
    return test_string_annotation(*text, [&](const Expr& parsed) { return is_class_var(parsed, known); });
  }
  return false;
}

bool is_init_var(const Expr& annotation, const model::KnownSymbols& known) {
  const Expr* expr = &annotation;
  while (const auto* subscript = python::dyn_cast<python::Subscript>(expr)) expr = subscript->value;
  if (const auto* name = python::dyn_cast<Name>(expr)) {
    // Looked up by origin, so `from dataclasses import InitVar as IV` makes `IV[int]` match, while
    // an `InitVar` from another module does not.
    auto source = known.from_imports.find(name->id);
    return source != known.from_imports.end() && source->second.module == "dataclasses" &&
           source->second.name == "InitVar";
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(expr)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    return attribute->attr.text == "InitVar" && owner != nullptr && known.dataclasses_modules.contains(owner->id);
  }
  if (const python::Constant* text = string_constant(*expr)) {
    return test_string_annotation(*text, [&](const Expr& parsed) { return is_init_var(parsed, known); });
  }
  return false;
}

// No subscript is taken off here, because `KW_ONLY` is used bare; `KW_ONLY[int]` is not the
// marker.
bool is_kw_only_sentinel(const Expr& annotation, const model::KnownSymbols& known) {
  if (const auto* name = python::dyn_cast<Name>(&annotation)) return known.kw_only_names.contains(name->id);
  if (const auto* attribute = python::dyn_cast<Attribute>(&annotation)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    return attribute->attr.text == "KW_ONLY" && owner != nullptr && known.dataclasses_modules.contains(owner->id);
  }
  if (const python::Constant* text = string_constant(annotation)) {
    return test_string_annotation(*text, [&](const Expr& parsed) { return is_kw_only_sentinel(parsed, known); });
  }
  return false;
}

// Strings are not parsed here as they are for annotations: this is a value, and `"MISSING"` is an
// ordinary string default.
bool is_dataclasses_missing(const Expr& expr, const model::KnownSymbols& known) {
  if (const auto* name = python::dyn_cast<Name>(&expr)) return known.missing_names.contains(name->id);
  if (const auto* attribute = python::dyn_cast<Attribute>(&expr)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    return attribute->attr.text == "MISSING" && owner != nullptr && known.dataclasses_modules.contains(owner->id);
  }
  return false;
}

bool assigned_after(std::string_view name, uint32_t start, const OffsetMap& offsets) {
  auto it = offsets.find(name);
  if (it == offsets.end()) return false;
  // Strictly greater, so the field's own statement at `start` does not count. Every offset is
  // tried, so the list needs no order.
  return std::any_of(it->second.begin(), it->second.end(), [&](uint32_t offset) { return offset > start; });
}

std::vector<std::string> dedup_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  model::NameSet seen;
  for (const std::string& name : names) {
    if (seen.insert(name).second) out.push_back(name);
  }
  return out;
}

std::vector<model::RemovedDefault> dedup_removed_defaults(const std::vector<model::RemovedDefault>& defaults) {
  std::vector<model::RemovedDefault> out;
  model::NameSet seen;
  for (const model::RemovedDefault& removed : defaults) {
    // Keeps the first record of each name in the given order; a caller that wants the last one
    // must reverse the list before and after, as `close_class_frame` does.
    if (seen.insert(removed.name).second) out.push_back(removed);
  }
  return out;
}

}  // namespace brevant::detect
