// Static evaluation of `__all__`. Each branching statement evaluates its
// paths on copies of the state before it and keeps a known value only where
// all of them agree, so one path that leaves `__all__` unknown or different
// makes the whole statement's result unknown.
#include "fix/index/dunder_all.h"

#include <vector>

#include "model/truthiness.h"
#include "python/parser.h"
#include "support/source_text.h"

namespace brevant::fix {
namespace {

using namespace python;

constexpr std::string_view kDunderAll = "__all__";

bool is_dunder_all(const Expr* target) {
  const auto* name = dyn_cast<Name>(target);
  return name != nullptr && name->id == kDunderAll;
}

// `__all__[i]` or `__all__[a:b]`: an assignment or `del` changes the list in place.
bool is_item_of_dunder_all(const Expr* target) {
  const auto* item = dyn_cast<Subscript>(target);
  return item != nullptr && is_dunder_all(item->value);
}

// `__all__, x = ...`: a value taken apart at run time.
bool unpacks_into_dunder_all(const Expr* target) {
  // Looks through nesting and stars, so `x, (*__all__, y) = v` is found too.
  List<Expr> elements;
  if (const auto* tuple = dyn_cast<Tuple>(target)) {
    elements = tuple->elts;
  } else if (const auto* list = dyn_cast<ListExpr>(target)) {
    elements = list->elts;
  } else {
    return false;
  }
  for (const Expr* element : elements) {
    if (const auto* starred = dyn_cast<Starred>(element)) element = starred->value;
    if (is_dunder_all(element) || unpacks_into_dunder_all(element)) return true;
  }
  return false;
}

// The names of a list or tuple display of plain string literals; none otherwise.
std::optional<model::NameSet> static_names(const Expr& value) {
  if (const auto* list = dyn_cast<ListExpr>(&value)) return collect_string_elements(list->elts);
  if (const auto* tuple = dyn_cast<Tuple>(&value)) return collect_string_elements(tuple->elts);
  return std::nullopt;
}

// The earlier state does not matter: a literal display makes the value known again even after
// something left it unknown.
void replace(AllNames& state, const Expr& value) {
  if (auto names = static_names(value)) {
    state = AllNames::of(std::move(*names));
  } else {
    state = AllNames::unknown();
  }
}

// Known names only grow: {a} with `+= ["a", "b"]` becomes {a, b}. An unknown state stays unknown,
// since the names it started from are still missing.
void extend(AllNames& state, const Expr& value) {
  auto names = static_names(value);
  if (!names) {
    state = AllNames::unknown();
    return;
  }
  if (state.known) state.names.merge(*names);
}

// Takes the state by value, so the caller's copy stays as it was and can start the next path.
AllNames run(List<Stmt> body, AllNames state) {
  evaluate_dunder_all(body, state);
  return state;
}

// Walks the `elif` chain in a loop, starting every clause from the state before the whole
// statement. That state must not be written until the outcomes are merged.
void evaluate_if(const If& stmt, AllNames& state) {
  std::vector<AllNames> outcomes;
  const If* clause = &stmt;
  AllNames& fall_through = state;  // if no clause surely runs, the state itself is an outcome
  while (clause != nullptr) {
    const model::Truthiness test = model::static_truthiness(*clause->test);
    // Later clauses cannot run once a test is surely true, but earlier undecided ones still count:
    // `if x: A elif True: B else: C` merges A and B only.
    if (model::is_always_true(test)) {
      outcomes.push_back(run(clause->body, fall_through));
      state = merge_all_names(outcomes);
      return;
    }
    if (!model::is_always_false(test)) outcomes.push_back(run(clause->body, fall_through));
    const If* elif = nullptr;
    if (clause->orelse.size() == 1) {
      // Only a real `elif` continues the chain; an `else:` that holds a lone `if` is run as an
      // ordinary body below.
      if (const auto* next = dyn_cast<If>(clause->orelse[0]); next != nullptr && next->is_elif) elif = next;
    }
    if (elif == nullptr && !clause->orelse.empty()) {
      outcomes.push_back(run(clause->orelse, fall_through));
      state = merge_all_names(outcomes);
      return;
    }
    clause = elif;
  }
  // Without an `else`, skipping every clause is a path too. From {a}, `if x: __all__ += ["b"]`
  // gives {a, b} and {a}, which disagree, so the result is unknown.
  outcomes.push_back(fall_through);
  state = merge_all_names(outcomes);
}

// The body is evaluated once for however many iterations there are. An iterable known to be empty
// runs just the `else`; one known to be non-empty drops the path with no iterations.
void evaluate_for(const For& stmt, AllNames& state) {
  const model::Truthiness iterable = model::static_truthiness(*stmt.iter);
  if (model::is_always_false(iterable)) {
    evaluate_dunder_all(stmt.orelse, state);
    return;
  }
  AllNames ran = run(stmt.orelse, run(stmt.body, state));
  if (model::is_always_true(iterable)) {
    state = std::move(ran);
    return;
  }
  const AllNames outcomes[] = {std::move(ran), run(stmt.orelse, state)};
  state = merge_all_names(outcomes);
}

void evaluate_while(const While& stmt, AllNames& state) {
  const model::Truthiness test = model::static_truthiness(*stmt.test);
  if (model::is_always_false(test)) {
    evaluate_dunder_all(stmt.orelse, state);
    return;
  }
  AllNames body = run(stmt.body, state);
  // A loop whose test never fails can only be left by `break`, which skips the `else`.
  if (model::is_always_true(test)) {
    state = std::move(body);
    return;
  }
  // Three paths remain: left by `break` after the body, ended normally through the `else`, or
  // never entered, which runs the `else` too. This copy of `body` must be made before the next
  // statement moves from it.
  AllNames body_then_else = run(stmt.orelse, body);
  const AllNames outcomes[] = {std::move(body), std::move(body_then_else), run(stmt.orelse, state)};
  state = merge_all_names(outcomes);
}

void evaluate_match(const Match& stmt, AllNames& state) {
  std::vector<AllNames> outcomes;
  bool exhaustive = false;
  for (const MatchCase* match_case : stmt.cases) {
    outcomes.push_back(run(match_case->body, state));
    // A guard can fail, so `case _ if x:` does not make the match exhaustive, whereas a plain
    // `case _:` does. Unless some case surely matches, the untouched state is one more outcome.
    if (match_case->guard == nullptr && is_irrefutable_pattern(*match_case->pattern)) exhaustive = true;
  }
  if (!exhaustive) outcomes.push_back(state);
  state = merge_all_names(outcomes);
}

// The `else` follows only the body, and each handler starts from the state before the `try`. The
// `finally` runs on each outcome before the merge, so a `finally` that assigns a literal `__all__`
// makes differing paths agree again.
void evaluate_try(const Try& stmt, AllNames& state) {
  std::vector<AllNames> outcomes;
  outcomes.push_back(run(stmt.orelse, run(stmt.body, state)));
  for (const ExceptHandler* handler : stmt.handlers) outcomes.push_back(run(handler->body, state));
  for (AllNames& outcome : outcomes) evaluate_dunder_all(stmt.finalbody, outcome);
  state = merge_all_names(outcomes);
}

// Statement kinds not listed leave the state as it is. Those with bodies lead back into
// evaluate_dunder_all, so nesting is followed to any depth.
void evaluate_statement(const Stmt& stmt, AllNames& state) {
  switch (stmt.kind) {
    case NodeKind::Assign: {
      const auto& assign = cast<Assign>(stmt);
      // A chained assignment is searched from left to right, and the first target that touches
      // `__all__` settles it: `names = __all__ = ["a"]` gives {a}.
      for (const Expr* target : assign.targets) {
        if (is_dunder_all(target)) {
          replace(state, *assign.value);
          return;
        }
        if (is_item_of_dunder_all(target) || unpacks_into_dunder_all(target)) {
          state = AllNames::unknown();
          return;
        }
      }
      return;
    }
    case NodeKind::AnnAssign: {
      const auto& assign = cast<AnnAssign>(stmt);
      // An annotation without a value binds nothing, so the state stands.
      if (assign.value != nullptr && is_dunder_all(assign.target)) replace(state, *assign.value);
      return;
    }
    case NodeKind::AugAssign: {
      // `+=` of a display of names adds them; any other operator leaves no static list.
      const auto& assign = cast<AugAssign>(stmt);
      if (!is_dunder_all(assign.target)) return;
      if (assign.op == Operator::Add) {
        extend(state, *assign.value);
      } else {
        state = AllNames::unknown();
      }
      return;
    }
    case NodeKind::ExprStmt:
      // `__all__.remove("g")`, `.append`, `.extend`: changed in place, at run time.
      if (const auto* call = dyn_cast<Call>(cast<ExprStmt>(stmt).value)) {
        // The method's name is not looked at, so even a call that changes nothing makes the value
        // unknown.
        if (const auto* method = dyn_cast<Attribute>(call->func); method != nullptr && is_dunder_all(method->value))
          state = AllNames::unknown();
      }
      return;
    case NodeKind::Delete:
      for (const Expr* target : cast<Delete>(stmt).targets) {
        if (is_dunder_all(target) || is_item_of_dunder_all(target)) {
          state = AllNames::unknown();
          return;
        }
      }
      return;
    // A `with` body is taken as a single path, so it works on the state directly and needs no
    // merge.
    case NodeKind::With: evaluate_dunder_all(cast<With>(stmt).body, state); return;
    case NodeKind::If: evaluate_if(cast<If>(stmt), state); return;
    case NodeKind::For: evaluate_for(cast<For>(stmt), state); return;
    case NodeKind::While: evaluate_while(cast<While>(stmt), state); return;
    case NodeKind::Match: evaluate_match(cast<Match>(stmt), state); return;
    case NodeKind::Try: evaluate_try(cast<Try>(stmt), state); return;
    default: return;
  }
}

}  // namespace

void evaluate_dunder_all(List<Stmt> statements, AllNames& state) {
  for (const Stmt* stmt : statements) evaluate_statement(*stmt, state);
}

// Comparing each state with the first is enough to prove them all equal. One unknown state spoils
// the result, even when the others agree.
AllNames merge_all_names(std::span<const AllNames> states) {
  if (states.empty()) return AllNames::unknown();
  for (const AllNames& state : states) {
    if (!state.known || state.names != states.front().names) return AllNames::unknown();
  }
  return states.front();
}

bool is_irrefutable_pattern(const Pattern& pattern) {
  if (const auto* capture = dyn_cast<MatchAs>(&pattern)) {
    // A missing inner pattern means a plain capture or `_`; otherwise `P as x` matches whenever P
    // does.
    return capture->pattern == nullptr || is_irrefutable_pattern(*capture->pattern);
  }
  if (const auto* alternatives = dyn_cast<MatchOr>(&pattern)) {
    for (const Pattern* alternative : alternatives->patterns) {
      if (is_irrefutable_pattern(*alternative)) return true;
    }
  }
  return false;
}

// An empty display gives an empty set, not none, so `__all__ = []` ends up known and empty.
// Repeated names fold into one.
std::optional<model::NameSet> collect_string_elements(List<Expr> elements) {
  model::NameSet names;
  for (const Expr* element : elements) {
    const auto* constant = dyn_cast<Constant>(element);
    if (constant == nullptr || constant->value.kind != ConstantKind::Str) return std::nullopt;
    names.emplace(constant->value.text);
  }
  return names;
}

AllNames read_dunder_all(const std::filesystem::path& module_file) {
  Result<std::string> text = support::read_source(module_file);
  if (!text) return AllNames::unknown();
  auto module = parse_module_tree(*text);
  if (!module) return AllNames::unknown();
  // Starting from unknown means that a module which never assigns `__all__`, or only extends it
  // with `+=`, stays unknown rather than looking empty.
  AllNames state = AllNames::unknown();
  evaluate_dunder_all(module->body, state);
  return state;
}

}  // namespace brevant::fix
