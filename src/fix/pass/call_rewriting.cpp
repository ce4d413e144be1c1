// Call rewriting: the argument texts a tied call must now pass and where
// they go, the refusals that keep a target's defaults instead, and the calls
// that cannot be tied but may reach a fixed definition.
#include "fix/pass/call_rewriting.h"

#include <algorithm>

#include <fmt/format.h>

#include "fix/index/class_order.h"
#include "fix/index/dataclass_vetoes.h"
#include "fix/index/veto_rules.h"
#include "fix/pass/call_targets.h"
#include "fix/pass/doubtful_bindings.h"
#include "fix/pass/dynamic_reach.h"
#include "support/name_order.h"

namespace brevant::fix {

using namespace python;

namespace {

bool is_trivia(const Token& token) {
  return token.kind == TokenKind::Comment || token.kind == TokenKind::NonLogicalNewline;
}

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

model::DefaultKey key_of(const FixTarget& target, const model::RemovedDefault& removed) {
  return model::DefaultKey{target.file, removed.range.start, removed.range.end};
}

// The expression an argument list reaches the callee through: `f` of f(...),
// `handlers` of handlers[0](...); none for other callees.
std::optional<std::string_view> callee_name(const Expr& callee) {
  if (const auto* name = dyn_cast<Name>(&callee)) return name->id;
  if (const auto* attribute = dyn_cast<Attribute>(&callee)) return attribute->attr.text;
  if (const auto* subscript = dyn_cast<Subscript>(&callee)) {
    if (const auto* name = dyn_cast<Name>(subscript->value)) return name->id;
    if (const auto* attribute = dyn_cast<Attribute>(subscript->value)) return attribute->attr.text;
  }
  return std::nullopt;
}

void refuse(CallSiteRewriter& rw, const Call& call, const FixTarget& target, std::string_view name,
            std::string_view reason) {
  rw.veto_target(target);
  rw.record_skipped_call(call.range.start, name, reason);
}

// `vetoed` only grows during the pass, so a name's keys need inserting once.
void veto_keys(CallSiteRewriter& rw, std::string_view name) {
  if (rw.vetoed_names.contains(name)) return;
  if (const auto* keys = rw.queries.defaults_by_name(name)) rw.vetoed.insert(keys->begin(), keys->end());
  rw.vetoed_names.emplace(name);
}

bool call_unpacks(const Call& call) {
  return std::any_of(call.args.begin(), call.args.end(), [](const Expr* a) { return isa<Starred>(a); }) ||
         std::any_of(call.keywords.begin(), call.keywords.end(), [](const Keyword* k) { return !k->arg.has_value(); });
}

std::set<std::string, support::NameLess> keyword_names(const Call& call) {
  std::set<std::string, support::NameLess> out;
  for (const Keyword* keyword : call.keywords) {
    if (keyword->arg) out.insert(std::string(keyword->arg->text));
  }
  return out;
}

// `type(it)` and `it.__class__` for a local instance `it`: the class it was
// made from, or one its binding may stand for. None for other expressions.
std::optional<CalleeSymbol> instance_class(const CallSiteRewriter& rw, const Expr& expr) {
  const Name* instance = nullptr;
  if (const auto* attribute = dyn_cast<Attribute>(&expr); attribute && attribute->attr.text == "__class__") {
    instance = dyn_cast<Name>(attribute->value);
  } else if (const auto* maker = dyn_cast<Call>(&expr)) {
    const auto* func = dyn_cast<Name>(maker->func);
    if (func != nullptr && func->id == "type" && maker->args.size() == 1 && maker->keywords.empty() &&
        !find_binding_scope(rw, "type").bound && !find_binding(rw, "type") && !rw.module_names.contains("type")) {
      instance = dyn_cast<Name>(maker->args[0]);
    }
  }
  if (instance == nullptr) return std::nullopt;
  auto symbol = resolve_callee_symbol(rw, *instance);
  if (!symbol || !symbol->is_instance || symbol->via_super) return std::nullopt;
  return CalleeSymbol{symbol->key, false, false};
}

// `cls(...)` in a classmethod, `self.__class__(...)`, `type(self)(...)`,
// and the same through any local instance (`type(it)(...)`): a
// class whose constructor the call cannot know, as any subclass may stand in
// for it. The removed constructor defaults of the class and its subclasses
// that the call may rely on.
std::vector<model::DefaultKey> class_family_keys(CallSiteRewriter& rw, const Expr& callee, const Call& call) {
  std::vector<model::DefaultKey> out;
  if (!isa<Name>(callee) && !isa<Attribute>(callee) && !isa<Call>(callee)) return out;
  auto symbol = resolve_callee_symbol(rw, callee);
  if (!symbol || symbol->is_instance) symbol = instance_class(rw, callee);
  if (!symbol || symbol->is_instance || !rw.queries.class_known(symbol->key)) return out;
  const std::vector<const model::DefinitionRef*>& subclasses = rw.subclasses(symbol->key);
  for (size_t i = 0; i <= subclasses.size(); ++i) {
    const ClassName cls = i < subclasses.size() ? ClassName(*subclasses[i]) : symbol->key;
    bool found = false;
    const FixTarget* constructor = rw.queries.target_slot(*cls.path, cls.qualname, &found);
    if (constructor == nullptr || !(std::holds_alternative<model::ConstructorTarget>(constructor->kind) ||
                                    std::holds_alternative<model::DataclassConstructorTarget>(constructor->kind))) {
      continue;
    }
    if (!call_unpacks(call)) {
      const uint32_t implicit = std::holds_alternative<model::ConstructorTarget>(constructor->kind) ? 1 : 0;
      auto appended = arguments_to_append(*constructor, implicit, call.args.size(), keyword_names(call));
      const auto* texts = std::get_if<AppendedArguments>(&appended);
      if (texts != nullptr && texts->empty()) continue;
    }
    for (const model::RemovedDefault& removed : constructor->removed_defaults)
      out.push_back(key_of(*constructor, removed));
  }
  return out;
}

}  // namespace

// The class that the owner of a method call stands for when, at run time, it
// may be any subclass: `self` or `cls` of the method being walked,
// `self.__class__`, `type(self)` and `super()`. None for every other owner.
std::optional<CalleeSymbol> open_receiver(const CallSiteRewriter& rw, const Expr& owner) {
  const ScopeFrame* code = rw.innermost_code();
  if (code == nullptr || !code->receiver) return std::nullopt;
  const Receiver& receiver = *code->receiver;
  bool open = false;
  if (const auto* name = dyn_cast<Name>(&owner)) {
    open = name->id == receiver.parameter;
  } else if (const auto* attribute = dyn_cast<Attribute>(&owner)) {
    const auto* value = dyn_cast<Name>(attribute->value);
    open = value != nullptr && value->id == receiver.parameter && attribute->attr.text == "__class__";
  } else if (const auto* maker = dyn_cast<Call>(&owner)) {
    const auto* func = dyn_cast<Name>(maker->func);
    open = is_builtin_super(rw, *maker->func) || (func != nullptr && func->id == "type");
  }
  if (!open) return std::nullopt;
  auto symbol = resolve_callee_symbol(rw, owner);
  if (!symbol || *symbol->key.path != rw.module_path || symbol->key.qualname != receiver.class_qualname) {
    return std::nullopt;
  }
  return symbol;
}

namespace {

// The class whose body binds `member` first in the order of `cls` (after
// `after` in it, for a `super()` written there), and what its slot holds:
// no class when no class of the order binds it; unknown (`known` false) when
// the order cannot be computed or lacks `after`. `cls` points into the order.
struct Reach {
  bool known = false;
  const model::DefinitionRef* cls = nullptr;
  const FixTarget* target = nullptr;
};

Reach member_reach(IndexQueries& queries, ClassName cls, std::string_view member, const ClassName* after) {
  const auto& order = queries.class_order(cls);
  // Without an order the member is looked up along a single-inheritance
  // chain, with or without `super()`.
  if (!order) return Reach{false, nullptr, queries.class_member_target(cls, member, false)};
  auto at = order->begin();
  if (after != nullptr) {
    at = std::find_if(order->begin(), order->end(),
                      [&](const model::DefinitionRef& ref) { return names_class(ref, *after); });
    if (at == order->end()) return {};
    ++at;
  }
  for (; at != order->end(); ++at) {
    const auto* members = model::class_member_slots(queries.index(), *at);
    if (members == nullptr) continue;
    if (auto slot = members->find(member); slot != members->end())
      return Reach{true, &*at, slot->second ? &*slot->second : nullptr};
  }
  return Reach{true, nullptr, nullptr};
}

// member_reach of a subclass of K laid out in `chain`, where `own` is
// member_reach of K itself (after K with `via_super`). From K on, a subclass
// with K's own order reaches what K reaches, so only the classes before K are
// looked at, and with `via_super` none.
Reach chain_reach(IndexQueries& queries, const SubclassChain& chain, const Reach& own, std::string_view member,
                  bool via_super) {
  if (!chain.ordered) return Reach{false, nullptr, queries.class_member_target(*chain.cls, member, false)};
  if (chain.same_tail && via_super) return own;
  size_t first = 0;
  if (via_super) {
    if (!chain.holds_key) return {};
    first = chain.after_key;
  }
  for (size_t i = first; i < chain.classes.size(); ++i) {
    const auto& [cls, members] = chain.classes[i];
    if (auto slot = members->find(member); slot != members->end())
      return Reach{true, cls, slot->second ? &*slot->second : nullptr};
  }
  if (chain.same_tail) return own;
  return Reach{true, nullptr, nullptr};
}

bool same_class(const model::DefinitionRef* a, const model::DefinitionRef* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// The fixed definitions other than `tied` that a method call through an open
// receiver may reach: those each subclass of `cls` finds for `member` (after
// `cls` itself with `via_super`); unfixed overrides are left out. A pure question of the index, asked again for
// every call through the same receiver, so the answer is remembered.
const Overrides& subclass_overrides(CallSiteRewriter& rw, ClassName key, std::string_view member, bool via_super,
                                    const FixTarget& tied) {
  std::string memo_key = key.path->native();
  memo_key.push_back('\0');
  memo_key.append(key.qualname);
  memo_key.push_back('\0');
  memo_key.append(member);
  memo_key.push_back(via_super ? '\1' : '\0');
  memo_key.append(std::to_string(reinterpret_cast<uintptr_t>(&tied)));
  if (auto it = rw.overrides.find(memo_key); it != rw.overrides.end()) return it->second;
  Overrides out;
  const ClassName* after = via_super ? &key : nullptr;
  const Reach own = member_reach(rw.queries, key, member, after);
  const auto note = [&](const Reach& reached) {
    // An override without a target of its own may still not take what the
    // call would be given.
    if (!own.known || !reached.known || !same_class(reached.cls, own.cls)) out.other_definition = true;
    const FixTarget* found = reached.target;
    if (found != nullptr && found != &tied &&
        std::find(out.targets.begin(), out.targets.end(), found) == out.targets.end()) {
      out.targets.push_back(found);
    }
  };
  const SubclassChains& table = rw.subclass_chains(key);
  if (!table.key_ordered) {
    for (const model::DefinitionRef* cls : rw.subclasses(key)) note(member_reach(rw.queries, *cls, member, after));
    return rw.overrides.emplace(std::move(memo_key), std::move(out)).first->second;
  }
  for (const SubclassChain& chain : table.chains) note(chain_reach(rw.queries, chain, own, member, via_super));
  return rw.overrides.emplace(std::move(memo_key), std::move(out)).first->second;
}

std::vector<const FixTarget*> overriding_targets(CallSiteRewriter& rw, const Expr& callee, const FixTarget& tied,
                                                 bool* other_definition) {
  const Expr* reached = &callee;
  while (const auto* subscript = dyn_cast<Subscript>(reached)) reached = subscript->value;
  const auto* attribute = dyn_cast<Attribute>(reached);
  if (attribute == nullptr || !std::holds_alternative<model::MethodTarget>(tied.kind)) return {};
  auto symbol = open_receiver(rw, *attribute->value);
  if (!symbol) return {};
  const Overrides& found = subclass_overrides(rw, symbol->key, attribute->attr.text, symbol->via_super, tied);
  if (found.other_definition) *other_definition = true;
  return found.targets;
}

// `Base.__init__(self, ...)` where that __init__ is generated: the instance
// comes first, which the generated constructor's fields leave out, so the
// call is not tied and keeps every default it may rely on.
std::vector<model::DefaultKey> generated_init_keys(CallSiteRewriter& rw, const Expr& callee) {
  std::vector<model::DefaultKey> out;
  const auto* attribute = dyn_cast<Attribute>(&callee);
  if (attribute == nullptr || attribute->attr.text != "__init__") return out;
  auto symbol = resolve_callee_symbol(rw, *attribute->value);
  if (!symbol || symbol->is_instance) return out;
  const InitSource init = find_init_source(rw.queries.index(), symbol->key.ref(), false);
  if (!init.generated || init.target == nullptr) return out;
  for (const model::RemovedDefault& removed : init.target->removed_defaults)
    out.push_back(key_of(*init.target, removed));
  out.insert(out.end(), init.target->inherited_keys.begin(), init.target->inherited_keys.end());
  return out;
}

void add_candidates(CallSiteRewriter& rw, std::set<model::DefinitionRef>& candidates,
                    const std::filesystem::path& module, std::string_view name) {
  if (const auto* aliases = rw.assigned_aliases(module, name))
    candidates.insert(aliases->begin(), aliases->end());
}

void rewrite_untied_call(CallSiteRewriter& rw, const Call& call, std::string_view name) {
  const Expr& callee = *call.func;
  const bool order_unknown = (isa<Name>(callee) || isa<Attribute>(callee)) && mro_unavailable(rw, callee);

  std::set<model::DefinitionRef> candidates;
  for (const Expr* part = &callee; part != nullptr;) {
    if (const auto* attribute = dyn_cast<Attribute>(part)) {
      if (const DottedName dotted(rw.text, *attribute); dotted) add_candidates(rw, candidates, rw.module_path, *dotted);
      if (const DottedName owner(rw.text, *attribute->value); owner) {
        if (auto binding = find_binding(rw, *owner)) {
          if (const auto* module = binding_module(*binding)) {
            add_candidates(rw, candidates, *module, attribute->attr.text);
          }
        }
      }
      part = attribute->value;
    } else if (const auto* subscript = dyn_cast<Subscript>(part)) {
      part = subscript->value;
    } else if (const auto* plain = dyn_cast<Name>(part)) {
      add_candidates(rw, candidates, rw.module_path, plain->id);
      if (auto binding = find_binding(rw, plain->id)) {
        if (const auto* member = binding->as_member()) add_candidates(rw, candidates, member->path, member->name);
      }
      part = nullptr;
    } else {
      part = nullptr;
    }
  }
  std::vector<model::DefaultKey> constructor_keys = constructor_default_keys(rw.index, candidates);
  for (model::DefaultKey& key : class_family_keys(rw, callee, call)) constructor_keys.push_back(std::move(key));
  for (model::DefaultKey& key : generated_init_keys(rw, callee)) constructor_keys.push_back(std::move(key));

  const std::vector<const FixTarget*> doubtful = doubtful_targets(rw, callee);
  for (const FixTarget* target : doubtful) rw.veto_target(*target);
  // `obj._C__m()` may reach the private `__m` of a class named C.
  bool private_member = false;
  if (isa<Attribute>(callee)) {
    for (const MangledName& reading : mangled_readings(name)) {
      if (!rw.queries.is_fixed_name(reading.member)) continue;
      veto_keys(rw, reading.member);
      private_member = true;
    }
  }
  if (!rw.queries.is_fixed_name(name) && !order_unknown && constructor_keys.empty() && doubtful.empty() &&
      !private_member) {
    return;
  }

  bool by_name = order_unknown;
  if (const auto* attribute = dyn_cast<Attribute>(&callee)) {
    const Expr& owner = *attribute->value;
    if (mro_unavailable(rw, owner)) by_name = true;
    if (const auto* owner_name = dyn_cast<Name>(&owner)) {
      if (!rw.frames.empty() && rw.frames.back().record.custom_instances.contains(owner_name->id)) by_name = true;
    } else if (calls_self_instantiating_class(rw, owner)) {
      by_name = true;
    }
  }
  if (const DottedName dotted(rw.text, callee); dotted && contains_name_or_head(rw.rebound_module_names, *dotted)) {
    by_name = true;
  }
  if (const auto* plain = dyn_cast<Name>(&callee)) {
    if (reads_builtin_bound_later(rw, plain->id)) by_name = true;
    const BindingScope scope = find_binding_scope(rw, plain->id);
    if (scope.bound && !scope.by_definition) by_name = true;
    if (rw.directly_in_class_body() && rw.innermost_class()->rebound_names.contains(plain->id)) {
      by_name = true;
    }
  }
  const Expr* innermost = &callee;
  while (const auto* attribute = dyn_cast<Attribute>(innermost)) innermost = attribute->value;
  if (const auto* owner = dyn_cast<Name>(innermost)) {
    if (auto binding = find_binding(rw, owner->id); binding && binding_is_local(*binding)) by_name = true;
    if (function_binding_in_doubt(rw, owner->id)) by_name = true;
    // A receiver bound again may still hold an instance of its class, or of any other.
    const auto* method = dyn_cast<Attribute>(&callee);
    if (method != nullptr && method->value == innermost && reads_hidden_receiver(rw, owner->id)) by_name = true;
  }
  // `pkg.mod.f()` where `pkg.mod` may not be the submodule.
  if (const auto* method = dyn_cast<Attribute>(&callee); method != nullptr && isa<Attribute>(method->value)) {
    if (const DottedName owner(rw.text, *method->value); owner) {
      if (auto binding = find_binding(rw, *owner); binding && binding_is_local(*binding)) by_name = true;
    }
  }
  if (by_name) {
    veto_keys(rw, name);
    if (order_unknown) veto_keys(rw, "__init__");
  }
  rw.vetoed.insert(constructor_keys.begin(), constructor_keys.end());
  rw.record_skipped_call(call.range.start, name, kUntiedCall);
}

}  // namespace

std::variant<AppendedArguments, std::string> arguments_to_append(
    const FixTarget& target, uint32_t implicit_positionals, size_t positional_count,
    const std::set<std::string, support::NameLess>& keywords) {
  AppendedArguments out;
  const size_t filled = implicit_positionals + positional_count;
  const std::vector<size_t> positions = removed_default_positions(target);
  for (size_t i = 0; i < positions.size(); ++i) {
    const model::RemovedDefault& removed = target.removed_defaults[i];
    const bool positional = positions[i] != std::string::npos;
    const size_t position = positional ? positions[i] : 0;
    // A keyword spelled like a positional-only parameter does not fill it:
    // Python hands it to `**kwargs`, or rejects the call.
    const bool positional_only = positional && position < target.positional_only_count;
    if (!positional_only && keywords.contains(removed.name)) continue;
    if (positional && position < filled) continue;
    if (!removed.literal_text) {
      return fmt::format(
          "the default removed from `{}` is not a literal, so repeating it here could change what "
          "the call means",
          removed.name);
    }
    if (!positional_only) {
      out.keyword.push_back(fmt::format("{}={}", removed.name, *removed.literal_text));
      out.keyword_supplies.push_back(key_of(target, removed));
    } else if (position == filled + out.positional.size()) {
      out.positional.push_back(*removed.literal_text);
      out.positional_supplies.push_back(key_of(target, removed));
    } else {
      return fmt::format("`{}` is positional-only and cannot be appended to this call", removed.name);
    }
  }
  return out;
}

std::optional<std::string_view> insertion_refusal(const CallSiteRewriter& rw, const AppendedArguments& texts) {
  std::string all = join(texts.positional);
  all += '\0';
  all += join(texts.keyword);
  const bool non_ascii =
      std::any_of(all.begin(), all.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (non_ascii && rw.declares_other_encoding) {
    return "the file declares an encoding other than UTF-8, so the text of the removed default cannot be copied into "
           "it as written";
  }
  const bool line_break = all.find_first_of("\r\n") != std::string::npos;
  for (const FormatField& field : rw.format_fields) {
    if (field.self_documenting) {
      return "the call is inside an f-string field written with `=`, which prints the call as written";
    }
    // Python before 3.12 ends the f-string at its delimiter, and rejects a
    // backslash, a comment and (in a single-quoted f-string) a line break
    // anywhere in a replacement field.
    if (field.delimiter.empty()) continue;
    if (all.find('\\') != std::string::npos) {
      return "the text to insert holds a backslash, which Python before 3.12 rejects inside an f-string's "
             "replacement field";
    }
    if (all.find(field.delimiter) != std::string::npos) {
      return "the text to insert holds the quote that ends the f-string around the call, which Python before 3.12 "
             "rejects";
    }
    if (line_break && field.delimiter.size() == 1) {
      return "the text to insert spans lines, which Python before 3.12 rejects inside a single-quoted f-string's "
             "replacement field";
    }
    if (line_break && all.find('#') != std::string::npos) {
      return "the text to insert holds a `#` over several lines, which Python before 3.12 may take for a comment "
             "inside an f-string's replacement field";
    }
  }
  return std::nullopt;
}

uint32_t argument_end(const CallSiteRewriter& rw, const Call& call, const Node& argument) {
  TextRange range = argument.range;
  const uint32_t closing = call.range.end == 0 ? 0 : call.range.end - 1;
  const auto& tokens = rw.tokens;
  for (;;) {
    auto next = std::lower_bound(tokens.begin(), tokens.end(), range.end,
                                 [](const Token& token, uint32_t offset) { return token.range.start < offset; });
    while (next != tokens.end() && is_trivia(*next)) ++next;
    auto before = std::lower_bound(tokens.begin(), tokens.end(), range.start,
                                   [](const Token& token, uint32_t offset) { return token.range.start < offset; });
    if (next == tokens.end() || before == tokens.begin()) break;
    auto prev = before - 1;
    while (prev != tokens.begin() && is_trivia(*prev)) --prev;
    // The `)` right after a balanced argument closes the `(` right before it;
    // the call's own closing parenthesis ends the search.
    if (prev->op != Op::LPar || next->op != Op::RPar || next->range.start >= closing) break;
    range = TextRange{prev->range.start, next->range.end};
  }
  return range.end;
}

std::vector<model::DefaultKey> constructor_default_keys(const model::DefinitionIndex& index,
                                                        const std::set<model::DefinitionRef>& candidates) {
  std::vector<model::DefaultKey> out;
  for (const model::DefinitionRef& candidate : candidates) {
    const auto* slots = module_targets(index, candidate.path);
    if (slots == nullptr) continue;
    for (const auto& [name, slot] : *slots) {
      if (!slot) continue;
      const bool constructor = std::holds_alternative<model::ConstructorTarget>(slot->kind) ||
                               std::holds_alternative<model::DataclassConstructorTarget>(slot->kind);
      if (!constructor) continue;
      if (name != candidate.qualname &&
          !(name.size() > candidate.qualname.size() && name.starts_with(candidate.qualname) &&
            name[candidate.qualname.size()] == '.')) {
        continue;
      }
      for (const model::RemovedDefault& removed : slot->removed_defaults) out.push_back(key_of(*slot, removed));
    }
  }
  return out;
}

void rewrite_call(CallSiteRewriter& rw, const Call& call) {
  const SymbolMemoScope memo(rw);
  auto name = callee_name(*call.func);
  if (!name) {
    if (const auto* maker = dyn_cast<Call>(call.func)) {
      auto keys = class_family_keys(rw, *maker, call);
      if (!keys.empty()) {
        rw.vetoed.insert(keys.begin(), keys.end());
        auto inner = callee_name(*maker->func);
        rw.record_skipped_call(call.range.start, inner ? *inner : std::string_view("type"), kUntiedCall);
      }
    }
    return;
  }
  const CallTarget tie = resolve_call_target(rw, *call.func);
  if (tie.target == nullptr) {
    rewrite_untied_call(rw, call, *name);
    return;
  }
  const FixTarget& target = *tie.target;
  // Whatever becomes of the call, it may reach these definitions as well.
  bool other_definition = false;
  const std::vector<const FixTarget*> overrides = overriding_targets(rw, *call.func, target, &other_definition);
  for (const FixTarget* other : overrides) rw.veto_target(*other);
  if (!target.rewritable) {
    refuse(rw, call, target, *name,
           std::holds_alternative<model::DataclassConstructorTarget>(target.kind)
               ? "the dataclass inherits fields, so its constructor is not known from the file that defines it"
               : "the class makes its own instances, so the constructor it inherits is not what this call reaches");
    return;
  }
  if (call_unpacks(call)) {
    refuse(rw, call, target, *name, "the call unpacks `*` or `**` arguments, so its arguments are not known");
    return;
  }
  if (reach_may_differ(rw, call, target)) {
    // The call passes what it relied on already, or keeps the defaults.
    auto appended = arguments_to_append(target, tie.implicit_positionals, call.args.size(), keyword_names(call));
    const auto* texts = std::get_if<AppendedArguments>(&appended);
    if (texts != nullptr && texts->empty()) return;
    rw.veto_target(target);
    rw.record_skipped_call(call.range.start, *name, kUntiedCall);
    return;
  }
  if (!overrides.empty()) {
    refuse(rw, call, target, *name,
           "a subclass overrides the method, so the call may reach a definition with other defaults");
    return;
  }
  auto appended = arguments_to_append(target, tie.implicit_positionals, call.args.size(), keyword_names(call));
  if (const auto* reason = std::get_if<std::string>(&appended)) {
    refuse(rw, call, target, *name, *reason);
    return;
  }
  AppendedArguments& texts = std::get<AppendedArguments>(appended);
  if (texts.empty()) return;
  if (other_definition) {
    refuse(rw, call, target, *name,
           "a subclass overrides the method, so the call may reach a definition that does not take the arguments it "
           "would be given");
    return;
  }
  for (const Expr* argument : call.args) {
    if (const auto* generator = dyn_cast<GeneratorExp>(argument); generator && !generator->parenthesized) {
      refuse(rw, call, target, *name,
             "the call's argument is a bare generator expression, which Python allows only when it is the only one");
      return;
    }
  }
  if (auto reason = insertion_refusal(rw, texts)) {
    refuse(rw, call, target, *name, *reason);
    return;
  }

  const uint32_t site = call.range.start;
  uint32_t end = 0;
  bool first = true;
  for (const Expr* argument : call.args) {
    const uint32_t argument_stop = argument_end(rw, call, *argument);
    end = first ? argument_stop : std::max(end, argument_stop);
    first = false;
  }
  for (const Keyword* keyword : call.keywords) {
    const uint32_t keyword_stop = std::max(keyword->range.end, argument_end(rw, call, *keyword->value));
    end = first ? keyword_stop : std::max(end, keyword_stop);
    first = false;
  }

  if (!call.keywords.empty()) {
    if (!texts.positional.empty()) {
      const uint32_t at = call.keywords.front()->range.start;
      rw.edits.push_back(Edit{fmt::format("{}, ", join(texts.positional)), at, at, site, texts.positional_supplies});
    }
    if (!texts.keyword.empty()) {
      rw.edits.push_back(Edit{fmt::format(", {}", join(texts.keyword)), end, end, site, texts.keyword_supplies});
    }
    return;
  }
  std::vector<std::string> all = texts.positional;
  all.insert(all.end(), texts.keyword.begin(), texts.keyword.end());
  std::vector<model::DefaultKey> supplies = texts.positional_supplies;
  supplies.insert(supplies.end(), texts.keyword_supplies.begin(), texts.keyword_supplies.end());
  if (!call.args.empty()) {
    rw.edits.push_back(Edit{fmt::format(", {}", join(all)), end, end, site, std::move(supplies)});
  } else {
    const uint32_t at = call.range.end - 1;
    rw.edits.push_back(Edit{join(all), at, at, site, std::move(supplies)});
  }
}

void rewrite_implicit_call(CallSiteRewriter& rw, const Expr& callee) {
  {
    const SymbolMemoScope memo(rw);
    const CallTarget tie = resolve_call_target(rw, callee);
    if (tie.target != nullptr && (std::holds_alternative<model::FunctionTarget>(tie.target->kind) ||
                                  std::holds_alternative<model::MethodTarget>(tie.target->kind))) {
      return;
    }
  }
  rw.callee_ranges.insert(CallSiteRewriter::range_key(callee.range));
  // The call as if written `C()` right after the name: its closing
  // parenthesis stands one past the name's end, so the texts of a call
  // without arguments go at the name's end.
  Call call{};
  call.kind = NodeKind::Call;
  call.range = TextRange{callee.range.start, callee.range.end + 1};
  call.func = const_cast<Expr*>(&callee);
  const size_t before = rw.edits.size();
  rewrite_call(rw, call);
  for (size_t i = before; i < rw.edits.size(); ++i) rw.edits[i].text = fmt::format("({})", rw.edits[i].text);
}

}  // namespace brevant::fix
