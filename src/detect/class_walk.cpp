// The class statement walk: hook methods inherited from the bases, the
// per-class facts, the class frame and scope around the walk of the body,
// and the file-wide class sets updated when the class statement ends.
#include "detect/class_walk.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "detect/class_fields.h"
#include "detect/class_members.h"
#include "detect/function_defaults.h"
#include "detect/statement_walk.h"
#include "model/exception_classes.h"
#include "model/hook_table.h"
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "python/walker.h"
#include "settings/config.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::Expr;

// Names that assignment expressions bind in the decorators, type parameters
// and class arguments: they bind in the enclosing scope.
model::NameSet header_walrus_names(const python::ClassDef& class_def) {
  model::NameSets names;
  for (const Expr* decorator : class_def.decorator_list) names.visit_expr(*decorator);
  for (const python::TypeParam* param : class_def.type_params) {
    python::for_each_type_param_expr(*param, [&](const Expr& expr) { names.visit_expr(expr); });
  }
  for (const Expr* base : class_def.bases) names.visit_expr(*base);
  for (const python::Keyword* keyword : class_def.keywords) names.visit_expr(*keyword->value);
  return std::move(names.bound);
}

// The hook methods one base brings: the built-in table's, the HookMap's and those of an
// earlier class of the file. A module-level alias of a dotted name (`Base = pkg.Base`)
// stands for that name.
void add_base_hooks(const DetectorState& state, const Expr* base, model::MethodHooks& hooks, bool through_alias) {
  const model::KnownSymbols& known = state.known_symbols;
  if (const auto* name = python::dyn_cast<python::Name>(base)) {
    bool known_name = false;
    if (auto it = known.hook_classes.find(name->id); it != known.hook_classes.end()) {
      known_name = true;
      for (std::string_view method : it->second) {
        hooks.insert_or_assign(std::string(method), model::HookMethod{{}, true, {}});
      }
    }
    if (auto it = known.from_imports.find(name->id); it != known.from_imports.end()) {
      known_name = true;
      model::merge_hook_methods(hooks, model::known_hook_methods(state.hook_map, it->second.module, it->second.name));
    }
    if (auto it = state.class_hook_maps.get().find(name->id); it != state.class_hook_maps.get().end()) {
      known_name = true;
      model::merge_hook_methods(hooks, *it->second);
    }
    if (known_name || through_alias || state.hook_map.empty()) return;
    if (auto alias = state.dotted_aliases.find(name->id); alias != state.dotted_aliases.end()) {
      add_base_hooks(state, alias->second, hooks, true);
      return;
    }
    // A name that a star import may bind: the last star-imported module that knows it.
    if (known.imported.contains(name->id) || state.module_bound_names.contains(name->id)) return;
    for (auto module = state.star_import_modules.rbegin(); module != state.star_import_modules.rend(); ++module) {
      model::MethodHooks found = model::known_hook_methods(state.hook_map, *module, name->id);
      if (!found.empty()) {
        model::merge_hook_methods(hooks, found);
        return;
      }
    }
    return;
  }
  if (!python::isa<python::Attribute>(base)) return;
  std::optional<std::string> dotted = python::dotted_name(*base);
  if (!dotted) return;
  const size_t first_dot = dotted->find('.');
  const size_t last_dot = dotted->rfind('.');
  const std::string root = dotted->substr(0, first_dot);
  std::string module;
  if (auto it = known.module_imports.find(root); it != known.module_imports.end()) {
    module = it->second;
  } else if (auto hook = known.hook_modules.find(root); hook != known.hook_modules.end()) {
    module = hook->second;
  } else if (auto from = known.from_imports.find(root); from != known.from_imports.end()) {
    // `from pkg import sub` then `sub.Base`: the name may be a module of the package.
    module = fmt::format("{}.{}", from->second.module, from->second.name);
  } else {
    return;
  }
  module += dotted->substr(first_dot, last_dot - first_dot);
  model::merge_hook_methods(hooks, model::known_hook_methods(state.hook_map, module, dotted->substr(last_dot + 1)));
}

// The hook methods the class inherits from its bases.
model::MethodHooks inherited_hooks(const DetectorState& state, const python::ClassDef& class_def) {
  model::MethodHooks hooks;
  for (const Expr* base : class_def.bases) add_base_hooks(state, base, hooks, false);
  // Library code calls a mixin's methods through the order of a class that combines it
  // with a library class, in this file or another.
  if (state.at_module_level() && !state.hook_map.empty()) {
    auto mixin = state.hook_map.find(model::SymbolRef{std::string(model::kCheckedClassPrefix) + state.path.native(),
                                                      std::string(class_def.name.text)});
    if (mixin != state.hook_map.end()) model::merge_hook_methods(hooks, mixin->second);
  }
  return hooks;
}

// A field base class's package builds its instances from dicts (validation, nested models)
// with no call in the checked files: the removed field defaults change what it accepts.
void warn_built_from_data(DetectorState& state, const python::ClassDef& class_def) {
  std::string package;
  for (const std::string& configured : state.field_base_classes.names) {
    const std::string last = settings::last_name_component(configured);
    const bool named = std::any_of(class_def.bases.begin(), class_def.bases.end(), [&](const Expr* base) {
      const Expr* named_base = base;
      while (const auto* subscript = python::dyn_cast<python::Subscript>(named_base)) named_base = subscript->value;
      std::optional<std::string> dotted = python::dotted_name(*named_base);
      return dotted && settings::last_name_component(*dotted) == last &&
             names_configured_base(*base, state.known_symbols, state.field_base_classes);
    });
    if (named && configured != last) {
      package = configured.substr(0, configured.find('.'));
      break;
    }
  }
  const std::string who =
      package.empty() ? std::string("the package of its field base class") : fmt::format("`{}`", package);
  auto [line, column] = support::line_column(state.line_starts(), state.source, class_def.name.range.start);
  state.skipped_calls.push_back(model::SkippedCall{
      .path = state.path,
      .callee = std::string(class_def.name.text),
      .reason = fmt::format("{} builds its instances from data that no call shows, so the removed field defaults "
                            "cannot be supplied there",
                            who),
      .line = line,
      .column = column,
      .at_definition = true,
      .defaults_removed = true});
}

bool body_defines(const python::ClassDef& class_def, std::string_view name) {
  for (const python::Stmt* stmt : class_def.body) {
    if (const auto* def = python::dyn_cast<python::FunctionDef>(stmt); def != nullptr && def->name.text == name) {
      return true;
    }
  }
  return false;
}

// Whether every `def __init__` of the class body lets `args` carry all its parameters.
bool init_carries_every_parameter(const DetectorState& state, const python::ClassDef& class_def) {
  for (const python::Stmt* stmt : class_def.body) {
    const auto* def = python::dyn_cast<python::FunctionDef>(stmt);
    if (def != nullptr && def->name.text == "__init__" &&
        !init_args_carry_parameters(class_def, *def, state.known_symbols)) {
      return false;
    }
  }
  return true;
}

bool has_metaclass_keyword(const python::ClassDef& class_def) {
  for (const python::Keyword* keyword : class_def.keywords) {
    if (keyword->arg && keyword->arg->text == "metaclass") return true;
  }
  return false;
}

// The start of the line holding `offset`. A class counts as standing on the
// line of its keyword and name, whatever line its first decorator is on.
uint32_t line_start_before(std::string_view source, uint32_t offset) {
  size_t pos = source.find_last_of("\r\n", offset == 0 ? std::string_view::npos : offset - 1);
  if (offset == 0 || pos == std::string_view::npos) return 0;
  return static_cast<uint32_t>(pos + 1);
}

// Calls of an alias `a = Other.method` in this class reach the defaults that
// were removed from `Other.method`: copies of its targets under the alias.
// `frame` is the class's own, not yet open; the enclosing class's is still the innermost.
void record_member_alias_targets(DetectorState& state, const ClassFrame& frame, const MemberMap& members,
                                 uint8_t outer_body_kind) {
  const ClassScope* outer = state.innermost_class();
  const ClassFrame* enclosing = outer != nullptr && outer->class_frame ? &*outer->class_frame : nullptr;
  std::vector<model::FixTarget> copies;
  for (const auto& [referenced, refs] : members) {
    for (const MemberRef& ref : refs) {
      if (!ref.qualifier || ref.wrapper == MemberWrapper::Property) continue;
      std::string owner;
      if (outer_body_kind != kNotInClassBody) {
        owner = enclosing != nullptr ? fmt::format("{}.{}", enclosing->qualname, *ref.qualifier) : *ref.qualifier;
      } else {
        owner = support::locals_qualified_name(state.scope_path(), *ref.qualifier);
      }
      for (const model::FixTarget& target : state.fix_targets) {
        const auto* method = std::get_if<model::MethodTarget>(&target.kind);
        if (target.qualname != referenced || method == nullptr || method->class_qualname != owner) continue;
        model::FixTarget copy = target;
        copy.qualname = ref.name;
        auto& kind = std::get<model::MethodTarget>(copy.kind);
        kind.class_qualname = frame.qualname;
        if (ref.wrapper == MemberWrapper::StaticMethod) kind.method_kind = model::MethodKind::StaticMethod;
        if (ref.wrapper == MemberWrapper::ClassMethod) kind.method_kind = model::MethodKind::ClassMethod;
        copies.push_back(std::move(copy));
        break;
      }
    }
  }
  for (model::FixTarget& copy : copies) state.fix_targets.push_back(std::move(copy));
}

void walk_class_header_and_body(DetectorState& state, const python::ClassDef& class_def) {
  for (const Expr* decorator : class_def.decorator_list) detect_expr(state, *decorator);
  for (const python::TypeParam* param : class_def.type_params) {
    python::for_each_type_param_expr(*param, [&](const Expr& expr) { detect_expr(state, expr); });
  }
  for (const Expr* base : class_def.bases) detect_expr(state, *base);
  for (const python::Keyword* keyword : class_def.keywords) detect_expr(state, *keyword->value);
  detect_body(state, class_def.body);
}

}  // namespace

std::vector<std::string> class_name_forms(std::string_view name, std::span<const std::string> scope_path) {
  std::vector<std::string> forms{std::string(name)};
  for (size_t i = 0; i < scope_path.size(); ++i) forms.push_back(support::qualified_name(scope_path.subspan(i), name));
  return forms;
}

void walk_class(DetectorState& state, const python::ClassDef& class_def) {
  const std::string name(class_def.name.text);
  const bool at_depth_zero = state.conditional_depth == 0;

  if (state.has_walrus) rebind_scope_names(state, header_walrus_names(class_def), true);
  forget_global_rebinds(state, class_def.body);

  // Step 3: what the class statement restores when it ends.
  SavedScopeState saved(state);

  model::MethodHooks hooks = inherited_hooks(state, class_def);

  model::NameSet redefined;
  {
    model::NameSet seen;
    model::find_redefined_functions(class_def.body, seen, redefined);
  }
  model::NameSet saved_redefined = std::exchange(state.redefined_functions, std::move(redefined));
  std::optional<uint32_t> saved_def_line =
      std::exchange(state.current_def_line, line_start_before(state.source, class_def.name.range.start));

  const ClassKind kind = class_kind_of(state, class_def);
  bool is_private_class;
  if (state.reexports.star || state.reexports.names.contains(name)) {
    is_private_class = false;
  } else {
    is_private_class = saved.private_scope || is_private_name(name);
  }
  state.private_scope = is_private_class;
  state.kept_default_seen = false;
  state.class_kind = kind;
  state.class_body_kind = is_metaclass_class(class_def.bases, state.metaclass_classes.get(), state.known_symbols)
                              ? kMetaclassBody
                              : kClassBody;

  const bool own_instance_base = any_base_refers_to_import(state, class_def.bases);
  ClassScope class_scope;
  // Only the field detector reads it, and only in a dataclass or field-base body: other classes skip the scan.
  class_scope.fields_fixable = kind != ClassKind::Other && class_fields_fixable(state, class_def);
  class_scope.iterator_protocol = body_defines(class_def, "__iter__") && body_defines(class_def, "__next__");
  // Which bases are dataclasses is not known across files: any base but the
  // well-known ones may be one.
  class_scope.dataclass_bases = !unknown_bases(state, class_def.bases, false).empty();
  class_scope.unknown_decorator = kind != ClassKind::Dataclass && has_unknown_decorator(state, class_def);
  const std::string dotted = support::qualified_name(state.scope_path(), name);
  class_scope.custom_getattribute =
      body_defines(class_def, "__getattribute__") || state.getattribute_metaclass_classes.contains(dotted);

  if (model::is_exception_class(class_def, state.exception_classes)) {
    state.exception_classes.insert(name);
    class_scope.init_rebuilt_without_parameters = !init_carries_every_parameter(state, class_def);
  }

  class_scope.members = analyze_class_members(class_def, state.known_symbols, state.module_bound_names);

  if (state.fixing) {
    const ClassScope* outer_class = state.innermost_class();
    std::string qualname;
    if (saved.class_body_kind != kNotInClassBody) {
      qualname = outer_class == nullptr || !outer_class->class_frame
                     ? name
                     : fmt::format("{}.{}", outer_class->class_frame->qualname, name);
    } else {
      qualname = support::locals_qualified_name(state.scope_path(), name);
    }
    class_scope.class_frame = open_class_frame(state, class_def, name, std::move(qualname), dotted);
    record_member_alias_targets(state, *class_scope.class_frame, class_scope.members.member_maps,
                                saved.class_body_kind);
  }

  // Step 20: a class body does not see what an enclosing class body added.
  const ClassScope* enclosing_body = state.class_body_scope();
  class_scope.own_instance_scope =
      enclosing_body != nullptr ? enclosing_body->own_instance_scope : saved.own_instance_classes;
  class_scope.class_hook_scope = enclosing_body != nullptr ? enclosing_body->class_hook_scope : saved.class_hook_maps;
  state.own_instance_classes = class_scope.own_instance_scope;
  state.class_hook_maps = class_scope.class_hook_scope;
  model::MethodHooks saved_class_hooks = std::exchange(state.class_hooks, hooks);

  ScopeGuard scope(state, name, ScopeFrame{.scope_bindings = {}, .class_scope = std::move(class_scope)});
  walk_class_header_and_body(state, class_def);
  // The class frame outlives the scope: it closes after the steps below.
  std::optional<ClassFrame> class_frame = std::move(scope.close().class_scope->class_frame);
  if (state.fixing && class_frame && class_frame->kind == ClassKind::FieldBase &&
      !class_frame->removed_defaults.empty()) {
    warn_built_from_data(state, class_def);
  }

  state.defined_class_names = std::move(saved.defined_class_names);
  state.defined_class_names.insert(name);
  if (ScopeFrame* enclosing = state.innermost_scope()) enclosing->scope_bindings.insert(name);

  // Steps 26 and 27: classes that make their own instances.
  const std::vector<std::string> forms = class_name_forms(name, state.scope_path());
  std::vector<std::string> prefixes;
  for (const std::string& form : forms) prefixes.push_back(form + ".");
  std::vector<std::string> nested = names_with_prefix(state.own_instance_classes.get(), prefixes);
  state.own_instance_classes = std::move(saved.own_instance_classes);
  if (at_depth_zero) {
    for (const std::string& entry : names_with_prefix(state.own_instance_classes.get(), prefixes)) {
      state.own_instance_classes.erase(entry);
    }
  }
  for (std::string& entry : nested) state.own_instance_classes.insert(std::move(entry));
  if (has_metaclass_keyword(class_def) || has_own_instance_base(class_def.bases, state.own_instance_classes.get()) ||
      own_instance_base) {
    for (const std::string& form : forms) state.own_instance_classes.insert(form);
  } else if (at_depth_zero) {
    for (const std::string& form : forms) state.own_instance_classes.erase(form);
  }

  state.metaclass_classes = std::move(saved.metaclass_classes);
  state.class_hooks = std::move(saved_class_hooks);
  state.class_hook_maps = std::move(saved.class_hook_maps);
  if (!hooks.empty()) {
    state.class_hook_maps.edit().insert_or_assign(name, std::make_shared<const model::MethodHooks>(std::move(hooks)));
  } else if (at_depth_zero) {
    state.class_hook_maps.erase(name);
  }
  state.redefined_functions = std::move(saved_redefined);
  if (is_metaclass_class(class_def.bases, state.metaclass_classes.get(), state.known_symbols)) {
    state.metaclass_classes.insert(name);
  } else if (at_depth_zero) {
    state.metaclass_classes.erase(name);
  }
  if (kind == ClassKind::FieldBase) {
    state.field_classes.insert(name);
  } else {
    state.field_classes.erase(name);
  }

  if (state.fixing) close_class_frame(state, std::move(*class_frame), dotted);

  state.current_def_line = saved_def_line;
  model::undo_known_symbols(state.known_symbols, saved.known_mark);
  model::forget_returned_names(state.known_symbols);
  if (at_depth_zero) model::forget_known_symbol(state.known_symbols, name);
  saved.restore_flags(state);
}

}  // namespace brevant::detect
