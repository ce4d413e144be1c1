// Bindings that may not hold where a call runs (doubtful_bindings.h).
#include "fix/pass/doubtful_bindings.h"

#include <algorithm>

#include "fix/index/class_order.h"
#include "fix/pass/call_targets.h"
#include "model/builtin_names.h"

namespace brevant::fix {

using namespace python;

namespace {

// Facts are stored only for keys that need them, so null means the key is not in doubt. What
// counts is whether the bindings differ: a name bound twice to the same thing passes.
bool bound_more_than_once(const CallSiteRewriter& rw, std::string_view key) {
  const CallSiteRewriter::HistoryFacts* facts = rw.history_facts(key);
  return facts != nullptr && facts->differs;
}

// Takes off only the outer subscripts: `Box[int][str]` becomes `Box`, while `a[0].b` stays as it
// is because its outermost node is an attribute.
const Expr* strip_subscripts(const Expr* expr) {
  while (const auto* subscript = dyn_cast<Subscript>(expr)) expr = subscript->value;
  return expr;
}

// `a.b[int]` gives `a`. `a[0].b` gives null, since the walk down the attributes ends at a
// subscript and not at a name.
const Name* head_name(const Expr& callee) {
  const Expr* at = strip_subscripts(&callee);
  while (const auto* attribute = dyn_cast<Attribute>(at)) at = attribute->value;
  return dyn_cast<Name>(at);
}

// The keys a dotted callee reads through: "a", "a.b", ... up to the whole text.
template <class Visit>
void for_each_prefix(std::string_view dotted, Visit&& visit) {
  // "a.b.c" is visited as "a", "a.b", then "a.b.c" by the last call; a plain name is visited once.
  // The keys are views into `dotted`.
  for (size_t dot = dotted.find('.'); dot != std::string_view::npos; dot = dotted.find('.', dot + 1))
    visit(dotted.substr(0, dot));
  visit(dotted);
}

// Whether a read of the module's key may find another binding than the walk's.
bool module_key_in_doubt(const CallSiteRewriter& rw, std::string_view key, bool later) {
  // Module-level code runs in the order of the walk, so there only a rebinding made from a nested
  // scope casts doubt. For code that runs later, differing bindings are enough.
  if (!later && !rw.globally_rebound_keys.contains(key)) return false;
  return bound_more_than_once(rw, key);
}

// What a binding under `key` gives the callee `dotted`: the member it names,
// or the module's top-level name right after it.
const FixTarget* reached_through(const CallSiteRewriter& rw, std::string_view key, const Binding& binding,
                                 std::string_view dotted) {
  // A member binding answers only for the whole callee: with `f` bound to a member, `f` reaches it
  // but `f.x` reaches nothing.
  if (const auto* member = binding.as_member()) {
    return key == dotted ? rw.queries.fix_target(member->path, member->name) : nullptr;
  }
  const auto* module = binding_module(binding);
  if (module == nullptr || dotted.size() <= key.size() + 1 || dotted[key.size()] != '.') return nullptr;
  const std::string_view rest = dotted.substr(key.size() + 1);
  // Only a name directly in the module is looked up: under key "pkg", "pkg.run" asks for "run",
  // while "pkg.sub.run" leaves "sub.run" and yields null.
  if (rest.find('.') != std::string_view::npos) return nullptr;
  return rw.queries.fix_target(*module, rest);
}

const std::vector<const FixTarget*>& remembered_rebound_targets(const CallSiteRewriter& rw,
                                                               const std::filesystem::path& module,
                                                               std::string_view name) {
  // The key is built in a string kept on the rewriter, so repeated lookups can reuse its storage.
  // The NUL between path and name keeps pairs apart that would otherwise join to the same text,
  // such as "ab" + "c" and "a" + "bc".
  std::string& key = rw.rebound_targets_key;
  key.assign(module.native());
  key.push_back('\0');
  key.append(name);
  if (auto it = rw.rebound_targets.find(key); it != rw.rebound_targets.end()) return it->second;
  return rw.rebound_targets.emplace(key, rebound_fix_targets(rw.index, module, name)).first->second;
}

}  // namespace

// With no frame open the walk is at module level. Otherwise the innermost position's count
// decides, so it must also cover the deferred frames around it.
bool runs_after_the_module(const CallSiteRewriter& rw) {
  return !rw.frame_positions.empty() && rw.frame_positions.back().runs_later > 0;
}

// Has to run before the other queries here, which read the history and the facts drawn from it.
// The history must then stay unchanged, because the facts keep pointers into it.
void collect_module_binding_history(CallSiteRewriter& rw, List<Stmt> body) {
  model::collect_binding_history(body, rw.module_path, rw.canonical_files, rw.module_binding_history, rw.import_cache);
  for (const auto& [key, events] : rw.module_binding_history) {
    const bool differs = model::binds_different_things(events);
    // A dotted key's head may be rebound meanwhile; only plain names are
    // followed. Called before the module binds it, a function reaches the builtin.
    const bool followed = key.find('.') == std::string::npos && !model::is_builtin_name(key);
    // As the events do not differ, the first stands for them all. A name bound by a def or class
    // has no binding in its event and so gets no `later`.
    const Binding* later =
        followed && !differs && !events.empty() && events.front().binding ? &*events.front().binding : nullptr;
    if (differs || later != nullptr) {
      rw.module_history_facts.emplace(key, CallSiteRewriter::HistoryFacts{differs, later});
      rw.history_fact_keys.insert(key);
    }
    // Stores the head alone, so a differing "a.b" files "a". Readers can then dismiss most callees
    // with one lookup before trying their prefixes.
    if (differs) rw.differing_heads.insert(std::string_view(key).substr(0, key.find('.')));
    const bool nested = std::any_of(events.begin(), events.end(),
                                    [](const model::BindingEvent& event) { return event.in_nested_scope; });
    // A nested rebinding matters only if it changes what the name holds; a `global` that binds the
    // same thing again leaves the key usable.
    if (nested && differs) rw.globally_rebound_keys.insert(key);
  }
  rw.history_fact_keys.seal();
}

// A rebinding through `nonlocal` casts doubt wherever the code runs. The def's own rebindings
// matter only across a deferred boundary: with a count of 1 at the def and 2 inside its lambda the
// binding is in doubt, with 1 at both it is not. Only the head is tested, so rebinding `a` also
// puts "a.b" in doubt.
bool local_binding_in_doubt(const CallSiteRewriter& rw, size_t position, std::string_view key) {
  const std::string_view head = key.substr(0, key.find('.'));
  const ScopeFrame& frame = rw.frames[position];
  if (frame.nonlocal_rebound.contains(head)) return true;
  if (!frame.record.rebound.contains(head)) return false;
  // The frames after `position` hold one that runs later.
  return rw.frame_positions.back().runs_later > rw.frame_positions[position].runs_later;
}

// Searches from the innermost frame out and stops at the first function that maps the key, since
// that binding hides the outer ones. Class frames are passed over.
bool function_binding_in_doubt(const CallSiteRewriter& rw, std::string_view key) {
  for (size_t i = rw.frames.size(); i-- > 0;) {
    const ScopeFrame& frame = rw.frames[i];
    if (frame.kind == ScopeKind::Function && frame.bindings.contains(key)) return local_binding_in_doubt(rw, i, key);
  }
  return false;
}

// Null also when the module's bindings of the name differ, or when it is a builtin's name, because
// `later` is left unset for both.
const Binding* later_module_binding(const CallSiteRewriter& rw, std::string_view name) {
  if (!runs_after_the_module(rw)) return nullptr;
  const CallSiteRewriter::HistoryFacts* facts = rw.history_facts(name);
  return facts == nullptr ? nullptr : facts->later;
}

// For a def that calls `open` above the module's own import of `open`, this holds until the walk
// reaches that import and `module_bindings` has the name. Events without a binding, such as a def,
// count too.
bool reads_builtin_bound_later(const CallSiteRewriter& rw, std::string_view name) {
  if (!runs_after_the_module(rw) || !model::is_builtin_name(name) || rw.module_bindings.contains(name)) return false;
  auto it = rw.module_binding_history.find(name);
  return it != rw.module_binding_history.end() && !it->second.empty();
}

// The comparison is strict: with a single event at offset 120, a read at 80 gives false and so
// does one at 120, while one at 200 gives true.
bool module_bound_before(const CallSiteRewriter& rw, std::string_view name, uint32_t offset) {
  auto it = rw.module_binding_history.find(name);
  if (it == rw.module_binding_history.end()) return true;
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](const model::BindingEvent& event) { return event.offset < offset; });
}

// Repeated entries are not filtered here; `doubtful_targets` drops duplicates when it gathers the
// definitions.
void remember_doubt(CallSiteRewriter& rw, std::string key, Binding binding) {
  std::vector<DoubtfulBinding>& present = rw.frames.empty() ? rw.module_doubts : rw.frames.back().doubts;
  present.push_back({std::move(key), std::move(binding)});
}

// The unchecked `find` relies on `changed_binding_keys` returning only keys that its first
// argument holds.
void remember_changed_bindings(CallSiteRewriter& rw, const Bindings& current, const Bindings& snapshot) {
  const auto remember = [&](const Bindings& changed, const Bindings& other) {
    for (const std::string& key : changed_binding_keys(changed, other))
      remember_doubt(rw, key, changed.find(key)->second);
  };
  // Both directions are needed: a key bound on both sides to different things must leave both
  // bindings in doubt, and a key present on one side only is found by one pass alone.
  remember(current, snapshot);
  remember(snapshot, current);
}

// One doubtful prefix is enough: if `a` is rebound, "a.b.f" is in doubt even though "a.b" and
// "a.b.f" have no history of their own.
bool reads_rebound_module_key(const CallSiteRewriter& rw, std::string_view dotted) {
  if (rw.module_binding_history.empty()) return false;
  if (!rw.differing_heads.contains(dotted.substr(0, dotted.find('.')))) return false;
  const bool later = runs_after_the_module(rw);
  if (!later && rw.globally_rebound_keys.empty()) return false;
  bool rebound = false;
  for_each_prefix(dotted, [&](std::string_view key) { rebound = rebound || module_key_in_doubt(rw, key, later); });
  return rebound;
}

bool reads_rebound_module_name(const CallSiteRewriter& rw, const Expr& callee) {
  if (rw.module_binding_history.empty()) return false;
  if (rw.globally_rebound_keys.empty() && !runs_after_the_module(rw)) return false;
  const Name* head = head_name(callee);
  if (head == nullptr || !rw.differing_heads.contains(head->id)) return false;
  // A binding in an open scope hides the module's, so the module's history says nothing about this
  // read.
  if (find_binding_scope(rw, head->id).bound) return false;
  if (rw.function_binding(head->id) != nullptr) return false;
  const DottedName dotted(rw.text, *strip_subscripts(&callee));
  if (!dotted) return false;
  return reads_rebound_module_key(rw, *dotted);
}

bool calls_rebound_class(const CallSiteRewriter& rw, const Expr& callee) {
  if (!reads_rebound_module_name(rw, callee)) return false;
  const Expr* stripped = strip_subscripts(&callee);
  const DottedName dotted(rw.text, *stripped);
  if (!dotted) return false;
  const auto is_class = [&](ClassName cls) { return rw.queries.class_known(cls); };
  // The module's own class statements leave events without a binding, so the loop below cannot
  // find them and the class is looked up by name here.
  if (isa<Name>(stripped) && is_class(ClassName{rw.module_path, *dotted})) return true;
  bool found = false;
  for_each_prefix(*dotted, [&](std::string_view key) {
    auto it = rw.module_binding_history.find(key);
    if (found || it == rw.module_binding_history.end()) return;
    for (const model::BindingEvent& event : it->second) {
      if (!event.binding) continue;
      // An imported name is followed through its re-export to the class; this applies only when
      // the key is the entire callee.
      if (const auto* member = event.binding->as_member(); member != nullptr && key == *dotted) {
        const auto& reexported = rw.queries.reexport(member->path, member->name);
        found = found || (reexported && is_class(*reexported));
      } else if (const auto* module = binding_module(*event.binding);
                 module != nullptr && (*dotted).size() > key.size() + 1 && (*dotted)[key.size()] == '.') {
        const std::string_view rest = (*dotted).substr(key.size() + 1);
        found = found || (rest.find('.') == std::string_view::npos && is_class(ClassName{*module, rest}));
      }
    }
  });
  return found;
}

// Gathers from three sources: bindings dropped in open scopes, names that the target module
// rebinds itself, and this module's history. The result keeps the order of discovery without
// duplicates, and is empty for a callee that is not a dotted name.
std::vector<const FixTarget*> doubtful_targets(const CallSiteRewriter& rw, const Expr& callee) {
  std::vector<const FixTarget*> out;
  const auto add = [&](const FixTarget* target) {
    if (target != nullptr && std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
  };
  const DottedName dotted(rw.text, *strip_subscripts(&callee));
  if (!dotted) return out;
  // Outer scopes count as well as the innermost, because a nested body can read a name whose
  // binding became doubtful further out.
  for (const DoubtfulBinding& doubt : rw.module_doubts) add(reached_through(rw, doubt.key, doubt.binding, *dotted));
  for (const ScopeFrame& frame : rw.frames) {
    for (const DoubtfulBinding& doubt : frame.doubts) add(reached_through(rw, doubt.key, doubt.binding, *dotted));
  }
  // A module's name that the module itself binds more than once.
  const Expr* stripped = strip_subscripts(&callee);
  const std::filesystem::path* module = nullptr;
  std::string_view member;
  if (const auto* plain = dyn_cast<Name>(stripped)) {
    add(nonlocal_rebound_definition(rw, plain->id));
    // For `from m import f` the pair to look up is m's path and `f`. For `m.f`, handled below, the
    // owner's binding gives the module and the attribute gives the member.
    if (const Binding* binding = find_binding(rw, plain->id); binding != nullptr && binding->as_member()) {
      module = &binding->as_member()->path;
      member = binding->as_member()->name;
    }
  } else if (const auto* attribute = dyn_cast<Attribute>(stripped)) {
    if (const DottedName owner(rw.text, *attribute->value); owner) {
      if (const Binding* binding = find_binding(rw, *owner)) module = binding_module(*binding);
      member = attribute->attr.text;
    }
  }
  // `module` stays null when no binding leads to a module, and then there is nothing to look up.
  if (module != nullptr && !rw.index.rebound_names.empty()) {
    for (const FixTarget* target : remembered_rebound_targets(rw, *module, member)) add(target);
  }
  if (reads_rebound_module_name(rw, callee)) {
    for_each_prefix(*dotted, [&](std::string_view key) {
      auto it = rw.module_binding_history.find(key);
      if (it == rw.module_binding_history.end()) return;
      for (const model::BindingEvent& event : it->second) {
        if (event.binding) add(reached_through(rw, key, *event.binding, *dotted));
      }
    });
    // Events for the module's own defs hold no binding and were skipped above, so a plain name is
    // also looked up among this module's definitions. `found` is filled by the call but not needed
    // here.
    if (isa<Name>(strip_subscripts(&callee))) {
      bool found = false;
      add(rw.queries.own_target_slot(*dotted, &found));
    }
  }
  return out;
}

}  // namespace brevant::fix
