// Class analysis: the syntactic pre-pass over one body's class statements and
// the per-class step of the definition walk.
#include "model/class_analysis.h"

#include <algorithm>

#include "model/child_bodies.h"
#include "model/definition_index.h"
#include "model/symbol_resolution.h"

namespace brevant::model {

using namespace brevant::python;

namespace {

// Gathers what is known about classes in two steps. The pre-pass, collect_classes, walks a body by
// syntax alone and merges same-named class statements into one ClassMap entry, using text ranges
// of mutually exclusive branches to tell alternatives from redefinitions. Later, analyze_class
// takes one class statement with the bindings in force, resolves its bases and metaclass, and
// writes them to the DefinitionIndex. The body names gathered by the pre-pass can be handed on
// through ClassBodyNames, which is keyed by statement address, so both steps must see the same
// tree.
bool in_any_range(const std::vector<TextRange>& ranges, uint32_t offset) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const TextRange& range) { return range.start <= offset && offset < range.end; });
}

bool share_a_name(const NameSet& a, const NameSet& b) {
  const NameSet& smaller = a.size() <= b.size() ? a : b;
  const NameSet& larger = a.size() <= b.size() ? b : a;
  return std::any_of(smaller.begin(), smaller.end(), [&](const std::string& name) { return larger.contains(name); });
}

// Adds one class statement to the entry for `key`. The first statement fixes the start offset and
// exclusion ranges; later ones only add members, drop ranges and may set `redefined`. Say `A`
// stands in an if body and its else spans 60 to 100: a second `A` at 60 is an alternative, but a
// third at 80 sharing a member with them is a redefinition, because the second removed that range.
void enter_class(const ClassDef& statement, const std::string& key, std::span<const TextRange> enclosing,
                 ClassMap& classes, ClassBodyNames* body_names) {
  NameSet members = class_body_names(statement.body);
  // Copies the set, and must do so before `members` is moved or merged below.
  if (body_names != nullptr) body_names->emplace(&statement, members);
  uint32_t start = statement.range.start;
  auto found = classes.find(key);
  if (found == classes.end()) {
    classes.emplace(
        key, ClassInfo{std::vector<TextRange>(enclosing.begin(), enclosing.end()), std::move(members), start, false});
    return;
  }
  ClassInfo& info = found->second;
  // A definition inside text where the earlier ones are certainly absent is
  // another branch, not a second definition.
  if (!in_any_range(info.exclusion_ranges, start) && share_a_name(info.members, members)) info.redefined = true;
  // Has to follow the overlap test: merging first would make any non-empty body appear to share
  // names with the earlier ones.
  info.members.merge(members);
  remove_ranges_containing(info.exclusion_ranges, statement);
}

}  // namespace

void collect_classes(List<Stmt> statements, const std::optional<std::string>& prefix,
                     std::span<const TextRange> enclosing_exclusions, ClassMap& classes) {
  collect_classes(statements, prefix, enclosing_exclusions, classes, nullptr);
}

// Keys are dotted by class nesting, as in `Outer.Inner`, while blocks such as `if` or `with` leave
// the prefix unchanged. Function bodies are not entered.
void collect_classes(List<Stmt> statements, const std::optional<std::string>& prefix,
                     std::span<const TextRange> enclosing_exclusions, ClassMap& classes, ClassBodyNames* body_names) {
  for (const Stmt* statement : statements) {
    if (const auto* class_def = dyn_cast<ClassDef>(statement)) {
      std::string key = prefix ? *prefix + "." + std::string(class_def->name.text) : std::string(class_def->name.text);
      enter_class(*class_def, key, enclosing_exclusions, classes, body_names);
      collect_classes(class_def->body, key, enclosing_exclusions, classes, body_names);
      continue;
    }
    if (!has_child_bodies(*statement)) continue;
    std::vector<StatementList> bodies = child_bodies(*statement);
    // Only the branches of an if chain and the cases of a match exclude each other.
    std::vector<std::optional<TextRange>> own_ranges(bodies.size());
    if (statement->kind == NodeKind::If || statement->kind == NodeKind::Match) {
      for (size_t i = 0; i < bodies.size(); ++i) own_ranges[i] = statement_list_range(bodies[i]);
    }
    // Each body inherits the enclosing exclusions and adds its siblings' ranges, not its own: of
    // three branches, the second gets the first and third.
    for (size_t i = 0; i < bodies.size(); ++i) {
      std::vector<TextRange> exclusions(enclosing_exclusions.begin(), enclosing_exclusions.end());
      for (size_t j = 0; j < bodies.size(); ++j) {
        if (j != i && own_ranges[j]) exclusions.push_back(*own_ranges[j]);
      }
      collect_classes(bodies[i], prefix, exclusions, classes, body_names);
    }
  }
}

std::optional<TextRange> statement_list_range(List<Stmt> statements) {
  // front() and back() need a non-empty list.
  if (statements.empty()) return std::nullopt;
  return TextRange{statements.front()->range.start, statements.back()->range.end};
}

void remove_ranges_containing(std::vector<TextRange>& ranges, const Stmt& statement) {
  uint32_t start = statement.range.start;
  std::erase_if(ranges, [&](const TextRange& range) { return range.start <= start && start < range.end; });
}

namespace {

// Bases that define nothing a call of the class's methods or constructor reaches.
constexpr std::string_view kPlainBases[] = {"object",   "Generic",         "typing.Generic",
                                            "Protocol", "typing.Protocol", "typing_extensions.Generic",
                                            "ABC",      "abc.ABC",         "typing_extensions.Protocol"};

// A base whose class the text does not name: `A if X else B`, `*bases`,
// `make()`, `bases[0]` (an index, unlike the parameters of `Base[T]`).
bool names_no_class(const Expr& base) {
  const Expr* at = &base;
  // Each subscript layer is checked, so `bases[0][T]` counts as naming no class although its outer
  // slice is a name. The unary step covers negative indexes such as `bases[-1]`.
  while (const auto* subscript = dyn_cast<Subscript>(at)) {
    const Expr* slice = subscript->slice;
    if (const auto* negated = dyn_cast<UnaryOp>(slice)) slice = negated->operand;
    if (const auto* constant = dyn_cast<Constant>(slice); constant && constant->value.kind == ConstantKind::Int)
      return true;
    at = subscript->value;
  }
  return !isa<Name>(at) && !isa<Attribute>(at);
}

// Describes a base that did not resolve, or returns nothing for a plain one; subscripts are
// stripped first, so `Generic[T]` is plain too. `before` counts the resolved bases listed ahead of
// it, which keeps its place in the order: for `class C(A, X, B)` with only X unresolved, it is 1.
std::optional<OutsideBase> outside_base(const Expr& base, uint32_t before) {
  const Expr* at = &base;
  while (const auto* subscript = dyn_cast<Subscript>(at)) at = subscript->value;
  std::string dotted = names_no_class(base) ? std::string() : dotted_name(*at).value_or(std::string());
  if (std::ranges::find(kPlainBases, dotted) != std::end(kPlainBases)) return std::nullopt;
  // Read before `dotted` is moved from. Empty text covers both a base that names no class and one
  // for which dotted_name gives nothing.
  const bool opaque = dotted.empty();
  return OutsideBase{before, std::move(dotted), opaque};
}

}  // namespace

void analyze_class(const ClassDef& statement, std::string_view qualname, const std::filesystem::path& module_path,
                   const Bindings& bindings, DefinitionIndex& index, const DefinitionScope& scope) {
  DefinitionRef key{module_path, std::string(qualname)};
  ResolutionScope resolution = resolution_scope(scope, module_path, bindings, index);

  bool hidden = false;
  std::vector<DefinitionRef> bases;
  std::vector<OutsideBase> outside;
  for (const Expr* base : statement.bases) {
    if (std::optional<DefinitionRef> resolved = resolve_base(*base, statement, resolution, hidden)) {
      bases.push_back(std::move(*resolved));
    } else if (auto other = outside_base(*base, static_cast<uint32_t>(bases.size()))) {
      outside.push_back(std::move(*other));
    }
  }

  // Creates the entry even for a class without members. The try_emplace calls below leave slots
  // already present untouched, so another definition of the same class adds names without
  // resetting any.
  MemberSlots& members = index.class_members[key];
  auto known = scope.class_body_names ? scope.class_body_names->find(&statement) : ClassBodyNames::const_iterator();
  // The pointer test must come first: without a map, `known` is a default iterator that may not be
  // compared with end().
  if (scope.class_body_names && known != scope.class_body_names->end()) {
    for (const std::string& name : known->second) members.try_emplace(name);
  } else {
    for (const std::string& name : class_body_names(statement.body)) members.try_emplace(name);
  }

  for (const Keyword* keyword : statement.keywords) {
    // A `**kwargs` entry has no `arg`, so that check guards the text access.
    if (!keyword->arg || keyword->arg->text != "metaclass") continue;
    if (std::optional<DefinitionRef> metaclass = resolve_symbol(*keyword->value, resolution, statement.range.start)) {
      index.metaclasses[key].insert(std::move(*metaclass));
    }
    break;
  }

  // Erasing on empty keeps a missing entry equivalent to "no outside bases", which the
  // `same_outside` comparison relies on. It moves from `outside`, so it may run only once, after
  // that comparison.
  const auto store_outside = [&] {
    if (outside.empty()) {
      index.outside_bases.erase(key);
    } else {
      index.outside_bases.insert_or_assign(key, std::move(outside));
    }
  };
  // A conditional definition may not replace differing stored bases: after `class C(A)`, a
  // conditional `class C(B)` keeps A and marks C unreliable. An unconditional one replaces the
  // bases and clears the mark.
  if (scope.conditional) {
    auto stored = index.class_bases.find(key);
    auto stored_outside = index.outside_bases.find(key);
    const bool same_outside =
        stored_outside == index.outside_bases.end() ? outside.empty() : stored_outside->second == outside;
    if (stored != index.class_bases.end() && (stored->second != bases || !same_outside)) {
      index.unreliable_classes.insert(key);
    } else {
      index.class_bases.insert_or_assign(key, std::move(bases));
      store_outside();
    }
  } else {
    index.unreliable_classes.erase(key);
    index.class_bases.insert_or_assign(key, std::move(bases));
    store_outside();
  }

  // Must come after the branch above, whose unconditional path would otherwise erase this mark. It
  // is also the last use of `key`, which is moved here.
  if (hidden || any_base_named_in(statement, scope)) index.unreliable_classes.insert(std::move(key));
}

// Looks only at the root name of each base expression; a base without one does not count.
bool any_base_named_in(const ClassDef& statement, const DefinitionScope& scope) {
  return std::any_of(statement.bases.begin(), statement.bases.end(), [&](const Expr* base) {
    std::optional<std::string_view> root = root_name(*base);
    return root && scope.uncertain_names.contains(*root);
  });
}

}  // namespace brevant::model
