// Defaults of functions, methods and lambdas: reporting, the fix decision,
// fix targets, and opening and closing a function's scope for the walk.
#include "detect/function_defaults.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "detect/class_members.h"
#include "detect/literal_defaults.h"
#include "detect/noqa.h"
#include "detect/statement_walk.h"
#include "model/hook_table.h"
#include "model/method_kind.h"
#include "model/name_sets.h"
#include "model/protocol_methods.h"
#include "model/special_methods.h"
#include "python/walker.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::dyn_cast;

// One parameter that has a default, in reporting order.
struct DefaultedParameter {
  const python::Arg* arg = nullptr;
  const python::Expr* default_value = nullptr;
  bool keyword_only = false;
  // Counts the receiver, so `b` in `def m(self, a, b=1)` has index 2. Keyword-only parameters
  // carry 0 here, which says nothing about their place.
  size_t positional_index = 0;  // among positional-only and ordinary parameters
};

// The syntax tree stores positional defaults without gaps, aligned to the end of the
// positional-only and ordinary parameters taken together. For `def f(a, /, b, c=1, d=2)` there are
// 4 positional parameters and 2 defaults, so first_default is 2 and the result is `c` with index
// 2, then `d` with index 3.
std::vector<DefaultedParameter> defaulted_parameters(const python::Arguments& args) {
  std::vector<DefaultedParameter> out;
  const size_t positional = args.posonlyargs.size() + args.args.size();
  // The min keeps the unsigned subtraction from wrapping should the tree hold more defaults than
  // positional parameters.
  const size_t first_default = positional - std::min(positional, args.defaults.size());
  for (size_t i = first_default; i < positional; ++i) {
    const python::Arg* arg = i < args.posonlyargs.size() ? args.posonlyargs[i] : args.args[i - args.posonlyargs.size()];
    out.push_back({arg, args.defaults[i - first_default], false, i});
  }
  // Unlike the positional defaults, kw_defaults runs parallel to kwonlyargs and holds null where a
  // keyword-only parameter has no default.
  for (size_t i = 0; i < args.kwonlyargs.size() && i < args.kw_defaults.size(); ++i) {
    if (args.kw_defaults[i] != nullptr) out.push_back({args.kwonlyargs[i], args.kw_defaults[i], true, 0});
  }
  return out;
}

bool is_stub_file(const std::filesystem::path& path) { return path.extension() == ".pyi"; }

// Offset of the first token that starts at or after `offset`.
size_t first_token_at(std::span<const python::Token> tokens, uint32_t offset) {
  // The binary search relies on the tokens being sorted by start. A token that begins before the
  // offset and reaches past it is skipped, and the result is tokens.size() when nothing follows.
  auto it = std::lower_bound(tokens.begin(), tokens.end(), offset,
                             [](const python::Token& t, uint32_t o) { return t.range.start < o; });
  return static_cast<size_t>(it - tokens.begin());
}

bool is_trivia(const python::Token& t) {
  return t.kind == python::TokenKind::Comment || t.kind == python::TokenKind::NonLogicalNewline;
}

// Where the parameter ends: its name, or its annotation together with the
// closing parentheses that belong to the annotation (`x: (int) = 1`), so that
// deleting the default never takes a parenthesis of the annotation with it.
uint32_t parameter_end(std::span<const python::Token> tokens, const python::Arg& arg) {
  // An annotation's range leaves out parentheses that merely group it. The first loop therefore
  // counts the `(` tokens between the name and the annotation, and the second consumes as many `)`
  // after it. In `x: (int) = 1` one is opened, so the end moves from behind `int` to behind `)`.
  if (arg.annotation == nullptr) return arg.arg.range.end;
  uint32_t end = arg.annotation->range.end;
  size_t open = 0;
  for (size_t i = first_token_at(tokens, arg.arg.range.end);
       i < tokens.size() && tokens[i].range.end <= arg.annotation->range.start; ++i) {
    if (tokens[i].kind == python::TokenKind::Op && tokens[i].op == python::Op::LPar) ++open;
  }
  for (size_t i = first_token_at(tokens, end); i < tokens.size() && open > 0; ++i) {
    // Grouping parentheses may span lines, so comments and line breaks can stand before the
    // closing one. Another token ends the search, and the end stays at the last parenthesis
    // matched.
    if (is_trivia(tokens[i])) continue;
    if (tokens[i].kind != python::TokenKind::Op || tokens[i].op != python::Op::RPar) break;
    end = tokens[i].range.end;
    --open;
  }
  return end;
}

// Start of the line holding `offset`.
uint32_t line_start_of(std::string_view source, uint32_t offset) {
  // Clamping keeps the index inside the text. The scan looks at the character before i, so an
  // offset that already starts a line is returned as is: in "a\nbc" offset 3 gives 2, and offset 2
  // gives 2 as well.
  for (uint32_t i = std::min<uint32_t>(offset, static_cast<uint32_t>(source.size())); i > 0; --i) {
    if (source[i - 1] == '\n' || source[i - 1] == '\r') return i;
  }
  return 0;
}

bool in_class_body(const DetectorState& state) { return state.class_body_kind != kNotInClassBody; }

}  // namespace

std::string bound_name(const DetectorState& state, std::string_view name) {
  // Python mangles private names inside a class: a parameter `__x` in class `C` is really bound as
  // `_C__x`. Fix targets and removed defaults record names through this method, whereas messages
  // show the source spelling.
  if (const std::string* class_name = state.innermost_class_name()) return model::mangled_name(name, *class_name);
  return std::string(name);
}

namespace {

// Gives a pointer into the class scope's own map, null outside a class or for an unlisted name. It
// must not be kept across a change to that map.
const std::vector<MemberRef>* member_entry(const ClassScope* class_scope, std::string_view name) {
  if (class_scope == nullptr) return nullptr;
  const MemberMap& map = class_scope->members.member_maps;
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// `B.attr` with B a plain name of the builtins module.
bool is_builtins_attribute(const DetectorState& state, const python::Expr* e, std::string_view attr) {
  const auto* a = dyn_cast<python::Attribute>(e);
  if (a == nullptr || a->attr.text != attr) return false;
  const auto* owner = dyn_cast<python::Name>(a->value);
  return owner != nullptr && state.known_symbols.builtins_modules.contains(owner->id);
}

bool is_property_decorator(const DetectorState& state, const python::Expr* d) {
  if (const auto* name = dyn_cast<python::Name>(d)) {
    // The bare name counts as the builtin only while the module does not bind `property` itself;
    // otherwise the name has to be among the known property names.
    if (name->id == "property" && !state.module_bound_names.contains(name->id)) return true;
    return state.known_symbols.property_names.contains(name->id);
  }
  return is_builtins_attribute(state, d, "property");
}

bool is_static_or_class_decorator(const DetectorState& state, const python::Expr* d) {
  if (const auto* name = dyn_cast<python::Name>(d)) {
    return name->id == "staticmethod" || name->id == "classmethod" ||
           state.known_symbols.staticmethod_names.contains(name->id) ||
           state.known_symbols.classmethod_names.contains(name->id);
  }
  return is_builtins_attribute(state, d, "staticmethod") || is_builtins_attribute(state, d, "classmethod");
}

// The function-wide decision: may any default of this function be removed?
bool function_allows_fix(const DetectorState& state, const python::FunctionDef& def) {
  // What follows is a chain of vetoes, and the first that applies keeps the function's defaults.
  // Passing it is not the last word: hook_keeps_default can still hold back single parameters.
  const std::string_view name = def.name.text;
  const bool in_class = in_class_body(state);
  const ClassScope* const class_scope = state.innermost_class();
  // A generated __init__ calls __post_init__ with the init-only fields alone.
  const bool post_init_hook =
      state.class_kind == ClassKind::Dataclass ||
      (class_scope != nullptr && (class_scope->dataclass_bases || class_scope->unknown_decorator));
  // Stays null outside a class body, which switches off the later tests that go through the entry.
  const std::vector<MemberRef>* entry = in_class ? member_entry(class_scope, name) : nullptr;

  if (in_class && post_init_hook && name == "__post_init__") return false;
  if (entry != nullptr) {
    // The entry lists names the class binds to this method, and removing a default changes the
    // method under all of them. With `__call__ = run`, the defaults of `run` stay because calls
    // made through the data model would lose them too.
    for (const MemberRef& ref : *entry) {
      if (model::is_data_model_method(ref.name) || model::is_file_protocol_method(ref.name) || ref.name == "__init__" ||
          ref.name == "__new__" || (post_init_hook && ref.name == "__post_init__") ||
          state.class_hooks.contains(ref.name)) {
        return false;
      }
    }
  }
  // Reading a property calls its function with nothing but the receiver, so a parameter with a
  // default can get its value from nowhere else.
  if (in_class && std::any_of(def.decorator_list.begin(), def.decorator_list.end(),
                              [&](const python::Expr* d) { return is_property_decorator(state, d); })) {
    return false;
  }
  // The same reason holds for a method turned into a property by a call in the class body rather
  // than by a decorator.
  if (entry != nullptr && std::any_of(entry->begin(), entry->end(),
                                      [](const MemberRef& ref) { return ref.wrapper == MemberWrapper::Property; })) {
    return false;
  }
  if (in_class && class_scope != nullptr && class_scope->class_frame &&
      state.property_methods.contains({class_scope->class_frame->name, std::string(name)})) {
    return false;
  }
  // A decorator can replace the function or call it in its own way, so the signature seen here
  // need not be the one callers meet. `staticmethod` and `classmethod` only change how the
  // receiver is bound.
  for (const python::Expr* d : def.decorator_list) {
    if (!is_static_or_class_decorator(state, d)) return false;
  }
  if (state.stub_file) return false;
  if (in_class) {
    // Tests the method's own name; the loop over the entry above covers the names listed there,
    // and there may be no entry.
    if (model::is_data_model_method(name) || model::is_file_protocol_method(name)) return false;
    if (class_scope != nullptr && class_scope->custom_getattribute) return false;
    if (class_scope != nullptr && class_scope->members.self_attributes.contains(name)) return false;
    if (class_scope != nullptr) {
      const model::NameSet& values = class_scope->members.value_names;
      if (values.contains(name)) return false;
      // Aliases are tested as well, but qualified ones are passed over because value_names is
      // looked up by bare name.
      if (entry != nullptr && std::any_of(entry->begin(), entry->end(), [&](const MemberRef& ref) {
            return !ref.qualifier && values.contains(ref.name);
          })) {
        return false;
      }
    }
    // An assignment to the name after the def can make it denote something else. With the def at
    // offset 100 and assignments at 40 and 180, the one at 40 is skipped because the def overrides
    // it, while 180 keeps the defaults unless it is among the offsets recorded for the member
    // itself.
    if (class_scope != nullptr) {
      const OffsetMap& offsets = class_scope->members.assignment_offsets;
      if (auto it = offsets.find(name); it != offsets.end()) {
        const std::vector<uint32_t>* own = nullptr;
        if (auto m = class_scope->members.member_offsets.find(name); m != class_scope->members.member_offsets.end()) {
          own = &m->second;
        }
        for (uint32_t offset : it->second) {
          if (offset <= def.range.start) continue;
          if (own == nullptr || std::find(own->begin(), own->end(), offset) == own->end()) return false;
        }
      }
    }
    if (class_scope != nullptr && class_scope->init_rebuilt_without_parameters && name == "__init__") return false;
    // `yield from` forwards to these three methods by name, so they are called without a call
    // expression that could be given the missing argument.
    if (class_scope != nullptr && class_scope->iterator_protocol &&
        (name == "send" || name == "close" || name == "throw")) {
      return false;
    }
  }
  // Python itself calls both while it creates a class from a metaclass, so there is no call in the
  // source to rewrite.
  if (state.class_body_kind == kMetaclassBody && (name == "__init__" || name == "mro")) return false;
  // The interpreter looks these up on the module and calls them by itself; the same names on a
  // nested function have no such meaning.
  if (state.at_module_level() && (name == "__dir__" || name == "__annotate__" || name == "__getattr__")) return false;
  // When a scope defines one name more than once, a call cannot be tied to this particular
  // definition.
  if (state.redefined_functions.contains(name)) return false;
  return true;
}

// Why calls of a hook method may leave the parameter out: a shape that passes it neither by
// position nor by keyword, or unpacks; none when every shape passes it.
std::optional<std::string> shape_keeps_default(const model::HookMethod& hook, const DefaultedParameter& p) {
  const std::string name(p.arg->arg.text);
  for (const model::CallShape& shape : hook.calls) {
    const std::string who = shape.where.empty() ? std::string("installed code") : fmt::format("`{}`", shape.where);
    // The number and names of unpacked arguments are unknown, so it cannot be shown that the
    // parameter is passed.
    if (shape.unpacks) return fmt::format("{} calls it with unpacked arguments", who);
    // positional_index includes the receiver and shape.positional does not, hence the subtraction.
    // For `b` in `def m(self, a, b=1)` the index is 2: two positional arguments reach it (1 < 2),
    // one does not (1 < 1 fails), and then a keyword must supply it. Testing for at least 1 first
    // also keeps the unsigned subtraction from wrapping.
    bool by_position = !p.keyword_only && p.positional_index >= 1 && p.positional_index - 1 < shape.positional;
    if (!by_position && !shape.keywords.contains(name))
      return fmt::format("{} calls it without passing `{}`", who, name);
  }
  return std::nullopt;
}

// The hook rule: why the default of this parameter stays although the
// function may otherwise be fixed, because code outside the checked files
// calls the method; none when every such call passes it.
std::optional<std::string> hook_keeps_default(const DetectorState& state, std::string_view function,
                                              const DefaultedParameter& p) {
  // The sources are asked from the broadest to the narrowest: an entry for the whole class, then
  // name prefixes, then the method itself, then library code. The first reason found is the one
  // reported.
  if (auto every = state.class_hooks.find(model::kEveryMethod);
      every != state.class_hooks.end() && !every->second.kept.empty()) {
    return every->second.kept;
  }
  const std::string_view prefix = model::kDispatchPrefix;
  // Dispatch entries share a key prefix, so they lie next to each other in the ordered map; the
  // loop starts at the first and stops at the first key without the prefix. What follows the
  // prefix is the start of a method name: a remainder of `do_` matches `do_GET`.
  for (auto marker = state.class_hooks.lower_bound(model::kDispatchPrefix);
       marker != state.class_hooks.end() && marker->first.starts_with(prefix); ++marker) {
    if (function.starts_with(std::string_view(marker->first).substr(prefix.size())) && !marker->second.kept.empty()) {
      return marker->second.kept;
    }
  }
  if (auto it = state.class_hooks.find(std::string(function)); it != state.class_hooks.end()) {
    const model::HookMethod& hook = it->second;
    // An explicit reason outranks the call shapes, which are consulted only when neither it nor
    // the builtin flag has settled the matter.
    if (!hook.kept.empty()) return hook.kept;
    if (hook.builtin) return std::string("the standard library calls it on its own instances");
    if (auto reason = shape_keeps_default(hook, p)) return reason;
  }
  // Library code may be handed an instance of any class and call the method on it, by
  // its own name or by another name the class binds to it (`alias = method`).
  if (!in_class_body(state)) return std::nullopt;
  auto library = state.hook_map.find(model::SymbolRef{model::kLibraryUses, model::kEveryMethod});
  if (library == state.hook_map.end()) return std::nullopt;
  // An unlisted name yields no reason. A listed one is judged as above: its stated reason first,
  // then its call shapes.
  auto library_reason = [&](std::string_view name) -> std::optional<std::string> {
    auto used = library->second.find(std::string(name));
    if (used == library->second.end()) return std::nullopt;
    if (!used->second.kept.empty()) return used->second.kept;
    return shape_keeps_default(used->second, p);
  };
  if (auto reason = library_reason(function)) return reason;
  // Library code may reach the method through an alias, so the other names in the entry are asked
  // too. The method's own name was asked just before and is skipped.
  if (const std::vector<MemberRef>* entry = member_entry(state.innermost_class(), function)) {
    for (const MemberRef& ref : *entry) {
      if (ref.name == function) continue;
      if (auto reason = library_reason(ref.name)) return reason;
    }
  }
  return std::nullopt;
}

model::MethodKind kind_from_wrapper(MemberWrapper wrapper, model::MethodKind otherwise) {
  switch (wrapper) {
    case MemberWrapper::StaticMethod: return model::MethodKind::StaticMethod;
    case MemberWrapper::ClassMethod: return model::MethodKind::ClassMethod;
    // Property and plain bindings say nothing about a static or class receiver, so the caller's
    // choice stands.
    default: return otherwise;
  }
}

void record_fix_targets(DetectorState& state, const python::FunctionDef& def,
                        std::vector<model::RemovedDefault> removed) {
  const std::string name(def.name.text);
  const bool in_class = in_class_body(state);
  model::FixTarget main;
  // A method keeps its bare name here because its class is recorded in the MethodTarget below;
  // other functions need the enclosing scopes in the name to be told apart.
  main.qualname = in_class ? name : support::locals_qualified_name(state.scope_path(), name);
  main.file = state.path;
  // Positional-only names come first, then ordinary ones, which is the order a call fills them.
  // Parameters without a default are included so that a position can be turned into a name, and
  // positional_only_count marks where the first group ends.
  for (const python::Arg* a : def.args->posonlyargs) main.positional_names.push_back(bound_name(state, a->arg.text));
  for (const python::Arg* a : def.args->args) main.positional_names.push_back(bound_name(state, a->arg.text));
  main.removed_defaults = std::move(removed);
  main.positional_only_count = def.args->posonlyargs.size();
  main.rewritable = true;
  main.kind = model::FunctionTarget{};

  const std::vector<MemberRef>* entry = nullptr;
  model::MethodKind decorator_kind = model::MethodKind::Instance;
  const ClassScope* const class_scope = state.innermost_class();
  if (in_class && class_scope != nullptr && class_scope->class_frame) {
    decorator_kind = model::method_kind(def.decorator_list, state.known_symbols, state.module_bound_names);
    model::MethodTarget method{.class_qualname = class_scope->class_frame->qualname, .method_kind = decorator_kind};
    entry = member_entry(class_scope, name);
    if (entry != nullptr) {
      // Searching backwards finds the last binding of the method's own name, the one that holds
      // once the class body has run. After `f = staticmethod(f)` the wrapper thus overrides what
      // the decorators say.
      for (auto it = entry->rbegin(); it != entry->rend(); ++it) {
        if (it->name == name) {
          method.method_kind = kind_from_wrapper(it->wrapper, decorator_kind);
          break;
        }
      }
    }
    main.kind = method;
  }
  if (entry != nullptr) {
    for (const MemberRef& ref : *entry) {
      // Aliases get the kind derived from the decorators, not the rebound kind stored in the main
      // target; alias_fix_target then applies the alias's own wrapper.
      if (auto alias = alias_fix_target(main, name, decorator_kind, ref))
        state.fix_targets.push_back(std::move(*alias));
    }
  }
  // Calling the class runs `__init__`, so constructor calls lose the same defaults as direct
  // `__init__` calls. Both targets are recorded, with the same names and removed defaults.
  if (name == "__init__" && std::holds_alternative<model::MethodTarget>(main.kind)) {
    model::FixTarget constructor = main;
    constructor.kind = model::ConstructorTarget{};
    state.fix_targets.push_back(std::move(constructor));
  }
  // Must come last, since the alias and constructor targets are copied from main and this moves it
  // away.
  state.fix_targets.push_back(std::move(main));
}

// Reports the defaults of one enforced function.
void report_function_defaults(DetectorState& state, const python::FunctionDef& def) {
  const std::optional<uint32_t> saved_def_line = state.current_def_line;
  // Points at the line with the function's name, not at a decorator above it. It is set for the
  // reports of this function alone and put back after the loop.
  state.current_def_line = line_start_of(state.source, def.name.range.start);
  const bool allowed = function_allows_fix(state, def);
  std::vector<model::RemovedDefault> removed;
  // Python rejects a positional parameter without a default after one that has a default. Once one
  // default stays, the later positional ones must stay too: in `def f(a=1, b=2, *, c=3)` keeping
  // `a` forces `b` to stay, while `c` may still lose its default.
  bool kept_positional = false;
  std::optional<std::string> hook_reason;
  for (const DefaultedParameter& p : defaulted_parameters(*def.args)) {
    const TextRange range =
        parameter_default_range(state.tokens, parameter_end(state.tokens, *p.arg), *p.default_value);
    std::optional<TextRange> fix;
    std::optional<std::string> kept_by_hook = allowed ? hook_keeps_default(state, def.name.text, p) : std::nullopt;
    // The first reason stands for the whole function. Moving out of the optional leaves it
    // engaged, so the test of kept_by_hook on the next line still sees that this default is kept.
    if (kept_by_hook && !hook_reason) hook_reason = std::move(kept_by_hook);
    if (allowed && !kept_by_hook && (p.keyword_only || !kept_positional)) fix = range;
    const bool attached = report_default(
        state, p.default_value->range.start,
        fmt::format("parameter `{}` of function `{}` has a default", p.arg->arg.text, def.name.text), fix);
    // Goes by the answer of report_default rather than by the range offered, because an offered
    // removal may not be attached and the default then remains.
    if (!attached && !p.keyword_only) kept_positional = true;
    // Records just the defaults whose removal was attached. literal_text is empty for a default
    // that is not a literal.
    if (attached && state.fixing) {
      removed.push_back(model::RemovedDefault{.name = bound_name(state, p.arg->arg.text),
                                              .literal_text = literal_default_text(*p.default_value, state.source),
                                              .range = range});
    }
  }
  state.current_def_line = saved_def_line;
  // One entry per function, placed at its name, even when several parameters are held back.
  if (hook_reason && state.fixing) {
    auto [line, column] = state.position(def.name.range.start);
    state.skipped_calls.push_back(model::SkippedCall{.path = state.path,
                                                     .callee = std::string(def.name.text),
                                                     .reason = std::move(*hook_reason),
                                                     .line = line,
                                                     .column = column,
                                                     .at_definition = true});
  }
  // Without a removed default the signature is unchanged and calls need no target.
  if (!removed.empty()) record_fix_targets(state, def, std::move(removed));
}

void detect_arguments(DetectorState& state, const python::Arguments& args) {
  // The default and annotation expressions are walked because they can themselves contain lambdas
  // or calls with findings. Null entries stand for keyword-only parameters without a default, and
  // for a missing `*args` or `**kwargs`.
  for (const python::Expr* d : args.defaults) detect_expr(state, *d);
  for (const python::Expr* d : args.kw_defaults) {
    if (d != nullptr) detect_expr(state, *d);
  }
  auto annotation = [&](const python::Arg* a) {
    if (a != nullptr && a->annotation != nullptr) detect_expr(state, *a->annotation);
  };
  for (const python::Arg* a : args.posonlyargs) annotation(a);
  for (const python::Arg* a : args.args) annotation(a);
  annotation(args.vararg);
  for (const python::Arg* a : args.kwonlyargs) annotation(a);
  annotation(args.kwarg);
}

void detect_type_params(DetectorState& state, python::List<python::TypeParam> params) {
  for (const python::TypeParam* p : params) {
    python::for_each_type_param_expr(*p, [&](const python::Expr& e) { detect_expr(state, e); });
  }
}

// Names that assignment expressions in the def's header bind: they bind in
// the enclosing scope.
model::NameSet header_walrus_names(const python::FunctionDef& def) {
  // Covers the parts of the header that walk_function walks: decorators, type parameters,
  // defaults, annotations and the return annotation. For `def f(x=(n := 3))` the result holds `n`.
  model::NameSets names;
  for (const python::Expr* d : def.decorator_list) names.visit_expr(*d);
  for (const python::TypeParam* p : def.type_params) {
    python::for_each_type_param_expr(*p, [&](const python::Expr& e) { names.visit_expr(e); });
  }
  const python::Arguments& args = *def.args;
  for (const python::Expr* d : args.defaults) names.visit_expr(*d);
  for (const python::Expr* d : args.kw_defaults) {
    if (d != nullptr) names.visit_expr(*d);
  }
  auto annotation = [&](const python::Arg* a) {
    if (a != nullptr && a->annotation != nullptr) names.visit_expr(*a->annotation);
  };
  for (const python::Arg* a : args.posonlyargs) annotation(a);
  for (const python::Arg* a : args.args) annotation(a);
  annotation(args.vararg);
  for (const python::Arg* a : args.kwonlyargs) annotation(a);
  annotation(args.kwarg);
  if (def.returns != nullptr) names.visit_expr(*def.returns);
  // A member of a local object is not moved on return by itself, so without std::move the set
  // would be copied.
  return std::move(names.bound);
}

// Opens the function's scope, walks its header and body, and restores
// everything the scope changed.
void walk_function(DetectorState& state, const python::FunctionDef& def) {
  const std::string name(def.name.text);
  // Done before the snapshot below, because these names belong to the enclosing scope and must
  // survive the restore at the end.
  if (state.has_walrus) rebind_scope_names(state, header_walrus_names(def), true);
  forget_global_rebinds(state, def.body);

  SavedScopeState saved(state);
  // A method does not see what its class body bound before it.
  if (const ClassScope* class_body = state.class_body_scope()) {
    state.own_instance_classes = class_body->own_instance_scope;
    state.class_hook_maps = class_body->class_hook_scope;
  }

  // Only the parameters' names are wanted: the scope record would also fill its `assigned` set.
  model::NameSet parameters;
  model::for_each_parameter_name(*def.args, [&](std::string_view name) { parameters.emplace(name); });
  model::KnownSymbols& known = state.known_symbols;
  // A parameter hides a module-level symbol of the same name, so the name loses its known meaning
  // inside the function. The membership tests run first, while the symbol tables still describe
  // the outer meaning; the shadowing is recorded so that later lookups can tell a hidden name from
  // an unknown one.
  for (const std::string& p : parameters) {
    if (known.builtins_modules.contains(p) || known.typing_modules.contains(p) || known.abc_modules.contains(p) ||
        known.plain_base_names.contains(p)) {
      model::add_known_name(known, known.shadowed_module_aliases, p);
    }
    if (known.imported.contains(p)) model::add_known_name(known, known.shadowed_imports, p);
    model::forget_known_symbol(known, p);
    model::add_known_name(known, known.shadowed_names, p);
    state.class_hook_maps.erase(p);
  }

  // A re-exported function opens a public scope. Otherwise privacy is inherited: whatever is
  // defined inside a private scope counts as private, whatever its own name.
  if (state.reexports.star || state.reexports.names.contains(name)) {
    state.private_scope = false;
  } else {
    state.private_scope = state.private_scope || is_private_name(name);
  }
  // The body starts with fresh flags: a function nested in a method is no method itself.
  // report_function_defaults reads the class flags, so it has to run before this walk.
  state.kept_default_seen = false;
  state.class_kind = ClassKind::Other;
  state.class_body_kind = kNotInClassBody;

  model::NameSet saved_redefined = std::move(state.redefined_functions);
  // A moved-from set is left in an unspecified state, so it is cleared before being filled for
  // this body.
  state.redefined_functions.clear();
  {
    model::NameSet seen;
    model::find_redefined_functions(def.body, seen, state.redefined_functions);
  }

  {
    // The parameters move into the new frame and cannot be used afterwards. The guard's block ends
    // before the outer state is restored below.
    ScopeGuard scope(state, name, ScopeFrame{.scope_bindings = std::move(parameters), .class_scope = std::nullopt});
    for (const python::Expr* d : def.decorator_list) detect_expr(state, *d);
    detect_type_params(state, def.type_params);
    detect_arguments(state, *def.args);
    if (def.returns != nullptr) detect_expr(state, *def.returns);
    detect_body(state, def.body);
  }

  state.redefined_functions = std::move(saved_redefined);
  // Rolls the symbol tables back to the mark taken on entry, which takes back the shadowing done
  // for the parameters.
  model::undo_known_symbols(state.known_symbols, saved.known_mark);
  model::forget_returned_names(state.known_symbols);
  state.defined_class_names = std::move(saved.defined_class_names);
  state.own_instance_classes = std::move(saved.own_instance_classes);
  state.metaclass_classes = std::move(saved.metaclass_classes);
  state.class_hook_maps = std::move(saved.class_hook_maps);
  // The def itself binds its name in the enclosing scope, so an earlier known meaning of that name
  // is gone. This has to follow the rollback, which would otherwise undo it.
  model::forget_known_symbol(state.known_symbols, name);
  saved.restore_flags(state);
}

}  // namespace

void detect_lambda(DetectorState& state, const python::Lambda& lambda) {
  // With private enforcement a lambda has no name to judge by, so the surrounding scope decides.
  // An unchecked lambda is still walked below.
  const bool checked = !(state.enforcement == settings::Enforcement::Private && !state.private_scope);
  if (checked) {
    bool kept_positional = false;
    bool any_attached = false;
    for (const DefaultedParameter& p : defaulted_parameters(*lambda.args)) {
      // Lambda parameters cannot be annotated, so the parameter ends with its name and
      // parameter_end is not needed.
      const TextRange range = parameter_default_range(state.tokens, p.arg->arg.range.end, *p.default_value);
      std::optional<TextRange> fix;
      // The rule for positional defaults is the one used for functions: after one that stays,
      // later ones stay too.
      if (!state.stub_file && (p.keyword_only || !kept_positional)) fix = range;
      const bool attached = report_default(state, p.default_value->range.start,
                                           fmt::format("parameter `{}` of lambda has a default", p.arg->arg.text), fix);
      if (!attached && !p.keyword_only) kept_positional = true;
      any_attached = any_attached || attached;
    }
    // Removing the default still leaves its callers to be looked at by hand, so one note per
    // lambda is recorded, however many defaults went.
    if (any_attached && state.fixing) {
      auto [line, column] = state.position(lambda.range.start);
      state.skipped_calls.push_back(
          model::SkippedCall{.path = state.path,
                             .callee = "<lambda>",
                             .reason = "an anonymous function has no name to resolve a call through",
                             .line = line,
                             .column = column});
    }
  }
  // Defaults are evaluated where the lambda is written, not when it runs, so they are walked
  // before the level is raised for the body.
  detect_arguments(state, *lambda.args);
  ++state.lambda_level;
  detect_expr(state, *lambda.body);
  --state.lambda_level;
}

void detect_function_defaults(DetectorState& state, const python::FunctionDef& def) {
  const std::string_view name = def.name.text;
  // Under private enforcement a function is left alone when it is re-exported, or when neither its
  // own name nor a surrounding scope is private.
  const bool exempt = state.enforcement == settings::Enforcement::Private &&
                      (state.reexports.star || state.reexports.names.contains(std::string(name)) ||
                       (!state.private_scope && !is_private_name(name)));
  if (!exempt) report_function_defaults(state, def);
  // Runs for exempt functions too, since a public function can contain private ones.
  walk_function(state, def);
}

TextRange parameter_default_range(std::span<const python::Token> tokens, uint32_t parameter_end,
                                  const python::Expr& default_value) {
  // Pairs parentheses as parameter_end does, this time around the default. In `x=(1)` the name
  // ends at 1 and the literal at 4; one `(` was passed, so the end moves to 5 and the range 1 to 5
  // deletes `=(1)`. In `def f(x=1)` none was opened, so the `)` of the parameter list stays.
  size_t open = 0;
  size_t i = first_token_at(tokens, parameter_end);
  for (; i < tokens.size() && tokens[i].range.end <= default_value.range.start; ++i) {
    if (tokens[i].kind == python::TokenKind::Op && tokens[i].op == python::Op::LPar) ++open;
  }
  uint32_t end = default_value.range.end;
  for (size_t j = first_token_at(tokens, end); j < tokens.size() && open > 0; ++j) {
    if (is_trivia(tokens[j])) continue;
    if (tokens[j].kind != python::TokenKind::Op || tokens[j].op != python::Op::RPar) break;
    end = tokens[j].range.end;
    --open;
  }
  return {parameter_end, end};
}

namespace {

bool is_opening(const python::Token& t) {
  return t.kind == python::TokenKind::Op &&
         (t.op == python::Op::LPar || t.op == python::Op::LSqb || t.op == python::Op::LBrace);
}

bool is_closing(const python::Token& t) {
  return t.kind == python::TokenKind::Op &&
         (t.op == python::Op::RPar || t.op == python::Op::RSqb || t.op == python::Op::RBrace);
}

// Whether a bracket opened before the token at `index` is still open there,
// within its logical line.
bool inside_brackets(std::span<const python::Token> tokens, size_t index) {
  // Walks backwards and lets each closing bracket cancel one opening bracket. At `y` in `f(g(x),
  // y` the `)` and the `(` of `g` cancel out, and the `(` of `f` is then found unmatched. Bracket
  // kinds are not compared.
  size_t closed = 0;
  // The condition tests i before lowering it, so the token at `index` is left out and the loop
  // ends cleanly at 0.
  for (size_t i = index; i-- > 0;) {
    const python::Token& t = tokens[i];
    // A line break inside brackets is a NonLogicalNewline and does not stop the search; these
    // three kinds occur outside brackets.
    if (t.kind == python::TokenKind::Newline || t.kind == python::TokenKind::Indent ||
        t.kind == python::TokenKind::Dedent) {
      return false;
    }
    if (is_closing(t)) ++closed;
    if (is_opening(t)) {
      if (closed == 0) return true;
      --closed;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<TextRange>> kept_comment_spans(std::span<const python::Token> tokens, TextRange range) {
  // An empty result means there is no comment to keep, whereas nullopt means the comments cannot
  // be kept without breaking the statement.
  std::vector<TextRange> kept;
  const size_t first = first_token_at(tokens, range.start);
  uint32_t code_end = range.start;  // where the last token that goes ends
  bool comment = false;             // the trivia since then hold a comment
  size_t i = first;
  for (; i < tokens.size() && tokens[i].range.start < range.end; ++i) {
    if (is_trivia(tokens[i])) {
      comment = comment || tokens[i].kind == python::TokenKind::Comment;
      continue;
    }
    // The span runs from the end of the last deleted token to the start of the next, so it keeps
    // the line break that ends the comment; without it the following code would become part of the
    // comment.
    if (comment) kept.push_back({code_end, tokens[i].range.start});
    comment = false;
    code_end = tokens[i].range.end;
  }
  // Comments after the last deleted token are kept up to the end of the range.
  if (comment) kept.push_back({code_end, range.end});
  // Inside brackets Python ignores line breaks, so the kept ones do no harm.
  if (kept.empty() || inside_brackets(tokens, first)) return kept;
  // Outside brackets a kept line break ends the statement, which is sound
  // only when nothing but comments follows the range on its line.
  while (i < tokens.size() && tokens[i].kind == python::TokenKind::Comment) ++i;
  // Code further along the line would be cut off from its statement by the kept break, so the
  // removal is refused.
  if (i == tokens.size() || tokens[i].kind == python::TokenKind::Newline ||
      tokens[i].kind == python::TokenKind::EndMarker) {
    return kept;
  }
  return std::nullopt;
}

std::optional<TextRange> fix_range_unless_stub_ellipsis(const std::filesystem::path& path,
                                                        const python::Expr& default_value, TextRange range) {
  // In a stub, `...` as a default merely says that the parameter is optional and gives no value
  // that calls could be made to pass.
  const auto* constant = dyn_cast<python::Constant>(&default_value);
  if (is_stub_file(path) && constant != nullptr && constant->value.kind == python::ConstantKind::Ellipsis) {
    return std::nullopt;
  }
  return range;
}

std::optional<model::FixTarget> alias_fix_target(const model::FixTarget& method_target, std::string_view method_name,
                                                 model::MethodKind default_kind, const MemberRef& ref) {
  // No target is made for a qualified name, for a property, which is read and not called, or for
  // the method's own name, which the main target covers.
  if (ref.qualifier || ref.wrapper == MemberWrapper::Property || ref.name == method_name) return std::nullopt;
  model::FixTarget alias = method_target;
  alias.qualname = ref.name;
  // The copy keeps the file, parameter names and removed defaults. For a method the kind follows
  // the alias's own wrapper: `g = staticmethod(f)` makes `g` static even where `f` is an instance
  // method.
  if (auto* method = std::get_if<model::MethodTarget>(&alias.kind)) {
    method->method_kind = kind_from_wrapper(ref.wrapper, default_kind);
  }
  return alias;
}

}  // namespace brevant::detect
