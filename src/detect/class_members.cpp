// Class member analysis: member bindings, self-rebinding offsets, names read
// by other assignments, receiver attributes, and the base/argument tests.
#include "detect/class_members.h"

#include <algorithm>

#include "detect/class_fields.h"
#include "detect/function_defaults.h"
#include "model/child_bodies.h"
#include "model/name_sets.h"
#include "support/source_text.h"

namespace brevant::detect {
namespace {

using python::Attribute;
using python::Call;
using python::Expr;
using python::List;
using python::Name;
using python::Stmt;

// Lists and tuples alone qualify, because callers pair their elements by position; a set or dict
// gives no such pairing.
bool is_sequence_display(const Expr& expr) {
  return expr.kind == python::NodeKind::List || expr.kind == python::NodeKind::Tuple;
}

// The caller must have checked `is_sequence_display` first: whatever is not a list is cast
// straight to a tuple.
List<Expr> sequence_elements(const Expr& expr) {
  if (const auto* list = python::dyn_cast<python::ListExpr>(&expr)) return list->elts;
  return python::cast<python::Tuple>(expr).elts;
}

// True only for a literal with nothing in it, such as `()` or `{}`. False means "not known to be
// empty", so a call like `list()` also gives false.
bool is_empty_display(const Expr& expr) {
  switch (expr.kind) {
    case python::NodeKind::List: return python::cast<python::ListExpr>(expr).elts.empty();
    case python::NodeKind::Tuple: return python::cast<python::Tuple>(expr).elts.empty();
    case python::NodeKind::Set: return python::cast<python::Set>(expr).elts.empty();
    case python::NodeKind::Dict: return python::cast<python::Dict>(expr).keys.empty();
    default: return false;
  }
}

// The explicit move is needed because `bound` is a member of a local, which the language would
// otherwise copy on return.
model::NameSet target_names(const Expr& target) {
  model::NameSets names;
  model::bind_target_names(names, target);
  return std::move(names.bound);
}

// Call this when names are rebound to something that cannot be traced. A stale entry would make a
// later `b = name` resolve to the old member.
void forget_refs(CurrentRefs& current, const model::NameSet& names) {
  for (const std::string& name : names) current.erase(name);
}

// The branch works on its own copy, so aliases made in it do not reach the code after it, while
// its member map entries stay in `context`. In `x = a`, `if c: x = b`, `y = x`, the branch files
// `x` under `b`, and `y` is then filed under `a`.
void analyze_branch(List<Stmt> body, MemberContext& context, const CurrentRefs& current) {
  CurrentRefs copy = current;
  collect_class_body_members(body, context, copy);
}

// The `if` body, then each elif body and the else body, each with its own copy.
void analyze_if_branches(const python::If& stmt, MemberContext& context, const CurrentRefs& current) {
  analyze_branch(stmt.body, context, current);
  // An elif is held as a single nested `if` in `orelse`. The flag tells it from an `else:` block
  // whose only statement happens to be an `if`.
  if (stmt.orelse.size() == 1 && python::isa<python::If>(stmt.orelse[0]) &&
      python::cast<python::If>(stmt.orelse[0])->is_elif) {
    // Passes the refs from before the whole chain, so no elif sees aliases made in an earlier
    // branch.
    analyze_if_branches(*python::cast<python::If>(stmt.orelse[0]), context, current);
  } else if (!stmt.orelse.empty()) {
    analyze_branch(stmt.orelse, context, current);
  }
}

std::optional<MemberWrapper> wrapper_of_callee(const Expr& callee, const model::KnownSymbols& known,
                                               const model::NameSet& module_bound) {
  if (const auto* name = python::dyn_cast<Name>(&callee)) {
    // The builtin meaning of a bare name holds only while the module does not bind that name
    // itself.
    if (!module_bound.contains(name->id)) {
      if (name->id == "property") return MemberWrapper::Property;
      if (name->id == "classmethod") return MemberWrapper::ClassMethod;
      if (name->id == "staticmethod") return MemberWrapper::StaticMethod;
    }
    // These sets are asked even for names the module binds, so a name found in one of them still
    // yields its wrapper when the builtin test above was skipped.
    if (known.staticmethod_names.contains(name->id)) return MemberWrapper::StaticMethod;
    if (known.classmethod_names.contains(name->id)) return MemberWrapper::ClassMethod;
    if (known.property_names.contains(name->id)) return MemberWrapper::Property;
    return std::nullopt;
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(&callee)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    // Accepts a single owner name that stands for the builtins module; a longer path such as
    // `a.b.property` has no plain-name owner and yields nothing.
    if (owner == nullptr || !known.builtins_modules.contains(owner->id)) return std::nullopt;
    if (attribute->attr.text == "property") return MemberWrapper::Property;
    if (attribute->attr.text == "classmethod") return MemberWrapper::ClassMethod;
    if (attribute->attr.text == "staticmethod") return MemberWrapper::StaticMethod;
  }
  return std::nullopt;
}

// Peels one level only: `Base[int]` gives `Base`, but `Base[int][str]` gives `Base[int]`.
const Expr& unwrap_one_subscript(const Expr& expr) {
  if (const auto* subscript = python::dyn_cast<python::Subscript>(&expr)) return *subscript->value;
  return expr;
}

// Peels every level, so `Base[int][str]` gives `Base`.
const Expr& unwrap_subscripts(const Expr& expr) {
  const Expr* current = &expr;
  while (const auto* subscript = python::dyn_cast<python::Subscript>(current)) current = subscript->value;
  return *current;
}

}  // namespace

// Traces a value back to the member it stands for, through wrapper calls and the aliases in
// `current`. An empty result means the value is some other expression, and callers then treat its
// names as ordinary reads.
std::optional<MemberRef> resolve_member_ref(const Expr& value, const model::KnownSymbols& known,
                                            const model::NameSet& module_bound, const CurrentRefs& current) {
  if (const auto* call = python::dyn_cast<Call>(&value)) {
    // Only the one-argument form passes a single member on, so `property(get, set)` is not a
    // reference.
    if (call->args.size() != 1 || !call->keywords.empty()) return std::nullopt;
    std::optional<MemberWrapper> wrapper = wrapper_of_callee(*call->func, known, module_bound);
    if (!wrapper) return std::nullopt;
    std::optional<MemberRef> inner = resolve_member_ref(*call->args[0], known, module_bound, current);
    // Set after the recursion, so the outermost wrapper wins: `staticmethod(classmethod(f))` gives
    // `f` with StaticMethod.
    if (inner) inner->wrapper = *wrapper;
    return inner;
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(&value)) {
    const auto* owner = python::dyn_cast<Name>(attribute->value);
    if (owner == nullptr) return std::nullopt;
    // Keeps the owner as qualifier, so `Base.run` becomes `run` qualified by `Base` and is not
    // confused with this class's own `run`. A deeper path such as `a.b.run` was rejected above.
    return MemberRef{std::string(attribute->attr.text), MemberWrapper::None, std::string(owner->id)};
  }
  if (const auto* name = python::dyn_cast<Name>(&value)) {
    // One lookup is enough, since stored refs are already resolved: after `a = f` and `b = a`, the
    // entry for `b` names `f` directly. The wrapper of the alias comes along too.
    if (auto it = current.find(std::string(name->id)); it != current.end()) return it->second;
    // A name with no entry stands for the member of the same name; whether the class defines it is
    // not checked here.
    return MemberRef{std::string(name->id), MemberWrapper::None, std::nullopt};
  }
  return std::nullopt;
}

// Handles one target with its value, and updates both the lasting member maps and the refs valid
// at this point of the body. Statements must therefore be fed in source order.
void record_member_assignment(const Expr& target, uint32_t offset, const Expr& value, MemberContext& context,
                              CurrentRefs& current) {
  if (const auto* name = python::dyn_cast<Name>(&target)) {
    std::string bound(name->id);
    std::optional<MemberRef> ref = resolve_member_ref(value, context.known, context.module_bound, current);
    if (!ref) {
      // The name now holds something untraceable, so its earlier alias must go.
      current.erase(bound);
      return;
    }
    // Catches a member rebound to itself, directly as in `f = staticmethod(f)` or through an alias
    // as in `g = f` and `f = g`. `f = Base.f` is left out because its qualifier points to another
    // class.
    if (ref->name == bound && !ref->qualifier) context.member_offsets[bound].push_back(offset);
    MemberRef binding{bound, ref->wrapper, ref->qualifier};
    // The map is keyed by the source member and lists the names bound to it: `g = staticmethod(f)`
    // adds `g` with StaticMethod under `f`.
    std::vector<MemberRef>& refs = context.member_maps[ref->name];
    // The same binding can occur in several branches or statements; it is listed once.
    if (std::find(refs.begin(), refs.end(), binding) == refs.end()) refs.push_back(std::move(binding));
    // This must come last, because the move empties `ref`, whose name and qualifier are read
    // above.
    current[bound] = std::move(*ref);
    return;
  }
  if (is_sequence_display(target) && is_sequence_display(value)) {
    List<Expr> targets = sequence_elements(target);
    List<Expr> values = sequence_elements(value);
    // Pairing needs equal lengths. `a, *b = f, g, h` has two targets for three values, so it falls
    // through and its names are only forgotten.
    if (targets.size() == values.size()) {
      // Pairs by position: `a, b = f, g` files `a` under `f` and `b` under `g`, both with the
      // offset of the whole statement.
      for (size_t i = 0; i < targets.size(); ++i)
        record_member_assignment(*targets[i], offset, *values[i], context, current);
      return;
    }
  }
  // Reached for targets that are neither a plain name nor a matching display; the names they bind
  // lose their refs.
  forget_refs(current, target_names(target));
}

model::NameSet names_bound_by_statement(const Stmt& stmt) {
  // A definition binds its name alone; the collector would also scan its body for nonlocal names.
  if (const auto* def = python::dyn_cast<python::FunctionDef>(&stmt)) return {std::string(def->name.text)};
  if (const auto* def = python::dyn_cast<python::ClassDef>(&stmt)) return {std::string(def->name.text)};
  model::NameSets names;
  switch (stmt.kind) {
    // A deleted name counts as bound here, since its earlier meaning ends just as with a new
    // binding.
    case python::NodeKind::Delete:
      for (const Expr* target : python::cast<python::Delete>(stmt).targets) model::bind_target_names(names, *target);
      break;
    // Loops and `with` statements give only the names of their own targets, not those bound inside
    // their bodies.
    case python::NodeKind::For: model::bind_target_names(names, *python::cast<python::For>(stmt).target); break;
    case python::NodeKind::With:
      for (const python::WithItem* item : python::cast<python::With>(stmt).items) {
        if (item->optional_vars != nullptr) model::bind_target_names(names, *item->optional_vars);
      }
      break;
    default: names.visit_stmt(stmt); break;
  }
  return std::move(names.bound);
}

// Body and else both start from the refs before the loop, so the else part does not see aliases
// made in the body.
void analyze_loop_bodies(List<Stmt> body, List<Stmt> orelse, MemberContext& context, const CurrentRefs& current) {
  analyze_branch(body, context, current);
  analyze_branch(orelse, context, current);
}

// Walks the statements in source order, with `current` holding what each name stands for at that
// point. Bindings at this level change `current` for the statements that follow; nested blocks get
// copies.
void collect_class_body_members(List<Stmt> body, MemberContext& context, CurrentRefs& current) {
  for (const Stmt* stmt : body) {
    const uint32_t offset = stmt->range.start;
    switch (stmt->kind) {
      case python::NodeKind::Assign: {
        const auto& assign = python::cast<python::Assign>(*stmt);
        for (const Expr* target : assign.targets)
          record_member_assignment(*target, offset, *assign.value, context, current);
        break;
      }
      case python::NodeKind::AnnAssign: {
        const auto& assign = python::cast<python::AnnAssign>(*stmt);
        // A bare annotation such as `x: int` binds nothing, so the name keeps its ref.
        if (assign.value != nullptr) record_member_assignment(*assign.target, offset, *assign.value, context, current);
        break;
      }
      case python::NodeKind::ExprStmt: {
        // Only a walrus that forms the whole statement is recorded, not one nested in a larger
        // expression.
        if (const auto* walrus = python::dyn_cast<python::NamedExpr>(python::cast<python::ExprStmt>(*stmt).value)) {
          record_member_assignment(*walrus->target, offset, *walrus->value, context, current);
        }
        break;
      }
      case python::NodeKind::For: {
        const auto& loop = python::cast<python::For>(*stmt);
        // A loop over an empty display never runs, so its target keeps its old meaning. Otherwise
        // the target is forgotten in `current` itself, before the bodies copy it, so the loss also
        // holds after the loop.
        if (!is_empty_display(*loop.iter)) forget_refs(current, target_names(*loop.target));
        analyze_loop_bodies(loop.body, loop.orelse, context, current);
        break;
      }
      case python::NodeKind::While: {
        const auto& loop = python::cast<python::While>(*stmt);
        analyze_loop_bodies(loop.body, loop.orelse, context, current);
        break;
      }
      case python::NodeKind::If: analyze_if_branches(python::cast<python::If>(*stmt), context, current); break;
      case python::NodeKind::Match:
        for (const python::MatchCase* c : python::cast<python::Match>(*stmt).cases)
          analyze_branch(c->body, context, current);
        break;
      case python::NodeKind::Try: {
        const auto& s = python::cast<python::Try>(*stmt);
        // Each part starts from the refs before the `try`, so the order of these calls affects
        // only the order of the recorded entries.
        analyze_branch(s.body, context, current);
        analyze_branch(s.orelse, context, current);
        analyze_branch(s.finalbody, context, current);
        for (const python::ExceptHandler* h : s.handlers) analyze_branch(h->body, context, current);
        break;
      }
      case python::NodeKind::With: {
        const auto& with = python::cast<python::With>(*stmt);
        for (const python::WithItem* item : with.items) {
          // Done before the body is analyzed, so neither the body nor the code after it sees the
          // old refs of the `as` names.
          if (item->optional_vars != nullptr) forget_refs(current, target_names(*item->optional_vars));
        }
        analyze_branch(with.body, context, current);
        break;
      }
      // A definition or other rebinding restores the plain meaning of the name: after `f = g` and
      // then `def f()`, a later `h = f` is filed under `f`, not `g`.
      default: forget_refs(current, names_bound_by_statement(*stmt)); break;
    }
  }
}

void compare_assignment_pair(const Expr& target, const Expr& value, const model::KnownSymbols& known,
                             const model::NameSet& module_bound, model::NameSet& out) {
  // Pairs are compared one by one so that a plain member reference beside another value is not
  // counted: `a, b = f, g + 1` collects `g` but not `f`. Taken whole, the tuple would contribute
  // both.
  if (is_sequence_display(target) && is_sequence_display(value)) {
    List<Expr> targets = sequence_elements(target);
    List<Expr> values = sequence_elements(value);
    if (targets.size() == values.size()) {
      for (size_t i = 0; i < targets.size(); ++i)
        compare_assignment_pair(*targets[i], *values[i], known, module_bound, out);
      return;
    }
  }
  // Empty refs suffice, because only whether the value resolves matters, and a plain name resolves
  // with or without an alias. So `x = f` adds nothing, while `x = [f]` adds `f`.
  if (!resolve_member_ref(value, known, module_bound, CurrentRefs{})) model::NameRefs::visit_expr(out, value);
}

void collect_non_member_references(const Stmt& stmt, const model::KnownSymbols& known,
                                   const model::NameSet& module_bound, model::NameSet& out) {
  switch (stmt.kind) {
    case python::NodeKind::FunctionDef:
    // Names read inside nested definitions are not collected.
    case python::NodeKind::ClassDef: return;
    case python::NodeKind::Assign: {
      const auto& assign = python::cast<python::Assign>(stmt);
      // A chained assignment tests the value once per target; the set absorbs the repeats.
      for (const Expr* target : assign.targets)
        compare_assignment_pair(*target, *assign.value, known, module_bound, out);
      return;
    }
    case python::NodeKind::AnnAssign: {
      const auto& assign = python::cast<python::AnnAssign>(stmt);
      if (assign.value != nullptr) compare_assignment_pair(*assign.target, *assign.value, known, module_bound, out);
      return;
    }
    case python::NodeKind::ExprStmt:
      if (const auto* walrus = python::dyn_cast<python::NamedExpr>(python::cast<python::ExprStmt>(stmt).value)) {
        compare_assignment_pair(*walrus->target, *walrus->value, known, module_bound, out);
      }
      return;
    default:
      // Only the blocks of a compound statement are searched; its own expressions, such as a
      // loop's iterable or an `if` test, add nothing.
      model::for_each_child_body(stmt, [&](List<Stmt> body) {
        for (const Stmt* child : body) collect_non_member_references(*child, known, module_bound, out);
      });
      return;
  }
}

void collect_receiver_attributes(std::string_view receiver, model::NameSet& out, const Stmt& stmt) {
  switch (stmt.kind) {
    case python::NodeKind::FunctionDef:
    // Stops at nested definitions, where the receiver's name may stand for a different variable.
    case python::NodeKind::ClassDef: return;
    case python::NodeKind::Assign:
      for (const Expr* target : python::cast<python::Assign>(stmt).targets) {
        collect_receiver_attribute_targets(receiver, out, *target);
      }
      return;
    case python::NodeKind::AugAssign:
      collect_receiver_attribute_targets(receiver, out, *python::cast<python::AugAssign>(stmt).target);
      return;
    case python::NodeKind::AnnAssign:
      // No value is required, so the target of a bare `self.x: int` is passed on as well.
      collect_receiver_attribute_targets(receiver, out, *python::cast<python::AnnAssign>(stmt).target);
      return;
    default:
      model::for_each_child_body(stmt, [&](List<Stmt> body) {
        for (const Stmt* child : body) collect_receiver_attributes(receiver, out, *child);
      });
      return;
  }
}

ClassMemberFacts analyze_class_members(const python::ClassDef& class_def, const model::KnownSymbols& known,
                                       const model::NameSet& module_bound) {
  ClassMemberFacts facts;
  for (const Stmt* stmt : class_def.body) {
    const auto* def = python::dyn_cast<python::FunctionDef>(stmt);
    if (def == nullptr) continue;
    const python::Arg* receiver = nullptr;
    // Positional-only parameters precede the ordinary ones, so in `def m(self, /, x)` the receiver
    // is found here and not in `args`.
    if (!def->args->posonlyargs.empty()) {
      receiver = def->args->posonlyargs[0];
    } else if (!def->args->args.empty()) {
      receiver = def->args->args[0];
    }
    // A method with no named positional parameter, such as `def m(*args)`, has no receiver name to
    // search for.
    if (receiver == nullptr) continue;
    for (const Stmt* inner : def->body) collect_receiver_attributes(receiver->arg.text, facts.self_attributes, *inner);
  }
  for (const Stmt* stmt : class_def.body) {
    model::DeletedNames::visit_stmt(facts.deleted_names, *stmt);
    model::AssignmentOffsets::visit_stmt(facts.assignment_offsets, *stmt);
  }
  for (const Stmt* stmt : class_def.body) collect_non_member_references(*stmt, known, module_bound, facts.value_names);
  MemberContext context{known, module_bound, facts.member_maps, facts.member_offsets};
  // Starts empty for each class, so every name first stands for the member of its own name.
  CurrentRefs current;
  collect_class_body_members(class_def.body, context, current);
  return facts;
}

// ---- expression tests ----

std::optional<std::string_view> root_name(const Expr& expr) {
  // Peels one outer subscript and then all attributes: `pkg.mod.Base[int]` gives `pkg`. A path
  // that ends in anything but a name, such as `make().Base`, has no root.
  const Expr* current = &unwrap_one_subscript(expr);
  while (const auto* attribute = python::dyn_cast<Attribute>(current)) current = attribute->value;
  // The result is a view of the name's text, so it must not outlive the storage behind the tree.
  if (const auto* name = python::dyn_cast<Name>(current)) return name->id;
  return std::nullopt;
}

bool names_configured_base(const Expr& base, const model::KnownSymbols& known,
                           const settings::FieldBaseClasses& field_base_classes) {
  const Expr& unwrapped = unwrap_subscripts(base);
  if (const auto* name = python::dyn_cast<Name>(&unwrapped)) {
    // A shadowed or reassigned name no longer reliably means the configured class, so it is
    // refused before any lookup.
    if (known.shadowed_names.contains(name->id) || known.reassigned_names.contains(name->id)) return false;
    std::string_view effective = name->id;
    // Looks up the renamed form where there is one: with `B` mapped to `Base`, the set is asked
    // for `Base`. An entry without a value leaves the written name in use.
    if (auto it = known.import_renames.find(name->id); it != known.import_renames.end() && it->second) {
      effective = *it->second;
    }
    return field_base_classes.last_components.contains(std::string(effective));
  }
  if (const auto* attribute = python::dyn_cast<Attribute>(&unwrapped)) {
    // Only the last part of a dotted base is compared; the owner before it is not considered.
    return field_base_classes.last_components.contains(std::string(attribute->attr.text));
  }
  return false;
}

bool names_field_base(const Expr& base, const model::KnownSymbols& known, const model::NameSet& defined_class_names,
                      const settings::FieldBaseClasses& field_base_classes) {
  if (const auto* name = python::dyn_cast<Name>(&base); name != nullptr && defined_class_names.contains(name->id)) {
    const auto& names = field_base_classes.names;
    // A class defined in the file itself must be listed under exactly its own name. Matching just
    // the last component of a configured entry is not enough for it.
    if (std::find(names.begin(), names.end(), name->id) == names.end()) return false;
  }
  return names_configured_base(base, known, field_base_classes);
}

bool any_base_names_field_base(List<Expr> bases, const model::KnownSymbols& known,
                               const model::NameSet& defined_class_names, const model::NameSet& field_classes,
                               const settings::FieldBaseClasses& field_base_classes) {
  for (const Expr* base : bases) {
    if (names_field_base(*base, known, defined_class_names, field_base_classes)) return true;
    // Lets the property pass on through inheritance: a base that is already a field class makes
    // the class deriving from it one too.
    if (const auto* name = python::dyn_cast<Name>(base); name != nullptr && field_classes.contains(name->id))
      return true;
  }
  return false;
}

bool any_root_in_known_set(List<Expr> bases, const model::NameSet& names) {
  for (const Expr* base : bases) {
    const Expr* current = &unwrap_one_subscript(*base);
    // Steps over one attribute only, unlike `root_name`: `mod.Base[T]` tests `mod`, while
    // `a.b.Base` matches nothing.
    if (const auto* attribute = python::dyn_cast<Attribute>(current)) current = attribute->value;
    if (const auto* name = python::dyn_cast<Name>(current); name != nullptr && names.contains(name->id)) return true;
  }
  return false;
}

bool any_base_refers_to_import(const DetectorState& state, List<Expr> bases) {
  const model::KnownSymbols& known = state.known_symbols;
  for (const Expr* base : bases) {
    std::optional<std::string_view> root = root_name(*base);
    // A shadowed import still counts as an import here. Bases without a root name are passed over.
    if (!root || !(known.imported.contains(*root) || known.shadowed_imports.contains(*root))) continue;
    // Imported bases that are configured or otherwise known do not count, so a true result means
    // at least one imported base is unaccounted for.
    if (names_configured_base(*base, known, state.field_base_classes)) continue;
    if (is_known_base(*base, known, state.defined_class_names.get(), state.module_bound_names)) continue;
    return true;
  }
  return false;
}

bool any_argument_refers_to_import(const DetectorState& state, const Expr& argument) {
  const model::KnownSymbols& known = state.known_symbols;
  if (std::optional<std::string_view> root = root_name(argument);
      root && (known.imported.contains(*root) || known.shadowed_imports.contains(*root))) {
    return true;
  }
  // From here on only a plain name, possibly with one subscript, is considered; dotted arguments
  // were decided by their root above.
  const auto* name = python::dyn_cast<Name>(&unwrap_one_subscript(argument));
  if (name == nullptr) return false;
  // Aliases are stored by qualified name, so the name is looked up in the current scope only.
  const std::string qualified = support::qualified_name(state.scope_path(), name->id);
  if (state.import_aliases.contains(qualified)) return true;
  // A shortcut: an empty map could not give a match anyway.
  if (state.class_aliases.empty()) return false;
  auto it = state.class_aliases.find(qualified);
  // The entry may exist without a record, so that is tested before the record is read.
  return it != state.class_aliases.end() && it->second && it->second->kept_default;
}

// Returns the bases in written order as pointers into the tree, which must outlive them. With
// `also_configured` set, configured field bases are left out as well as known ones.
std::vector<const Expr*> unknown_bases(const DetectorState& state, List<Expr> bases, bool also_configured) {
  std::vector<const Expr*> out;
  for (const Expr* base : bases) {
    if (is_known_base(*base, state.known_symbols, state.defined_class_names.get(), state.module_bound_names)) continue;
    if (also_configured && names_configured_base(*base, state.known_symbols, state.field_base_classes)) continue;
    out.push_back(base);
  }
  return out;
}

std::vector<std::string> names_with_prefix(const model::NameSet& names, const std::vector<std::string>& prefixes) {
  // The names that start with a prefix come right after it in the set's
  // order: only they are visited, not the whole set.
  std::vector<std::string> out;
  // With the names `a.b`, `a.b.c` and `a.c`, the prefix `a.b` yields the first two. The match is
  // on text alone, so `a.bc` would be included too.
  for (const std::string& prefix : prefixes) {
    for (auto it = names.lower_bound(prefix); it != names.end() && it->starts_with(prefix); ++it) out.push_back(*it);
  }
  // Overlapping prefixes can find a name twice: `a.` and `a.b.` both yield `a.b.c`. Sorting puts
  // the repeats side by side, as `unique` needs. A single prefix already gives ordered, distinct
  // names.
  if (prefixes.size() > 1) {
    std::sort(out.begin(), out.end(), support::NameLess{});
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

std::vector<std::string> extract_names_with_prefix(model::NameSet& names, const std::vector<std::string>& prefixes) {
  // The names are copied out before anything is erased, so no iterator into the set is in use
  // during removal and the returned strings stay valid.
  std::vector<std::string> out = names_with_prefix(names, prefixes);
  for (const std::string& name : out) names.erase(name);
  return out;
}

}  // namespace brevant::detect
