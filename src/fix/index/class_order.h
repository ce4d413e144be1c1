// Queries over the definition index that follow names through imports and
// re-exports, linearise class hierarchies (C3) and find inherited members.
// All are pure reads of the index: safe to call from any worker of the
// call-site pass without locks. None fails with an error; dead ends give none.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/definition_ref.h"
#include "records/fix_target.h"

namespace brevant::model {
struct DefinitionIndex;
}

namespace brevant::fix {

// A class among the checked files: canonical module path and the class's
// qualified name as the index records it.
using ClassKey = model::DefinitionRef;

// Follows (module, name) through module-level bindings to members of other
// checked modules until a module's fix targets have a slot for the name. The
// slot's target, or null when the slot is empty (a name registered twice),
// the chain ends at anything but a member binding, or it runs in a cycle.
const model::FixTarget* find_fix_target(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                        std::string_view name);

// Every fix target that (module, name) may hold when the chain passes a name
// that its module binds more than once, where find_fix_target finds none;
// empty when the chain passes no such name.
std::vector<const model::FixTarget*> rebound_fix_targets(const model::DefinitionIndex& index,
                                                         const std::filesystem::path& module, std::string_view name);

// Follows (module, name) the same way until it names a class the index knows
// (one with members or bases recorded); none otherwise.
std::optional<ClassKey> resolve_reexport(const model::DefinitionIndex& index, const std::filesystem::path& module,
                                         std::string_view name);

// The C3 method resolution order of `key`, the class itself first. `visited`
// holds the chain of classes being linearised (cycle detection) and is left
// as it was given. None when the hierarchy is inconsistent, cyclic, or
// reaches a class whose bases the index cannot vouch for.
std::optional<std::vector<ClassKey>> class_mro(const model::DefinitionIndex& index, const ClassKey& key,
                                               std::set<ClassKey>& visited);
std::optional<std::vector<ClassKey>> class_mro(const model::DefinitionIndex& index, const ClassKey& key);

// The order of `key` as the index's class_orders holds it; null when the table
// has no entry for it (then class_mro computes it).
const std::optional<std::vector<ClassKey>>* recorded_class_mro(const model::DefinitionIndex& index,
                                                               const ClassKey& key);

// The order of `key`: the recorded one, else one computed into `computed`,
// which must outlive the answer. Spares readers a copy of the recorded order.
const std::optional<std::vector<ClassKey>>& class_mro_ref(const model::DefinitionIndex& index, const ClassKey& key,
                                                          std::optional<std::vector<ClassKey>>& computed);

// The class and every checked class it derives from, each once, in no
// particular order: what stands in for a class order that cannot be computed.
std::vector<ClassKey> checked_ancestors(const model::DefinitionIndex& index, const ClassKey& key);

// The class_orders table for an otherwise complete index.
std::map<ClassKey, std::optional<std::vector<ClassKey>>> compute_class_orders(const model::DefinitionIndex& index);

// The fixed definition that `member` reaches on the class: the first class of
// its order (from the second with `via_super`) that binds the member decides,
// so an unfixed override hides a fixed inherited one. Without a computable
// order, a single-inheritance chain from the class stands in for it.
const model::FixTarget* find_class_member_target(const model::DefinitionIndex& index,
                                                 const std::filesystem::path& module, std::string_view class_qualname,
                                                 std::string_view member, bool via_super);
const model::FixTarget* find_class_member_target(const model::DefinitionIndex& index, const ClassKey& key,
                                                 std::string_view member, bool via_super);

// Whether calling the class may not go through its __init__: a __new__ in its
// order, a metaclass whose order has __call__, or an order (of the class or of
// a metaclass) that cannot be computed.
bool makes_own_instances(const model::DefinitionIndex& index, const ClassKey& key);

// The constructor that calling `key` runs (or that `super().__init__` in it
// reaches, with `via_super`): the first class of its order, as
// find_class_member_target walks it, that binds `__init__` or whose
// `__init__` is generated from its fields. `generated` tells which; `target`
// is that `__init__`'s fix target, or the generated constructor's, or null
// when it has none. No class: `cls` is null.
struct InitSource {
  const ClassKey* cls = nullptr;
  bool generated = false;
  const model::FixTarget* target = nullptr;
};
InitSource find_init_source(const model::DefinitionIndex& index, const ClassKey& key, bool via_super);

// The generated constructors' targets of the classes after `key` in its order
// (as find_init_source walks it): the dataclasses whose fields a generated
// constructor of `key` takes first.
struct GeneratedConstructor {
  const ClassKey* cls;
  const model::FixTarget* target;
};
std::vector<GeneratedConstructor> inherited_generated_constructors(const model::DefinitionIndex& index,
                                                                   const ClassKey& key);

// The name under which the generated constructor of a class is registered:
// the class's qualified name with every class nesting written as a scope
// ("Outer.Inner" -> "Outer.<locals>.Inner").
std::string generated_constructor_name(std::string_view class_qualname);

// Whether a call of the class may bypass the `__init__` it reaches, judged
// along the same classes as find_init_source: one of them binds `__new__` or
// has a base outside the checked files with a `__new__` of its own, or has a
// metaclass whose order binds `__call__` or cannot be computed.
bool init_may_be_bypassed(const model::DefinitionIndex& index, const ClassKey& key);

}  // namespace brevant::fix
