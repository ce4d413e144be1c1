// The expression walk of the call-site pass: every call goes to the call
// rewriting before its parts are walked, comprehensions, lambdas and
// assignment expressions keep the scope model in step, and a fixed function
// that is only named draws a warning.
#include <algorithm>

#include "fix/index/class_shapes.h"
#include "fix/pass/call_rewriting.h"
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/call_targets.h"
#include "fix/pass/doubtful_bindings.h"
#include "fix/pass/rewriter_descent.h"

namespace brevant::fix {

using namespace python;

namespace {

// A name or attribute being assigned or deleted gives false, and so does any other kind of
// expression. In check_not_called that ends the check before any lookup.
bool is_load(const Expr& expr) {
  if (const auto* name = dyn_cast<Name>(&expr)) return name->ctx == ExprContext::Load;
  if (const auto* attribute = dyn_cast<Attribute>(&expr)) return attribute->ctx == ExprContext::Load;
  return false;
}

// Both kinds mean that the thing called is a class. check_reference needs the difference: a class
// read in place is left alone, while a tied function draws the warning even there.
bool is_constructor(const FixTarget& target) {
  return std::holds_alternative<model::ConstructorTarget>(target.kind) ||
         std::holds_alternative<model::DataclassConstructorTarget>(target.kind);
}

// The text of a plain string literal that spells an identifier, or none.
std::optional<std::string_view> literal_name(const Expr* expr) {
  const auto* constant = dyn_cast<Constant>(expr);
  if (constant == nullptr || constant->value.kind != ConstantKind::Str) return std::nullopt;
  const std::string_view text = constant->value.text;
  // A leading digit rules the text out at once, so "2x" gives none while "x2" goes on to the loop.
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return std::nullopt;
  for (const char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // Bytes from 0x80 up pass, because Python identifiers may hold non-ASCII letters. The cast
    // matters where char is signed: such a byte would be negative there and count as below 0x80.
    // So "é" is accepted and "a-b" fails at the hyphen.
    if (!word && static_cast<unsigned char>(c) < 0x80) return std::nullopt;
  }
  return text;
}

// `x` and each element of a tuple or list that `x` is, as reads in place.
void note_in_place(AddressSet<Expr>& reads, const Expr* expr) {
  if (expr == nullptr) return;
  // Nested displays are followed all the way: `(a, [b, c])` adds five nodes, the tuple, `a`, the
  // list, `b` and `c`. Parts of other expressions are not added, so for `f(a)` only the call
  // itself goes in.
  reads.insert(expr);
  if (const auto* tuple = dyn_cast<Tuple>(expr)) {
    for (const Expr* element : tuple->elts) note_in_place(reads, element);
  } else if (const auto* list = dyn_cast<ListExpr>(expr)) {
    for (const Expr* element : list->elts) note_in_place(reads, element);
  }
}

// Stands for the member that a literal names, read from `owner`, as if the
// source wrote `owner.name`.
Attribute member_reference(Expr* owner, std::string_view name, const Expr& literal) {
  // The node is a local value outside the tree, so its address is in none of the in-place sets,
  // and callers must state in_place themselves. It points at `owner`, which stays a node of the
  // tree.
  Attribute reference{};
  reference.kind = NodeKind::Attribute;
  reference.range = literal.range;
  reference.value = owner;
  reference.attr = Identifier{name, literal.range};
  reference.ctx = ExprContext::Load;
  return reference;
}

}  // namespace

// Lets callers pass optional parts unchecked, such as the format spec of a field that has none.
void CallSiteRewriter::visit_expr(const Expr* expr) {
  if (expr != nullptr) visit_expr(*expr);
}

// Callers make their notes about the node first, since the children are tested against those sets
// as soon as the walk reaches them.
void CallSiteRewriter::walk_expr_children(const Expr& expr) {
  RewriterDescent descent(*this, WalkOrder::Source);
  python::walk_expr(descent, expr);
}

void CallSiteRewriter::visit_expr(const Expr& expr) {
  const bool root = !in_place_roots.empty() && in_place_roots.contains(&expr);
  // A root puts its whole subtree in place, whereas an entry in in_place_reads covers one node. In
  // `isinstance(x, (A, B))` the tuple is a root, so the depth is 1 while A and B are visited. It
  // is a count because roots nest: leaving the inner one must not end the outer.
  in_place_depth += root ? 1 : 0;
  visit_expr_node(expr);
  in_place_depth -= root ? 1 : 0;
}

void CallSiteRewriter::visit_expr_node(const Expr& expr) {
  switch (expr.kind) {
    case NodeKind::Call: {
      const auto& call = cast<Call>(expr);
      // Noted before the walk reaches the callee, so that the `f` of `f()` is not taken for a name
      // that is not called. For `a.b()` only the range of `a.b` is noted, and `a` is still checked
      // by itself.
      callee_ranges.insert(range_key(call.func->range));
      // Must precede the walk of the children, because visit_expr looks for an argument among the
      // roots on entering it.
      note_looked_at_arguments(call);
      rewrite_call(*this, call);
      check_literal_lookup(expr);
      walk_expr_children(expr);
      return;
    }
    case NodeKind::Name:
    case NodeKind::Attribute:
      if (!callee_ranges.contains(range_key(expr.range))) check_not_called(expr);
      check_field_read(expr);
      // Only the direct owner is noted here. For `a.b.c` that is `a.b`, and `a` follows when `a.b`
      // is visited in its turn.
      if (const auto* attribute = dyn_cast<Attribute>(&expr)) in_place_reads.insert(attribute->value);
      walk_expr_children(expr);
      return;
    case NodeKind::Subscript: {
      const auto& subscript = cast<Subscript>(expr);
      // `C[int]` and `table[C]` read the class where it is.
      in_place_reads.insert(subscript.value);
      // The slice of `Dict[K, C]` is a tuple, so its elements have to be noted as well as the
      // tuple itself.
      note_in_place(in_place_reads, subscript.slice);
      // Assigning to or deleting `C.__dict__["m"]` does not read the member, so only a load is
      // checked.
      if (subscript.ctx == ExprContext::Load) check_literal_lookup(expr);
      walk_expr_children(expr);
      return;
    }
    case NodeKind::BinOp: {
      // An operand is computed with, and the tuple `"%s" % (a, b)` formats.
      const auto& operation = cast<BinOp>(expr);
      if (operation.op == Operator::Mod) {
        note_in_place(in_place_reads, operation.left);
        note_in_place(in_place_reads, operation.right);
      } else {
        // Only the operand itself is noted for other operators. In `[C] + rest` the list is
        // computed with, but C lives on in the result and still counts as handed on.
        in_place_reads.insert(operation.left);
        in_place_reads.insert(operation.right);
      }
      walk_expr_children(expr);
      return;
    }
    case NodeKind::UnaryOp:
      in_place_reads.insert(cast<UnaryOp>(expr).operand);
      walk_expr_children(expr);
      return;
    case NodeKind::Compare: {
      const auto& compare = cast<Compare>(expr);
      in_place_reads.insert(compare.left);
      for (const Expr* operand : compare.comparators) in_place_reads.insert(operand);
      walk_expr_children(expr);
      return;
    }
    // Comprehensions are not left to the general descent, since their first iterable belongs to
    // the scope outside and the rest to a scope of their own.
    case NodeKind::ListComp: walk_comprehension(expr, cast<ListComp>(expr).generators); return;
    case NodeKind::SetComp: walk_comprehension(expr, cast<SetComp>(expr).generators); return;
    case NodeKind::DictComp: walk_comprehension(expr, cast<DictComp>(expr).generators); return;
    case NodeKind::GeneratorExp: walk_comprehension(expr, cast<GeneratorExp>(expr).generators); return;
    case NodeKind::Lambda: walk_lambda(cast<Lambda>(expr)); return;
    case NodeKind::NamedExpr: walk_named_expr(cast<NamedExpr>(expr)); return;
    case NodeKind::JoinedStr: {
      const auto& joined = cast<JoinedStr>(expr);
      // A format spec has no parts: its fields lie in the enclosing f-string.
      if (joined.parts.empty()) {
        walk_expr_children(expr);
        return;
      }
      // A stack, because f-strings nest: within `f"{f'{x}'}"` the field of `x` must find the inner
      // string's quotes, and the outer string is current again afterwards.
      fstrings.push_back(&joined);
      walk_expr_children(expr);
      fstrings.pop_back();
      return;
    }
    case NodeKind::FormattedValue: {
      const auto& field = cast<FormattedValue>(expr);
      walk_format_field(*field.value, field.format_spec, field.debug, true);
      return;
    }
    case NodeKind::Interpolation: {
      const auto& field = cast<Interpolation>(expr);
      // The false keeps the field from being matched against fstrings. With a template string
      // inside an f-string, the last entry there is the outer f-string, whose quotes are not the
      // ones around this field.
      walk_format_field(*field.value, field.format_spec, field.debug, false);
      return;
    }
    default: walk_expr_children(expr); return;
  }
}

void CallSiteRewriter::check_not_called(const Expr& expr) {
  // A name being bound or deleted is not a reference to what it held.
  if (!is_load(expr)) return;
  const std::string_view name = isa<Name>(expr) ? cast<Name>(expr).id : cast<Attribute>(expr).attr.text;
  // A read is in place either because a root encloses it or because its parent, visited earlier,
  // noted this very node.
  check_reference(expr, expr.range.start, name, in_place_depth > 0 || in_place_reads.contains(&expr));
}

// A reference tied to a fixed definition is judged by that tie alone; an untied one goes to the
// looser test at the end. `at` is separate from the reference because for `getattr(obj, "m")` the
// warning belongs at the literal.
void CallSiteRewriter::check_reference(const Expr& reference, uint32_t at, std::string_view name, bool in_place) {
  const SymbolMemoScope memo(*this);
  const CallTarget tie = resolve_call_target(*this, reference);
  if (tie.target != nullptr) {
    // A class named where it is handed on may be called later, and its
    // constructor then lacks the removed defaults.
    if (!in_place || !is_constructor(*tie.target)) record_skipped_call(at, name, kNamedNotCalled);
    return;
  }
  // An untied name read in place never warns. One handed on warns only where it may still stand
  // for a fixed definition.
  if (!in_place && untied_reference_may_reach(reference, name)) record_skipped_call(at, name, kNamedNotCalled);
}

// Shows only that no enclosing scope, recorded binding or module-level name hides the builtin. It
// does not ask whether such a builtin exists, so callers pass names they already know to be
// builtins.
bool CallSiteRewriter::names_builtin(std::string_view name) const {
  return !find_binding_scope(*this, name).bound && find_binding(*this, name) == nullptr && !module_names.contains(name);
}

// The order of the tests carries the meaning: what is known about the owner can rule the reference
// out first, and only then may the member's name alone decide. Aliases are just collected on the
// way and judged in the last line.
bool CallSiteRewriter::untied_reference_may_reach(const Expr& reference, std::string_view name) {
  // Ends at the leftmost part: `a` for `a.b.c`, but the call for `f().x`. Since the latter is not
  // a name, the module-level exclusion below cannot apply to it.
  const Expr* head = &reference;
  while (const auto* attribute = dyn_cast<Attribute>(head)) head = attribute->value;
  std::set<model::DefinitionRef> candidates;
  const auto add_candidates = [&](const std::filesystem::path& module, std::string_view key) {
    if (const auto* aliases = assigned_aliases(module, key))
      candidates.insert(aliases->begin(), aliases->end());
  };
  if (const auto* attribute = dyn_cast<Attribute>(&reference)) {
    const Expr& owner = *attribute->value;
    // An owner whose class is known ties the member, or shows it is none of
    // the fixed ones.
    if (resolve_callee_symbol(*this, owner) && !mro_unavailable(*this, owner)) return false;
    if (const DottedName dotted(text, owner); dotted) {
      if (const Binding* binding = find_binding(*this, *dotted); binding != nullptr && binding_module(*binding)) {
        return false;
      }
    }
    // A builtin, or a module-level name that only imports, defs and classes
    // bind: what it holds is not one of the checked definitions' instances.
    if (const auto* root = dyn_cast<Name>(head); root != nullptr && !find_binding_scope(*this, root->id).bound &&
                                                 find_binding(*this, root->id) == nullptr &&
                                                 !module_assigned_names.contains(root->id)) {
      return false;
    }
    // A name that holds data somewhere is read as data: an untyped `obj.name`
    // warns only where the name is that of methods alone.
    if (queries.is_fixed_name(name) && !index.stored_attribute_names.contains(name)) return true;
    // Python stores a private member `__m` of class `C` as `_C__m`, so the name is also tried
    // under its mangled readings. One fixed member among them is enough, whatever
    // stored_attribute_names holds.
    for (const MangledName& reading : mangled_readings(name)) {
      if (queries.is_fixed_name(reading.member)) return true;
    }
    if (const DottedName dotted(text, reference); dotted) add_candidates(module_path, *dotted);
  } else if (const auto* plain = dyn_cast<Name>(&reference)) {
    // A name bound in the scopes around hides the module's alias of that name.
    if (find_binding_scope(*this, plain->id).bound) return !doubtful_targets(*this, reference).empty();
    add_candidates(module_path, plain->id);
    // A name imported from another module may be an alias assigned there, so that module's aliases
    // join the candidates too.
    if (const Binding* binding = find_binding(*this, plain->id)) {
      if (const auto* member = binding->as_member()) add_candidates(member->path, member->name);
    }
  }
  if (!doubtful_targets(*this, reference).empty()) return true;
  // Aliased classes count only if their constructors lost defaults. With no candidates there is
  // nothing that could be reached through an alias.
  return !constructor_default_keys(index, candidates).empty();
}

void CallSiteRewriter::check_literal_lookup(const Expr& expr) {
  if (const auto* call = dyn_cast<Call>(&expr)) {
    if (!call->keywords.empty() || call->args.empty()) return;
    if (const auto* func = dyn_cast<Name>(call->func); func != nullptr && func->id == "getattr") {
      const auto name = call->args.size() >= 2 ? literal_name(call->args[1]) : std::nullopt;
      // A computed name, as in `getattr(obj, name)`, cannot be followed. Two or three arguments
      // are accepted, the third being the fallback value, and a getattr redefined in the source is
      // not treated as the builtin.
      if (!name || call->args.size() > 3 || !names_builtin("getattr")) return;
      const Attribute reference = member_reference(call->args[0], *name, *call->args[1]);
      // Passed as not in place because getattr hands the member on: `getattr(obj, "run")` is
      // judged like a bare `obj.run`.
      check_reference(reference, call->args[1]->range.start, *name, false);
      return;
    }
    // operator.methodcaller("m") calls `m` of whatever it is given.
    const DottedName callee(text, *call->func);
    if (!callee || (*callee != "methodcaller" && *callee != "operator.methodcaller")) return;
    const auto name = literal_name(call->args[0]);
    // The object is not known until the result is called, so there is no owner to tie and the name
    // alone decides.
    if (name && queries.is_fixed_name(*name)) record_skipped_call(call->args[0]->range.start, *name, kNamedNotCalled);
    return;
  }
  const auto* subscript = dyn_cast<Subscript>(&expr);
  if (subscript == nullptr) return;
  const auto name = literal_name(subscript->slice);
  if (!name) return;
  // Stays null for an ordinary lookup such as `table["run"]`, which says nothing about a member.
  // Only `C.__dict__["m"]` and `vars(C)["m"]` set it.
  Expr* owner = nullptr;
  if (const auto* namespace_read = dyn_cast<Attribute>(subscript->value);
      namespace_read != nullptr && namespace_read->attr.text == "__dict__") {
    owner = namespace_read->value;
  } else if (const auto* maker = dyn_cast<Call>(subscript->value)) {
    const auto* func = dyn_cast<Name>(maker->func);
    if (func != nullptr && func->id == "vars" && maker->args.size() == 1 && maker->keywords.empty() &&
        names_builtin("vars")) {
      owner = maker->args[0];
    }
  }
  if (owner == nullptr) return;
  const Attribute reference = member_reference(owner, *name, *subscript->slice);
  check_reference(reference, subscript->slice->range.start, *name, false);
}

void CallSiteRewriter::note_looked_at_arguments(const Call& call) {
  // Builtins that look at what they are given without calling it, and
  // unittest's instance assertions.
  static constexpr std::string_view kLookingBuiltins[] = {"isinstance", "issubclass", "hasattr", "callable", "id",
                                                          "repr",       "type",       "dir",     "vars"};
  // A decorator known to hand the class back, applied by a call (`Item = dataclass(Item)`).
  if (call.args.size() == 1 && call.keywords.empty() && keeps_class(*call.func)) in_place_roots.insert(call.args[0]);
  if (const auto* func = dyn_cast<Name>(call.func)) {
    if (is_builtin_super(*this, *func) ||
        (std::ranges::find(kLookingBuiltins, func->id) != std::end(kLookingBuiltins) && names_builtin(func->id))) {
      // Each argument becomes a root rather than a single noted node, so that classes inside a
      // tuple argument are covered too.
      for (const Expr* argument : call.args) in_place_roots.insert(argument);
    } else if (func->id == "getattr" && !call.args.empty() && names_builtin(func->id)) {
      // Only the object is looked at. The fallback in `getattr(m, "x", C)` may be returned to the
      // caller, so C there still counts as handed on.
      in_place_roots.insert(call.args[0]);
    }
  } else if (const auto* method = dyn_cast<Attribute>(call.func)) {
    const std::string_view name = method->attr.text;
    if (name == "assertIsInstance" || name == "assertNotIsInstance") {
      for (const Expr* argument : call.args) in_place_roots.insert(argument);
    }
  }
}

void CallSiteRewriter::check_handed_class(const ClassDef& def) {
  // Decorators apply from the last up: the first that is not known to hand
  // the class back is given the class itself.
  const Expr* receiver = nullptr;
  // With `@register` above `@dataclass`, the loop passes over dataclass, which hands the class
  // back, and stops at register, where the warning is then placed.
  for (auto it = def.decorator_list.rbegin(); it != def.decorator_list.rend() && receiver == nullptr; ++it) {
    if (!keeps_class(**it)) receiver = *it;
  }
  if (receiver == nullptr) return;
  bool found = false;
  const FixTarget* target = queries.own_target_slot(class_qualname(def.name.text), &found);
  if (target != nullptr && is_constructor(*target))
    record_skipped_call(receiver->range.start, def.name.text, kNamedNotCalled);
}

void CallSiteRewriter::walk_comprehension(const Expr& expr, List<Comprehension> generators) {
  if (generators.empty()) return;
  // Python evaluates the first iterable outside the comprehension's scope, so it is walked before
  // the frame opens. In `[x for x in x]` the last `x` is the outer one.
  visit_expr(generators.front()->iter);
  ScopeFrame frame;
  frame.kind = ScopeKind::Comprehension;
  // A generator's body runs when it is consumed, perhaps after names around it were bound anew;
  // the other comprehensions run on the spot.
  frame.deferred = expr.kind == NodeKind::GeneratorExp;
  // The targets of every clause are bound before any part inside is walked, since they are local
  // to the whole comprehension and not just from their clause onwards.
  for (const Comprehension* clause : generators) model::bind_target_names(frame.record, *clause->target);
  const FrameGuard open(*this, std::move(frame));
  for (size_t i = 0; i < generators.size(); ++i) {
    const Comprehension& clause = *generators[i];
    // Later iterables are evaluated inside the scope and may use earlier targets, as `row` in `for
    // row in rows for cell in row`.
    if (i > 0) visit_expr(clause.iter);
    visit_expr(clause.target);
    for (const Expr* condition : clause.ifs) visit_expr(condition);
  }
  // The element is written first but evaluated after the clauses, so it is walked last.
  switch (expr.kind) {
    case NodeKind::ListComp: visit_expr(cast<ListComp>(expr).elt); break;
    case NodeKind::SetComp: visit_expr(cast<SetComp>(expr).elt); break;
    case NodeKind::GeneratorExp: visit_expr(cast<GeneratorExp>(expr).elt); break;
    case NodeKind::DictComp:
      visit_expr(cast<DictComp>(expr).key);
      visit_expr(cast<DictComp>(expr).value);
      break;
    default: break;
  }
}

void CallSiteRewriter::walk_lambda(const Lambda& lambda) {
  // Defaults are evaluated where the lambda is created, so they are walked before its frame opens
  // and its parameters hide outer names.
  visit_parameters(lambda.args);
  ScopeFrame frame;
  frame.kind = ScopeKind::Lambda;
  if (lambda.args != nullptr) model::bind_parameter_names(frame.record, *lambda.args);
  const ScopeFrame* code = innermost_code();
  // A lambda inside a method still sees that method's `self`, so the receiver carries over, unless
  // a parameter has the same name, as in `lambda self: self.run()`.
  if (code != nullptr && code->receiver && !frame.record.bound.contains(code->receiver->parameter)) {
    frame.receiver = code->receiver;
  }
  if (directly_in_class_body()) {
    frame.enclosing_class = innermost_class()->qualname;
  } else if (code != nullptr) {
    frame.enclosing_class = code->enclosing_class;
  }
  const FrameGuard open(*this, std::move(frame));
  visit_expr(lambda.body);
}

void CallSiteRewriter::walk_named_expr(const NamedExpr& named) {
  const NameSet names = names_bound_by(*named.target);
  if (directly_in_class_body()) {
    // The value goes first because it is computed before the name changes: in `(n := n())` the
    // called `n` is still the old one.
    visit_expr(named.value);
    visit_expr(named.target);
    for (const std::string& name : names) {
      // What the class body knew of the name no longer holds, so the old binding is dropped and
      // the name is marked as bound in the class frame.
      innermost_class()->bindings.erase(name);
      frames.back().record.bound.insert(name);
    }
    return;
  }
  visit_expr(named.value);
  if (frames.empty()) {
    mark_module_rebound(*this, names);
    return;
  }
  visit_expr(named.target);
  if (const auto* name = dyn_cast<Name>(named.target)) record_instance_binding(*this, name->id, *named.value);
  ScopeFrame* lambda = innermost_frame(ScopeKind::Lambda);
  ScopeFrame* function = innermost_frame(ScopeKind::Function);
  // An assignment expression inside a comprehension binds in the function or lambda around it, so
  // comprehension frames are passed over. Comparing the pointers tells which is nearer, and relies
  // on both frames lying in one contiguous sequence with inner ones later.
  if (lambda != nullptr && (function == nullptr || lambda > function)) {
    for (const std::string& name : names) lambda->record.bound.insert(name);
  } else if (function != nullptr) {
    forget_bindings(&function->bindings, names);
  } else {
    // Reached with frames open but no function or lambda among them, as for `[y := f(x) for x in
    // xs]` at module level, where `y` becomes a module name.
    mark_module_rebound(*this, names);
  }
}

void CallSiteRewriter::walk_format_field(const Expr& value, const Expr* format_spec, bool self_documenting,
                                         bool in_fstring) {
  // A replacement field formats its value.
  in_place_reads.insert(&value);
  FormatField field{{}, self_documenting};
  if (in_fstring && !fstrings.empty()) {
    // Adjacent literals join into one string, each part with its own quotes, so the part whose
    // range holds the value is looked up; its end is exclusive.
    for (const StringPart& part : fstrings.back()->parts) {
      if (part.kind != StringPartKind::FString || value.range.start < part.range.start ||
          value.range.start >= part.range.end) {
        continue;
      }
      std::string_view written = text.substr(part.range.start, part.range.length());
      // Drops the prefix letters before the opening quote; the minimum leaves an empty text if
      // there is no quote.
      written.remove_prefix(std::min(written.find_first_of("'\""), written.size()));
      // A triple-quoted literal has at least six quote characters, and that test also keeps the
      // two index reads in bounds. For `rf"""{x}"""` the delimiter is three quotes, for `f"{x}"`
      // one.
      const bool triple = written.size() >= 6 && written[1] == written[0] && written[2] == written[0];
      field.delimiter = written.substr(0, triple ? 3 : std::min<size_t>(written.size(), 1));
      break;
    }
  }
  format_fields.push_back(field);
  visit_expr(value);
  format_fields.pop_back();
  // The spec is not part of the text a self-documenting field prints; its
  // own fields are walked as fields of their own.
  visit_expr(format_spec);
}

void CallSiteRewriter::visit_parameters(const Arguments* parameters) {
  if (parameters == nullptr) return;
  for (const Expr* value : parameters->defaults) visit_expr(value);
  for (const Expr* value : parameters->kw_defaults) visit_expr(value);
  // Deferred annotations are not walked here, but the defaults above are, since Python evaluates
  // those at the definition either way.
  if (annotations_deferred) return;
  for (const Arg* arg : parameters->posonlyargs) visit_annotation(arg->annotation);
  for (const Arg* arg : parameters->args) visit_annotation(arg->annotation);
  if (parameters->vararg != nullptr) visit_annotation(parameters->vararg->annotation);
  for (const Arg* arg : parameters->kwonlyargs) visit_annotation(arg->annotation);
  if (parameters->kwarg != nullptr) visit_annotation(parameters->kwarg->annotation);
}

}  // namespace brevant::fix
