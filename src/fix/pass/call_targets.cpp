// Call-target resolution: which fixed definition a callee reaches at the
// current point of the walk, and how many leading positionals Python fills
// implicitly (the instance or class of a method, the new object of a
// constructor). Pure queries, except for remembering which local names hold
// an instance of a known class.
#include "fix/pass/call_targets.h"

#include <algorithm>

#include <fmt/format.h>

#include "fix/index/class_order.h"
#include "fix/pass/doubtful_bindings.h"

namespace brevant::fix {

using namespace python;

namespace {

// The receiver of the code being walked, also where the name no longer holds it.
const Receiver* any_receiver(const CallSiteRewriter& rw) {
  const ScopeFrame* code = rw.innermost_code();
  if (code == nullptr || !code->receiver) return nullptr;
  return &*code->receiver;
}

// Whether the receiver's name holds something else where the walk is: the
// method binds it again, or a comprehension inside the def binds it (also
// around a lambda, which takes the def's receiver).
bool receiver_hidden(const CallSiteRewriter& rw, const Receiver& receiver) {
  if (receiver.rebound) return true;
  for (size_t i = rw.frames.size(); i-- > 0 && rw.frames[i].kind != ScopeKind::Function;) {
    if (rw.frames[i].kind == ScopeKind::Comprehension && rw.frames[i].record.bound.contains(receiver.parameter))
      return true;
  }
  return false;
}

const Receiver* current_receiver(const CallSiteRewriter& rw) {
  const Receiver* receiver = any_receiver(rw);
  return receiver == nullptr || receiver_hidden(rw, *receiver) ? nullptr : receiver;
}

size_t depth(const CallSiteRewriter& rw) { return rw.definition_depth(); }

bool is_class_level(const CallSiteRewriter& rw, size_t level) { return rw.frames[level - 1].kind == ScopeKind::Class; }

// "Class.name" for a name of the class body being walked.
std::string class_member_qualname(const CallSiteRewriter& rw, std::string_view name) {
  const ClassScope* cls = rw.innermost_class();
  return cls == nullptr ? std::string(name) : fmt::format("{}.{}", cls->qualname, name);
}

// A module-level binding serves a name only while neither it nor its head
// was rebound. Code that runs after the module also finds the one binding
// the module makes of a name after the walk's point.
const Binding* module_entry(const CallSiteRewriter& rw, std::string_view name) {
  if (contains_name_or_head(rw.rebound_module_names, name)) return nullptr;
  const Bindings& module = rw.module_bindings;
  auto it = module.find(name);
  if (it == module.end()) return later_module_binding(rw, name);
  return &it->second;
}

// The innermost def's binding of the key (none while it is in doubt), else the module's.
const Binding* scope_binding(const CallSiteRewriter& rw, std::string_view key) {
  for (size_t i = rw.frames.size(); i-- > 0;) {
    const ScopeFrame& frame = rw.frames[i];
    if (frame.kind != ScopeKind::Function) continue;
    auto it = frame.bindings.find(key);
    if (it == frame.bindings.end()) continue;
    return local_binding_in_doubt(rw, i, key) ? nullptr : &it->second;
  }
  return module_entry(rw, key);
}

// A name that a class body binds is the body's own throughout it: before the
// binding, Python reads it from the module, past any function around the class.
bool class_body_reads_module(const CallSiteRewriter& rw, std::string_view name) {
  if (!rw.directly_in_class_body()) return false;
  const std::string_view head = name.substr(0, name.find('.'));
  return rw.innermost_class()->body_names.contains(head) && !rw.frames.back().record.bound.contains(head);
}

const FixTarget* member_target(const CallSiteRewriter& rw, const Binding& binding) {
  const auto* member = binding.as_member();
  if (member == nullptr) return nullptr;
  return rw.queries.fix_target(member->path, member->name);
}

// "Class.member".
std::string member_qualname(std::string_view qualname, std::string_view member) {
  std::string out;
  out.reserve(qualname.size() + 1 + member.size());
  out.append(qualname);
  out.push_back('.');
  out.append(member);
  return out;
}

bool is_kind(const FixTarget& target, auto tag) { return std::holds_alternative<decltype(tag)>(target.kind); }

// Implicit positionals of a target reached by a name, a module attribute or a class attribute.
CallTarget plain_target(const FixTarget* target) {
  if (target == nullptr) return {};
  return CallTarget{target, is_kind(*target, model::ConstructorTarget{}) ? 1u : 0u};
}

// Whether the record at `position` binds `name`.
bool record_binds(const CallSiteRewriter& rw, size_t position, std::string_view name) {
  return position < rw.frames.size() && rw.frames[position].record.bound.contains(name);
}

std::string level_qualname(const CallSiteRewriter& rw, size_t level, std::string_view name) {
  return rw.locals_qualname(level, name);
}

CallTarget resolve_defined_name(const CallSiteRewriter& rw, std::string_view name, const BindingScope& scope) {
  if (rw.queries.own_targets() == nullptr) return {};
  if (scope.position >= depth(rw)) return {};
  const NameSets& record = rw.frames[scope.position].record;
  const size_t lowest = record.functions.contains(name) ? 1 : 0;
  for (size_t level = depth(rw); level + 1 > lowest && level <= depth(rw); --level) {
    std::string qualname;
    if (level >= 1 && is_class_level(rw, level)) {
      if (level != depth(rw) || !rw.directly_in_class_body()) {
        if (level == 0) break;
        continue;
      }
      // A def or class of the class body being walked: only a nested class's
      // constructor can be registered, under the class's own dotted name.
      qualname = class_member_qualname(rw, name);
    } else {
      qualname = level == 0 ? std::string(name) : level_qualname(rw, level, name);
    }
    bool found = false;
    const FixTarget* target = rw.queries.own_target_slot(qualname, &found);
    if (found) return plain_target(target);
    if (level >= 1 && record_binds(rw, level - 1, name)) return {};
    if (level == 0) break;
  }
  return {};
}

CallTarget member_of_class(const CallSiteRewriter& rw, const CalleeSymbol& symbol, const FixTarget& target) {
  const auto* method = std::get_if<model::MethodTarget>(&target.kind);
  if (method == nullptr) return {};
  switch (method->method_kind) {
    case model::MethodKind::Instance: return CallTarget{&target, symbol.is_instance ? 1u : 0u};
    case model::MethodKind::ClassMethod: return CallTarget{&target, 1};
    case model::MethodKind::StaticMethod: return CallTarget{&target, 0};
  }
  (void)rw;
  return {};
}

// A class body sees the names of the scopes around it (for a class inside a
// function, that function's too) until it binds the head of the chain itself.
const Binding* class_body_head_binding(const CallSiteRewriter& rw, std::string_view dotted) {
  if (const ClassScope* cls = rw.innermost_class()) {
    if (auto it = cls->bindings.find(dotted); it != cls->bindings.end()) return &it->second;
  }
  const std::string_view head = dotted.substr(0, dotted.find('.'));
  if (!rw.frames.empty() && rw.frames.back().record.bound.contains(head)) return nullptr;
  if (class_body_reads_module(rw, dotted)) return module_entry(rw, dotted);
  return find_binding(rw, dotted);
}

std::string_view last_component(std::string_view qualname) {
  const size_t dot = qualname.rfind('.');
  return dot == std::string_view::npos ? qualname : qualname.substr(dot + 1);
}

// `obj._C__m` on a class or instance: the first class of the order that binds
// the name, where a class named C binds it by writing `__m` in its body. None
// when no class of the order binds it so, or there is no order: the name is
// then looked up as written.
std::optional<CallTarget> mangled_member(const CallSiteRewriter& rw, const CalleeSymbol& symbol,
                                         std::string_view attribute, const std::vector<MangledName>& readings) {
  const auto& order = rw.queries.class_order(symbol.key);
  if (!order) return std::nullopt;
  for (size_t i = symbol.via_super ? 1 : 0; i < order->size(); ++i) {
    const model::DefinitionRef& cls = (*order)[i];
    const auto* members = model::class_member_slots(rw.index, cls);
    if (members == nullptr) continue;
    const std::string_view own_name = last_component(cls.qualname);
    const std::string_view stripped = own_name.substr(std::min(own_name.find_first_not_of('_'), own_name.size()));
    if (members->contains(attribute)) return std::nullopt;
    for (const MangledName& reading : readings) {
      if (reading.owner != stripped) continue;
      auto found = members->find(reading.member);
      if (found == members->end()) continue;
      if (!found->second) return CallTarget{};
      return member_of_class(rw, symbol, *found->second);
    }
  }
  return std::nullopt;
}

CallTarget resolve_attribute(const CallSiteRewriter& rw, const Attribute& attribute) {
  const std::string_view member = attribute.attr.text;
  if (auto symbol = resolve_callee_symbol(rw, *attribute.value)) {
    if (const std::vector<MangledName> readings = mangled_readings(member); !readings.empty()) {
      if (auto found = mangled_member(rw, *symbol, member, readings)) return *found;
    }
    if (member == "__init__") {
      // A generated __init__ is no member of the class body; it takes the
      // fields alone, the instance being bound.
      const InitSource init = find_init_source(rw.queries.index(), symbol->key.ref(), symbol->via_super);
      if (init.generated) return symbol->is_instance ? plain_target(init.target) : CallTarget{};
    }
    const FixTarget* target = rw.queries.class_member_target(symbol->key, member, symbol->via_super);
    if (target != nullptr) return member_of_class(rw, *symbol, *target);
    if (symbol->is_instance) return {};
    const std::string nested = member_qualname(symbol->key.qualname, member);
    if (const FixTarget* found = rw.queries.fix_target(*symbol->key.path, nested)) return plain_target(found);
  }
  const DottedName dotted(rw.text, *attribute.value);
  if (!dotted) return {};
  const Binding* binding = nullptr;
  if (rw.directly_in_class_body()) {
    binding = class_body_head_binding(rw, *dotted);
  } else {
    binding = scope_binding(rw, *dotted);
  }
  if (binding == nullptr) return {};
  const auto* module = binding_module(*binding);
  if (module == nullptr) return {};
  return plain_target(rw.queries.fix_target(*module, member));
}

bool mangled_may_reach(const CallSiteRewriter& rw, std::string_view attribute) {
  if (attribute.size() < 5 || attribute[0] != '_') return false;
  for (const MangledName& reading : mangled_readings(attribute)) {
    if (rw.queries.may_reach_target(reading.member)) return true;
  }
  return false;
}

// Whether any bindings map that resolve_name reads holds the name.
bool bound_in_walk(const CallSiteRewriter& rw, std::string_view name) {
  if (const ClassScope* cls = rw.innermost_class(); cls != nullptr && cls->bindings.contains(name)) return true;
  return rw.function_binding(name) != nullptr || rw.module_bindings.contains(name) ||
         later_module_binding(rw, name) != nullptr;
}

CallTarget resolve_name(const CallSiteRewriter& rw, std::string_view name, uint32_t offset) {
  if (rw.directly_in_class_body() && rw.innermost_class()->bindings.contains(name)) {
    auto binding = find_binding(rw, name);
    return binding ? plain_target(member_target(rw, *binding)) : CallTarget{};
  }
  if (auto binding = lookup_name_binding(rw, name)) return plain_target(member_target(rw, *binding));
  const BindingScope scope = find_binding_scope(rw, name);
  if (scope.bound && scope.by_definition) {
    if (rw.frames[scope.position].nonlocal_rebound.contains(name)) return {};
    return resolve_defined_name(rw, name, scope);
  }
  if (rw.rebound_module_names.contains(name)) return {};
  if (scope.bound) return {};
  if (auto binding = find_binding(rw, name)) return plain_target(member_target(rw, *binding));
  // The module's top level reaches its own def only once the def has run.
  if (!runs_after_the_module(rw) && !module_bound_before(rw, name, offset)) return {};
  bool found = false;
  return plain_target(rw.queries.own_target_slot(name, &found));
}

}  // namespace

bool contains_name_or_head(const NameSet& names, std::string_view name) {
  if (names.contains(name)) return true;
  const size_t dot = name.find('.');
  return dot != std::string_view::npos && names.contains(name.substr(0, dot));
}

namespace {

BindingScope find_binding_scope_now(const CallSiteRewriter& rw, std::string_view name) {
  if (class_body_reads_module(rw, name)) return {};
  for (size_t i = rw.frames.size(); i-- > 0;) {
    if (rw.frames[i].kind == ScopeKind::Class && i + 1 != rw.frames.size()) continue;
    const NameSets& record = rw.frames[i].record;
    if (record.bound.contains(name)) {
      return BindingScope{true, i, record.functions.contains(name) || record.classes.contains(name)};
    }
  }
  return {};
}

const Binding* find_binding_now(const CallSiteRewriter& rw, std::string_view name) {
  if (rw.directly_in_class_body()) {
    const Bindings& bindings = rw.innermost_class()->bindings;
    if (auto it = bindings.find(name); it != bindings.end()) return &it->second;
    if (class_body_reads_module(rw, name)) return module_entry(rw, name);
  }
  return scope_binding(rw, name);
}

template <class Value, class Compute>
Value remembered_lookup(const CallSiteRewriter& rw, std::vector<std::pair<std::string, Value>>& memo,
                        std::string_view name, Compute&& compute) {
  if (!rw.remember_symbols) return compute(rw, name);
  for (const auto& [key, value] : memo) {
    if (key == name) return value;
  }
  const Value value = compute(rw, name);
  memo.emplace_back(std::string(name), value);
  return value;
}

}  // namespace

BindingScope find_binding_scope(const CallSiteRewriter& rw, std::string_view name) {
  return remembered_lookup(rw, rw.remembered_scopes, name, find_binding_scope_now);
}

const Binding* find_binding(const CallSiteRewriter& rw, std::string_view name) {
  return remembered_lookup(rw, rw.remembered_bindings, name, find_binding_now);
}

const Binding* lookup_name_binding(const CallSiteRewriter& rw, std::string_view name) {
  if (!rw.frames.empty() && rw.frames.back().record.global.contains(name)) return module_entry(rw, name);
  if (class_body_reads_module(rw, name)) return module_entry(rw, name);
  const BindingScope scope = find_binding_scope(rw, name);
  for (size_t i = rw.frames.size(); i-- > 0;) {
    const ScopeFrame& frame = rw.frames[i];
    if (frame.kind != ScopeKind::Function) continue;
    auto it = frame.bindings.find(name);
    if (it == frame.bindings.end()) continue;
    if (!scope.bound || i == scope.position) return local_binding_in_doubt(rw, i, name) ? nullptr : &it->second;
  }
  if (scope.bound) return nullptr;
  return module_entry(rw, name);
}

bool reads_hidden_receiver(const CallSiteRewriter& rw, std::string_view name) {
  const Receiver* receiver = any_receiver(rw);
  return receiver != nullptr && receiver->parameter == name && receiver_hidden(rw, *receiver);
}

const FixTarget* nonlocal_rebound_definition(const CallSiteRewriter& rw, std::string_view name) {
  const BindingScope scope = find_binding_scope(rw, name);
  if (!scope.bound || !scope.by_definition || !rw.frames[scope.position].nonlocal_rebound.contains(name))
    return nullptr;
  return resolve_defined_name(rw, name, scope).target;
}

bool is_builtin_super(const CallSiteRewriter& rw, const Expr& expr) {
  const auto* name = dyn_cast<Name>(&expr);
  if (name == nullptr) return false;
  if (rw.known.super_names.contains(name->id)) {
    return !find_binding_scope(rw, name->id).bound && !contains_name_or_head(rw.rebound_module_names, name->id) &&
           !rw.module_assigned_names.contains(name->id);
  }
  return name->id == "super" && !find_binding_scope(rw, "super").bound && !find_binding(rw, "super") &&
         !rw.module_names.contains("super");
}

std::optional<CalleeSymbol> enclosing_class_symbol(const CallSiteRewriter& rw) {
  const ScopeFrame* code = rw.innermost_code();
  if (code == nullptr || !code->enclosing_class) return std::nullopt;
  return CalleeSymbol{ClassName{rw.module_path, *code->enclosing_class}, false, false};
}

namespace {

std::optional<CalleeSymbol> symbol_of_name(const CallSiteRewriter& rw, std::string_view name) {
  const Receiver* receiver = current_receiver(rw);
  if (receiver != nullptr && receiver->parameter == name) {
    return CalleeSymbol{ClassName{rw.module_path, receiver->class_qualname}, !receiver->is_classmethod, false};
  }
  bool lambda_binds = false;
  for (size_t i = depth(rw); i < rw.frames.size(); ++i)
    lambda_binds = lambda_binds || rw.frames[i].record.bound.contains(name);
  if (!lambda_binds) {
    for (size_t level = depth(rw); level >= 1; --level) {
      const bool class_level = is_class_level(rw, level);
      if (class_level && !(level == depth(rw) && rw.directly_in_class_body())) continue;
      if (level - 1 >= rw.frames.size()) continue;
      const NameSets& record = rw.frames[level - 1].record;
      if (record.classes.contains(name) && !record.assigned.contains(name)) {
        std::string qualname;
        if (class_level) {
          qualname = class_member_qualname(rw, name);
        } else {
          qualname = level_qualname(rw, level, name);
        }
        if (const auto& key = rw.queries.reexport(rw.module_path, qualname)) return CalleeSymbol{*key, false, false};
      }
      if (record.bound.contains(name)) break;
    }
  }
  if (!rw.frames.empty()) {
    const NameSets& innermost = rw.frames.back().record;
    if (auto it = innermost.aliases.find(name); it != innermost.aliases.end()) {
      return CalleeSymbol{it->second, true, false};
    }
    for (const ScopeFrame& frame : rw.frames) {
      if (frame.record.bound.contains(name)) return std::nullopt;
    }
  }
  if (name == "__class__" && rw.innermost_code() != nullptr) return enclosing_class_symbol(rw);
  if (rw.module_local_names.contains(name) || reads_rebound_module_key(rw, name)) return std::nullopt;
  if (const Binding* binding = find_binding(rw, name)) {
    const auto* member = binding->as_member();
    if (member == nullptr) return std::nullopt;
    if (const auto& key = rw.queries.reexport(member->path, member->name)) return CalleeSymbol{*key, false, false};
    return std::nullopt;
  }
  return CalleeSymbol{ClassName{rw.module_path, name}, false, false};
}

bool module_bound(const CallSiteRewriter& rw, std::string_view dotted) {
  auto binding = find_binding(rw, dotted);
  return binding && binding_module(*binding) != nullptr;
}

std::optional<CalleeSymbol> symbol_of_attribute(const CallSiteRewriter& rw, const Attribute& attribute) {
  const Receiver* receiver = current_receiver(rw);
  if (const auto* owner = dyn_cast<Name>(attribute.value);
      owner != nullptr && receiver != nullptr && owner->id == receiver->parameter &&
      attribute.attr.text == "__class__" && !receiver->is_classmethod) {
    return CalleeSymbol{ClassName{rw.module_path, receiver->class_qualname}, false, false};
  }
  if (const DottedName whole(rw.text, attribute); whole && module_bound(rw, *whole)) return std::nullopt;
  if (auto owner = resolve_callee_symbol(rw, *attribute.value); owner && !owner->is_instance && !owner->via_super) {
    const std::string nested = member_qualname(owner->key.qualname, attribute.attr.text);
    if (const auto& key = rw.queries.reexport(*owner->key.path, nested)) return CalleeSymbol{*key, false, false};
  }
  if (const DottedName dotted(rw.text, *attribute.value); dotted) {
    if (auto binding = find_binding(rw, *dotted)) {
      if (const auto* module = binding_module(*binding)) {
        return CalleeSymbol{ClassName{*module, attribute.attr.text}, false, false};
      }
    }
  }
  return std::nullopt;
}

std::optional<CalleeSymbol> symbol_of_call(const CallSiteRewriter& rw, const Call& call) {
  const Receiver* receiver = current_receiver(rw);
  if (const auto* callee = dyn_cast<Name>(call.func); callee != nullptr && callee->id == "type") {
    if (call.args.size() == 1 && call.keywords.empty() && receiver != nullptr && !receiver->is_classmethod) {
      const auto* argument = dyn_cast<Name>(call.args[0]);
      if (argument != nullptr && argument->id == receiver->parameter && !find_binding_scope(rw, "type").bound &&
          !find_binding(rw, "type") && !rw.module_names.contains("type")) {
        return CalleeSymbol{ClassName{rw.module_path, receiver->class_qualname}, false, false};
      }
    }
  }
  if (receiver != nullptr && call.keywords.empty() && is_builtin_super(rw, *call.func)) {
    const ClassName own{rw.module_path, receiver->class_qualname};
    bool proxy = call.args.empty();
    if (call.args.size() == 2) {
      // The first argument is a name read where the call runs: the method
      // sees the module's classes, not those of the class bodies around it,
      // and whatever the method itself binds to the name.
      const auto* cls = dyn_cast<Name>(call.args[0]);
      const auto* self = dyn_cast<Name>(call.args[1]);
      if (cls != nullptr && self != nullptr && self->id == receiver->parameter) {
        const std::optional<CalleeSymbol> named = symbol_of_name(rw, cls->id);
        proxy = named && !named->is_instance && !named->via_super && rw.queries.class_known(named->key) &&
                names_class(named->key.ref(), own);
      }
    }
    // In a classmethod the proxy is bound to the class: a plain method found
    // through it takes its instance as the first argument.
    if (proxy) return CalleeSymbol{own, !receiver->is_classmethod, true};
  }
  auto cls = resolve_callee_symbol(rw, *call.func);
  if (cls && !cls->is_instance && rw.queries.class_known(cls->key) && !rw.queries.makes_own_instances(cls->key)) {
    return CalleeSymbol{cls->key, true, false};
  }
  return std::nullopt;
}

}  // namespace

namespace {

std::optional<CalleeSymbol> find_callee_symbol(const CallSiteRewriter& rw, const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Name: return symbol_of_name(rw, cast<Name>(expr).id);
    case NodeKind::Attribute: return symbol_of_attribute(rw, cast<Attribute>(expr));
    case NodeKind::Call: return symbol_of_call(rw, cast<Call>(expr));
    case NodeKind::Subscript: {
      auto owner = resolve_callee_symbol(rw, *cast<Subscript>(expr).value);
      if (owner && !owner->is_instance) return CalleeSymbol{owner->key, false, owner->via_super};
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<CalleeSymbol> resolve_callee_symbol(const CallSiteRewriter& rw, const Expr& expr) {
  if (!rw.remember_symbols) return find_callee_symbol(rw, expr);
  for (const auto& [remembered, symbol] : rw.remembered_symbols) {
    if (remembered == &expr) return symbol;
  }
  auto symbol = find_callee_symbol(rw, expr);
  rw.remembered_symbols.emplace_back(&expr, symbol);
  return symbol;
}

SymbolMemoScope::SymbolMemoScope(const CallSiteRewriter& rewriter)
    : rewriter_(rewriter), outermost_(!rewriter.remember_symbols) {
  if (!outermost_) return;
  rewriter_.remember_symbols = true;
  rewriter_.remembered_symbols.clear();
  rewriter_.remembered_scopes.clear();
  rewriter_.remembered_bindings.clear();
}

SymbolMemoScope::~SymbolMemoScope() {
  if (!outermost_) return;
  rewriter_.remember_symbols = false;
  rewriter_.remembered_symbols.clear();
  rewriter_.remembered_scopes.clear();
  rewriter_.remembered_bindings.clear();
}

CallTarget resolve_call_target(const CallSiteRewriter& rw, const Expr& callee) {
  switch (callee.kind) {
    case NodeKind::Subscript: return resolve_call_target(rw, *cast<Subscript>(callee).value);
    case NodeKind::Name: {
      // A name reaches a target through a binding of the walk, or by a
      // qualified name of the module's own targets ending in it.
      const std::string_view name = cast<Name>(callee).id;
      if (!rw.queries.may_reach_target(name) && !bound_in_walk(rw, name)) return {};
      if (reads_rebound_module_name(rw, callee)) return {};
      return resolve_name(rw, name, callee.range.start);
    }
    case NodeKind::Attribute: {
      // An attribute reaches a target only by its own name, whatever its owner.
      const auto& attribute = cast<Attribute>(callee);
      if (!rw.queries.may_reach_target(attribute.attr.text) && !mangled_may_reach(rw, attribute.attr.text)) return {};
      if (reads_rebound_module_name(rw, callee)) return {};
      return resolve_attribute(rw, attribute);
    }
    default: return {};
  }
}

bool calls_self_instantiating_class(const CallSiteRewriter& rw, const Expr& expr) {
  const auto* call = dyn_cast<Call>(&expr);
  if (call == nullptr) return false;
  auto cls = resolve_callee_symbol(rw, *call->func);
  return cls && !cls->is_instance && rw.queries.makes_own_instances(cls->key);
}

void record_instance_binding(CallSiteRewriter& rw, std::string_view name, const Expr& value) {
  if (rw.frames.empty()) return;
  {
    const NameSets& record = rw.frames.back().record;
    if (!record.finished || !record.bound.contains(name) || record.rebound.contains(name) ||
        record.attribute_owners.contains(name)) {
      return;
    }
  }
  // An instance of a class the module rebinds may be of either class.
  const auto* call = dyn_cast<Call>(&value);
  if (calls_self_instantiating_class(rw, value) || (call != nullptr && calls_rebound_class(rw, *call->func))) {
    rw.frames.back().record.custom_instances.insert(std::string(name));
    return;
  }
  auto symbol = resolve_callee_symbol(rw, value);
  if (symbol && symbol->is_instance && !symbol->via_super) {
    model::DefinitionRef key = symbol->key.ref();
    rw.frames.back().record.aliases.insert_or_assign(std::string(name), std::move(key));
  }
}

bool mro_unavailable(const CallSiteRewriter& rw, const Expr& expr) {
  auto symbol = resolve_callee_symbol(rw, expr);
  if (!symbol) return false;
  return !rw.queries.order_available(symbol->key);
}

}  // namespace brevant::fix
