// Run-time reach of tied calls: the lookups Python makes that the class order
// of the checked classes alone does not show.
#include "fix/pass/dynamic_reach.h"

#include <string>

#include "fix/index/class_order.h"
#include "fix/index/outside_bases.h"
#include "fix/pass/call_rewriting.h"
#include "fix/pass/call_targets.h"

namespace brevant::fix {

using namespace python;

namespace {

bool binds(const model::DefinitionIndex& index, const model::DefinitionRef& cls, std::string_view member) {
  const auto* members = model::class_member_slots(index, cls);
  return members != nullptr && members->contains(member);
}

bool sets_on_receiver(const model::DefinitionIndex& index, const model::DefinitionRef& cls, std::string_view member) {
  auto found = index.receiver_attributes.find(cls);
  return found != index.receiver_attributes.end() && found->second.contains(member);
}

// The classes that a lookup on `key` walks: its order, else the class alone.
template <class Visit>
bool any_in_order(IndexQueries& queries, ClassName key, Visit&& visit) {
  const auto& order = queries.class_order(key);
  if (!order) return visit(key.ref());
  for (const model::DefinitionRef& cls : *order)
    if (visit(cls)) return true;
  return false;
}

// A lookup of `member` on an object whose class is exactly `key`: an
// instance (`instance`) or the class itself; with `after`, a super() lookup
// from that class on.
bool exact_reach_differs(CallSiteRewriter& rw, ClassName key, std::string_view member, bool instance,
                         const model::DefinitionRef* after) {
  const model::DefinitionIndex& index = rw.queries.index();
  // An attribute of the instance comes before the class's; __getattribute__
  // decides every lookup on the instance. super() reads neither.
  if (instance && after == nullptr && any_in_order(rw.queries, key, [&](const model::DefinitionRef& cls) {
        return sets_on_receiver(index, cls, member) || binds(index, cls, "__getattribute__");
      })) {
    return true;
  }
  return outside_base_first(index, key.ref(), after,
                            [&](const model::DefinitionRef& cls) { return binds(index, cls, member); });
}

// A lookup through `self`, `cls`, `type(self)` or `super()` in the methods of
// `key`: the object may be of any subclass, also of one that the checked
// bases do not show.
bool open_reach_differs(CallSiteRewriter& rw, const CalleeSymbol& symbol, std::string_view member) {
  std::string memo_key = symbol.key.path->native();
  memo_key.push_back('\0');
  memo_key.append(symbol.key.qualname);
  memo_key.push_back('\0');
  memo_key.append(member);
  memo_key.push_back(symbol.via_super ? '\1' : '\0');
  memo_key.push_back(symbol.is_instance ? '\1' : '\0');
  if (auto it = rw.dynamic_reaches.find(memo_key); it != rw.dynamic_reaches.end()) return it->second;

  const model::DefinitionRef key = symbol.key.ref();
  const model::DefinitionRef* after = symbol.via_super ? &key : nullptr;
  bool differs = exact_reach_differs(rw, symbol.key, member, symbol.is_instance, after);
  const std::vector<const model::DefinitionRef*>& subclasses = rw.subclasses(symbol.key);
  for (size_t i = 0; i < subclasses.size() && !differs; ++i)
    differs = exact_reach_differs(rw, *subclasses[i], member, symbol.is_instance, after);
  // A class whose bases may be any class may derive from this one; what it
  // gives the name decides where it does. A super() lookup starts after this
  // class, where only such a class's unknown bases could come in.
  if (!symbol.via_super && !differs) differs = rw.queries.tables().open_family_reaches(key, member, symbol.is_instance);
  rw.dynamic_reaches.emplace(std::move(memo_key), differs);
  return differs;
}

// `Codec["json"]`: a class that defines __class_getitem__, or whose metaclass
// defines __getitem__, gives whatever that returns.
bool subscript_replaces_class(CallSiteRewriter& rw, const Subscript& subscript) {
  auto owner = resolve_callee_symbol(rw, *subscript.value);
  if (!owner || owner->is_instance || !rw.queries.class_known(owner->key)) return false;
  const model::DefinitionIndex& index = rw.queries.index();
  return any_in_order(rw.queries, owner->key, [&](const model::DefinitionRef& cls) {
    if (binds(index, cls, "__class_getitem__")) return true;
    auto metas = index.metaclasses.find(cls);
    if (metas == index.metaclasses.end()) return false;
    for (const model::DefinitionRef& meta : metas->second) {
      if (any_in_order(rw.queries, meta,
                       [&](const model::DefinitionRef& in_meta) { return binds(index, in_meta, "__getitem__"); }))
        return true;
    }
    return false;
  });
}

bool is_constructor(const model::FixTarget& target) {
  return std::holds_alternative<model::ConstructorTarget>(target.kind) ||
         std::holds_alternative<model::DataclassConstructorTarget>(target.kind);
}

}  // namespace

bool reach_may_differ(CallSiteRewriter& rw, const Call& call, const model::FixTarget& target) {
  const Expr* callee = call.func;
  for (const Expr* part = callee; part != nullptr;) {
    if (const auto* subscript = dyn_cast<Subscript>(part)) {
      if (subscript_replaces_class(rw, *subscript)) return true;
      part = subscript->value;
    } else if (const auto* attribute = dyn_cast<Attribute>(part)) {
      part = attribute->value;
    } else {
      part = nullptr;
    }
  }
  while (const auto* subscript = dyn_cast<Subscript>(callee)) callee = subscript->value;
  const model::DefinitionIndex& index = rw.queries.index();

  if (const auto* attribute = dyn_cast<Attribute>(callee);
      attribute != nullptr && std::holds_alternative<model::MethodTarget>(target.kind)) {
    const std::string_view member = attribute->attr.text;
    if (auto open = open_receiver(rw, *attribute->value)) return open_reach_differs(rw, *open, member);
    auto owner = resolve_callee_symbol(rw, *attribute->value);
    if (!owner || !rw.queries.class_known(owner->key)) return false;
    if (index.replaceable_classes.contains(owner->key.ref())) return true;
    return exact_reach_differs(rw, owner->key, member, owner->is_instance, nullptr);
  }
  if (!is_constructor(target)) return false;
  auto cls = resolve_callee_symbol(rw, *callee);
  if (!cls || cls->is_instance || !rw.queries.class_known(cls->key)) return false;
  const model::DefinitionRef key = cls->key.ref();
  if (index.replaceable_classes.contains(key)) return true;
  return outside_base_first(index, key, nullptr, [&](const model::DefinitionRef& in_order) {
    return index.generated_init_classes.contains(in_order) || binds(index, in_order, "__init__");
  });
}

}  // namespace brevant::fix
