// The state of the call-site pass over one file: the model of the scopes
// that the walk keeps current (one frame per open scope, with its name
// record, bindings map and receiver, and the module's map), the
// module-wide sets of names whose earlier meaning no longer holds, and the
// three outputs. One rewriter per file job; never shared between threads.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fix/fix_records.h"
#include "fix/index/index_access.h"
#include "fix/pass/fix_file.h"
#include "fix/pass/key_set.h"
#include "model/known_symbols.h"
#include "model/name_sets.h"
#include "python/ast.h"
#include "python/token.h"
#include "support/name_order.h"
#include "support/source_text.h"

namespace brevant::fix {

using model::FixTarget;
using model::NameSet;
using model::NameSets;

// The first parameter of a method, as the resolution sees it.
struct Receiver {
  std::string parameter;
  std::string class_qualname;
  bool is_classmethod = false;
  // The method's body binds the parameter again (`self = self.owner`), so
  // the name need not hold the instance or class where a call reads it.
  bool rebound = false;
};

// The class an expression denotes or whose instance it holds. The key views
// the walk's state, the source or the remembered answers: it serves while
// the question about one expression is answered.
struct CalleeSymbol {
  ClassName key;
  bool is_instance = false;
  bool via_super = false;  // only with is_instance: lookup starts after the class
};

// What the subclasses of a receiver's class reach for one member: the fixed
// definitions other than the tied one, and whether some subclass reaches a
// definition in another class.
struct Overrides {
  std::vector<const model::FixTarget*> targets;
  bool other_definition = false;
};

// One subclass of a class K, laid out for member lookups along its order.
struct SubclassChain {
  const model::DefinitionRef* cls = nullptr;
  bool ordered = false;    // the subclass has an order
  bool holds_key = false;  // K is in it
  bool same_tail = false;  // from K on, it is K's own order
  // The classes of the order that have member slots, with their slots, in
  // order; with same_tail only those before K.
  std::vector<std::pair<const model::DefinitionRef*, const model::MemberSlots*>> classes;
  size_t after_key = 0;  // the first of `classes` after K (without same_tail)
};

// Every subclass of K laid out once: a class with thousands of subclasses is
// asked about many members, and most subclasses reach a member as K does.
struct SubclassChains {
  bool key_ordered = false;           // K has an order; else the chains are not laid out
  std::vector<SubclassChain> chains;  // in the order of subclasses(K)
};

// A replacement field of an f-string that the walk is inside: the delimiter
// of the f-string that holds it (empty for a t-string's field, which only
// Python versions without these limits accept) and whether it is written
// with `=`, so that its own text is printed.
struct FormatField {
  std::string_view delimiter;
  bool self_documenting = false;
};

// A binding dropped as it may not hold where a later call runs.
struct DoubtfulBinding {
  std::string key;
  Binding binding;
};

// What only a class body keeps while it is open.
struct ClassScope {
  std::string qualname;
  Bindings bindings;  // the class body's import and assignment map
  // Names whose class-level binding a nested def or class replaced.
  NameSet rebound_names;
  NameSet body_names;                   // every name the body binds, anywhere in it
  std::set<uint32_t> statement_starts;  // of the body's own statements
};

enum class ScopeKind : uint8_t { Function, Class, Lambda, Comprehension };

// One open scope of the walk.
struct ScopeFrame {
  ScopeKind kind = ScopeKind::Function;
  NameSets record;
  std::string name;  // of a def or class
  // A module-level def or class whose name the module's map held when reached.
  bool shadowing = false;
  Bindings bindings;  // a def's import and assignment map
  // Of a def or lambda: the receiver and class of the method the code belongs to.
  std::optional<Receiver> receiver;
  std::optional<std::string> enclosing_class;
  std::optional<ClassScope> class_scope;  // of a class
  std::vector<DoubtfulBinding> doubts;    // dropped in a def or class body
  // Of a generator expression: all but its first iterable run when it is
  // consumed, later than where it is written.
  bool deferred = false;
  // Of a def: its names that a nested def or class rebinds through `nonlocal`.
  NameSet nonlocal_rebound;
};

// Where a name is bound among the open scopes' records.
struct BindingScope {
  bool bound = false;
  size_t position = 0;  // of the frame whose record binds the name
  bool by_definition = false;
};

struct CallSiteRewriter;

// Opens a frame for its lifetime: the frame is popped however the walk of
// the scope ends.
class FrameGuard {
 public:
  FrameGuard(CallSiteRewriter& rewriter, ScopeFrame frame);
  ~FrameGuard();
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;

 private:
  CallSiteRewriter& rewriter_;
};

struct CallSiteRewriter {
  CallSiteRewriter(const std::filesystem::path& path, const std::filesystem::path& module_path, std::string_view text,
                   std::span<const python::Token> tokens, const FixContext& context);

  const std::filesystem::path& path;         // as collected
  const std::filesystem::path& module_path;  // canonical
  std::string_view text;
  std::span<const python::Token> tokens;
  support::LineStarts line_starts;
  const model::DefinitionIndex& index;
  const support::PathSet& canonical_files;
  const support::PathMap<std::filesystem::path>& canonical_paths;
  // The index's answers to this file's questions; remembering them changes
  // no answer, so const readers of the rewriter may fill it.
  mutable IndexQueries queries;

  model::KnownSymbols known;
  bool annotations_deferred = false;
  // The file declares an encoding other than UTF-8 (`# -*- coding: ... -*-`).
  bool declares_other_encoding = false;
  // The f-strings with source parts and the replacement fields around the
  // expression being walked, outermost first.
  std::vector<const python::JoinedStr*> fstrings;
  std::vector<FormatField> format_fields;
  NameSet module_names;
  NameSet module_assigned_names;
  NameSet rebound_module_names;
  NameSet module_local_names;
  // The ranges of callees and decorators seen so far, as range_key spells them.
  KeySet callee_ranges;
  static uint64_t range_key(TextRange range) { return (uint64_t{range.start} << 32) | range.end; }
  // Reads that hand nothing on: a class or an untied attribute read there
  // (`C.attr`, `isinstance(x, C)`, `except C:`, an annotation, a base) is
  // not called later through another name. The nodes themselves, the roots
  // of whole subtrees, and the depth of the subtrees being walked.
  AddressSet<python::Expr> in_place_reads;
  AddressSet<python::Expr> in_place_roots;
  int in_place_depth = 0;

  // The module's import and assignment map; each function scope's is in its frame.
  Bindings module_bindings;
  std::vector<ScopeFrame> frames;  // the open scopes, outermost first
  // Per open frame, read from the frames up to it when it is pushed (a
  // frame's kind and `deferred` never change while it is open): the walk asks
  // for the innermost frames of a kind at nearly every node.
  struct FramePositions {
    size_t class_frame = kNoFrame;     // the innermost class body
    size_t function_frame = kNoFrame;  // the innermost def
    size_t code_frame = kNoFrame;      // the innermost def or lambda
    size_t runs_later = 0;             // frames whose code runs later than the module's top level
  };
  static constexpr size_t kNoFrame = static_cast<size_t>(-1);
  std::vector<FramePositions> frame_positions;  // parallel to `frames`

  model::ImportCache* import_cache = nullptr;     // shared by the jobs; answers never differ with it
  const StarSourceNames* star_sources = nullptr;  // the `__all__` read while indexing, or none
  // The classes that name each class as a base: the run's, else built here on first use.
  const std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>* shared_subclasses = nullptr;
  std::optional<std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>> own_subclasses;
  const std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>& direct_subclasses();
  // Every class that inherits from the class, at any depth, in the order of
  // subclasses_of over direct_subclasses(); remembered per class. The entries
  // point into direct_subclasses().
  const std::vector<const model::DefinitionRef*>& subclasses(ClassName cls);
  std::unordered_map<std::string, std::vector<const model::DefinitionRef*>> subclass_lists;
  // The subclasses of a class laid out along their orders, remembered per class.
  const SubclassChains& subclass_chains(ClassName cls);
  std::unordered_map<std::string, SubclassChains> chain_tables;
  // The symbols of the expressions of the call being rewritten (call_targets.h).
  // The same scope remembers the name lookups (find_binding_scope and
  // find_binding), by name: nothing they read changes meanwhile either.
  mutable bool remember_symbols = false;
  mutable std::vector<std::pair<const python::Expr*, std::optional<CalleeSymbol>>> remembered_symbols;
  mutable std::vector<std::pair<std::string, BindingScope>> remembered_scopes;
  mutable std::vector<std::pair<std::string, const Binding*>> remembered_bindings;
  // queries.assigned_aliases, where a module other than the walked one is
  // first looked up in a table of whether it has aliases at all: the calls of
  // a file ask about the few modules it imports, most of which have none.
  // The walked module's own answers are remembered by name, when it has aliases.
  const std::set<model::DefinitionRef>* assigned_aliases(const std::filesystem::path& module, std::string_view name);
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> alias_modules;
  std::unordered_map<std::string, const std::set<model::DefinitionRef>*, TextHash, std::equal_to<>> own_aliases;
  bool own_module_has_aliases = false;
  // Per (class, member, via super, tied target): see call_rewriting.cpp.
  std::unordered_map<std::string, Overrides> overrides;
  // Per (class, member, via super, on an instance): see dynamic_reach.cpp.
  std::unordered_map<std::string, bool> dynamic_reaches;

  // Bindings dropped at module level as they may not hold (doubtful_bindings.h);
  // those dropped in a def or class body are kept in its frame.
  std::vector<DoubtfulBinding> module_doubts;
  // Per key every binding the module's top level makes, none for a def,
  // class or other binding; only keys bound more than once matter.
  model::BindingHistory module_binding_history;
  // Per key of that history, read by every name lookup of the walk: whether
  // its bindings differ, and the binding that code running after the module
  // finds under it (later_module_binding: the one binding they all make, for
  // a plain name that is no builtin). Only keys with either fact are held,
  // and `history_fact_keys` holds the same keys, to turn away the names of
  // most lookups cheaply. The keys view the history's.
  struct HistoryFacts {
    bool differs = false;
    const Binding* later = nullptr;
  };
  std::unordered_map<std::string_view, HistoryFacts, TextHash, std::equal_to<>> module_history_facts;
  NameFilterSet history_fact_keys;
  // The facts of the key, or null when it has none.
  const HistoryFacts* history_facts(std::string_view key) const {
    if (!history_fact_keys.contains(key)) return nullptr;
    auto it = module_history_facts.find(key);
    return it == module_history_facts.end() ? nullptr : &it->second;
  }
  // The first components of the keys whose bindings differ: a read whose
  // head is none of them reads no key in doubt. Views of the history's keys.
  std::unordered_set<std::string_view, TextHash, std::equal_to<>> differing_heads;
  // rebound_fix_targets per (module, name) spelled apart by a zero byte: a
  // question of the index alone, asked for call after call through one name.
  mutable std::unordered_map<std::string, std::vector<const model::FixTarget*>, TextHash, std::equal_to<>>
      rebound_targets;
  mutable std::string rebound_targets_key;
  // The keys of that history that a def or class body rebinds through
  // `global`: no read of them is certain, wherever it runs.
  NameSet globally_rebound_keys;

  std::vector<Edit> edits;
  std::vector<model::SkippedCall> skipped;
  std::set<model::DefaultKey> vetoed;
  // The names whose removed defaults all went into `vetoed` already.
  std::set<std::string, support::NameLess> vetoed_names;

  // Positions of the walk.
  bool at_module_level() const { return frames.empty(); }
  bool directly_in_class_body() const { return !frames.empty() && frames.back().kind == ScopeKind::Class; }
  bool inside_function() const { return !at_module_level() && !directly_in_class_body(); }

  // Lookups in the open frames.
  // The innermost frame of the kind, if any.
  ScopeFrame* innermost_frame(ScopeKind kind);
  const ScopeFrame* innermost_frame(ScopeKind kind) const;
  // The innermost def or lambda: the code whose receiver and class a call sees.
  const ScopeFrame* innermost_code() const;
  // The innermost open class body, wherever the walk is inside it.
  ClassScope* innermost_class();
  const ClassScope* innermost_class() const;
  Bindings* class_bindings() {
    ClassScope* cls = innermost_class();
    return cls ? &cls->bindings : nullptr;
  }
  // The innermost def's map, else the module's.
  Bindings& innermost_bindings();
  // The innermost frame's name record, or none at module level.
  NameSets* innermost_record() { return frames.empty() ? nullptr : &frames.back().record; }
  // The innermost def's map entry for the key, if one holds it.
  const Binding* function_binding(std::string_view key) const;
  // The number of open defs and classes; their frames come before any
  // lambda's or comprehension's, which hold no statements.
  size_t definition_depth() const;
  // The qualified name of `name` defined in the first `level` defs and classes.
  std::string locals_qualname(size_t level, std::string_view name) const;

  // Statements (statement_dispatch.cpp): one handler per statement kind.
  void visit_stmt(const python::Stmt& stmt);
  void visit_body(python::List<python::Stmt> body);
  void visit_function_def(const python::FunctionDef& def);
  void visit_class_def(const python::ClassDef& def);
  void visit_assignment(const python::Stmt& stmt);
  void visit_import(const python::Stmt& stmt);
  void visit_delete(const python::Delete& stmt);
  void visit_for(const python::For& stmt);
  // A block statement in a class body or a function, walked as those scopes
  // walk it; false at module level, where the caller walks it.
  bool walked_outside_module_level(const python::Stmt& stmt);
  void visit_while(const python::While& stmt);
  void visit_if(const python::If& stmt);
  void visit_with(const python::With& stmt);
  void visit_match(const python::Match& stmt);
  void visit_try(const python::Try& stmt);
  // `raise C` and `raise E from C` call the class C with no arguments.
  void visit_raise(const python::Raise& stmt);

  // Scopes of def and class (call_site_rewriter.cpp).
  void walk_function_scope(const python::FunctionDef& def, bool shadowing);
  void walk_class_scope(const python::ClassDef& def, bool shadowing);
  void define_in_class_body(std::string_view name, bool is_class, uint32_t start);
  void visit_annotation(const python::Expr* annotation);

  // The generic traversal and the bookkeeping walks (scope_bookkeeping.cpp).
  void walk_plainly(const python::Stmt& stmt);
  void visit_except_handler(const python::ExceptHandler& handler);
  void visit_pattern(const python::Pattern& pattern);
  void visit_uncertain_block(python::List<python::Stmt> statements);
  NameSet visit_class_match_case(const python::MatchCase& match_case);

  // Expressions (expression_walk.cpp).
  void visit_expr(const python::Expr* expr);
  void visit_expr(const python::Expr& expr);
  void visit_expr_node(const python::Expr& expr);
  void visit_parameters(const python::Arguments* parameters);
  void walk_expr_children(const python::Expr& expr);
  void walk_comprehension(const python::Expr& expr, python::List<python::Comprehension> generators);
  void walk_lambda(const python::Lambda& lambda);
  void walk_named_expr(const python::NamedExpr& named);
  void walk_format_field(const python::Expr& value, const python::Expr* format_spec, bool self_documenting,
                         bool in_fstring);
  void check_not_called(const python::Expr& expr);
  // The not-called check of a reference to `name`, warned at `at`; a read in
  // place warns only for a fixed function or method it is tied to.
  void check_reference(const python::Expr& reference, uint32_t at, std::string_view name, bool in_place);
  // Whether a reference that is tied to nothing may still reach a fixed
  // definition, as an untied call of the same callee would.
  bool untied_reference_may_reach(const python::Expr& reference, std::string_view name);
  // `getattr(x, "m")`, `operator.methodcaller("m")`, `X.__dict__["m"]` and
  // `vars(X)["m"]`: the member named by the literal, as a reference.
  void check_literal_lookup(const python::Expr& expr);
  // A decorated class is handed to its decorator, which may keep it and call
  // it later.
  void check_handed_class(const python::ClassDef& def);
  // Marks the arguments of calls that only look at them (isinstance,
  // hasattr, super, ...) as read in place.
  void note_looked_at_arguments(const python::Call& call);
  // The qualified name of a class statement named `name` at the walk's position.
  std::string class_qualname(std::string_view name) const;
  // Whether `name` is not bound anywhere the walk stands: a builtin.
  bool names_builtin(std::string_view name) const;
  // A dataclass field's default read as a class attribute (field_reads.cpp).
  void check_field_read(const python::Expr& expr);

  // Decorators (decorators.cpp).
  void rewrite_decorator(const python::Expr& decorator);

  // Outputs.
  void record_skipped_call(uint32_t offset, std::string_view callee, std::string_view reason);
  void veto_target(const model::FixTarget& target);
};

// Every name an assignment-like statement's targets bind.
NameSet target_bound_names(const python::Stmt& stmt);
void rebind_as_plain(NameSets* record, const NameSet& names);
void mark_module_rebound(CallSiteRewriter& rewriter, const NameSet& names);
void forget_bindings(Bindings* bindings, const NameSet& names);
std::vector<std::pair<std::string, Binding>> extract_bindings_under(Bindings& bindings, const NameSet& names);
void merge_statement_names(NameSets* record, const python::Stmt& stmt);
std::vector<std::string> changed_binding_keys(const Bindings& current, const Bindings& snapshot);
// (local name, resolved flag) per name a `from` import binds, `*` skipped.
std::vector<std::pair<std::string, bool>> imported_local_names(const python::ImportFrom& stmt,
                                                               const Bindings& module_bindings);
NameSet names_bound_by(const python::Expr& target);

}  // namespace brevant::fix
