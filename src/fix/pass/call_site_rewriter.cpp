// Opening and closing the scopes of `def` and `class` statements, the name
// bookkeeping after them, annotations, and the rewriter's two outputs that
// every part of the pass shares: skipped calls and vetoed defaults.
#include "fix/pass/call_site_rewriter.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "fix/index/dataclass_vetoes.h"
#include "model/method_kind.h"

namespace brevant::fix {

// The paths, index and path tables are held by reference, and the text and tokens as views, so the
// caller must keep them alive as long as the rewriter.
CallSiteRewriter::CallSiteRewriter(const std::filesystem::path& path_, const std::filesystem::path& module_path_,
                                   std::string_view text_, std::span<const python::Token> tokens_,
                                   const FixContext& context)
    : path(path_),
      module_path(module_path_),
      text(text_),
      tokens(tokens_),
      line_starts(support::line_starts(text_)),
      index(context.index),
      canonical_files(context.canonical_files),
      canonical_paths(context.canonical_paths),
      queries(context.index, context.tables->get(context.index, context.canonical_paths), module_path_),
      import_cache(context.import_cache),
      star_sources(context.star_sources),
      shared_subclasses(context.direct_subclasses) {
  own_module_has_aliases = queries.tables().module_has_aliases(module_path);
}

// The run's map wins when there is one. Otherwise one is built from the index on first use and
// kept, because the lists made by subclasses() point into it.
const std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>& CallSiteRewriter::direct_subclasses() {
  if (shared_subclasses != nullptr) return *shared_subclasses;
  if (!own_subclasses) own_subclasses = fix::direct_subclasses(index);
  return *own_subclasses;
}

namespace {

// A path cannot contain a zero byte, so the first one marks where the path ends, and two different
// pairs of path and class name never share a key.
std::string class_memo_key(ClassName cls) {
  std::string key = cls.path->native();
  key.push_back('\0');
  key.append(cls.qualname);
  return key;
}

}  // namespace

// The returned reference stays valid while lists for other classes are added, since an
// unordered_map does not move its elements when it grows.
const std::vector<const model::DefinitionRef*>& CallSiteRewriter::subclasses(ClassName cls) {
  std::string key = class_memo_key(cls);
  if (auto it = subclass_lists.find(key); it != subclass_lists.end()) return it->second;
  return subclass_lists.emplace(std::move(key), subclass_refs(direct_subclasses(), cls.ref())).first->second;
}

// Lays out the order of every subclass against the class's own order, once per class. If the class
// has no order, the table is remembered with no chains. key_order is read again after queries has
// been asked about the subclasses, so its earlier answers must stay in place.
const SubclassChains& CallSiteRewriter::subclass_chains(ClassName cls) {
  std::string key = class_memo_key(cls);
  if (auto it = chain_tables.find(key); it != chain_tables.end()) return it->second;
  SubclassChains table;
  const IndexQueries::ClassOrder& key_order = queries.class_order(cls);
  table.key_ordered = key_order.has_value();
  if (table.key_ordered) {
    const std::vector<const model::DefinitionRef*>& subs = subclasses(cls);
    table.chains.reserve(subs.size());
    for (const model::DefinitionRef* sub : subs) {
      SubclassChain& chain = table.chains.emplace_back();
      chain.cls = sub;
      const IndexQueries::ClassOrder& order = queries.class_order(*sub);
      // The entry stays, marked as having no order, so that chains[i] still belongs to subs[i].
      if (!order) continue;
      chain.ordered = true;
      auto at_key = std::find_if(order->begin(), order->end(),
                                 [&](const model::DefinitionRef& ref) { return names_class(ref, cls); });
      chain.holds_key = at_key != order->end();
      // With K's order [K, B, O], the order [S, K, B, O] leaves 4 - 1 = 3 classes from K on, the
      // same three, so the tail matches. [S, K, M, B, O] leaves 4 and does not. The size test must
      // come first, because std::equal reads as many classes from key_order as the tail holds.
      chain.same_tail = chain.holds_key && static_cast<size_t>(order->end() - at_key) == key_order->size() &&
                        std::equal(at_key, order->end(), key_order->begin());
      chain.after_key = std::string::npos;
      for (auto at = order->begin(); at != order->end(); ++at) {
        // From here on the subclass would repeat K's own order, so the chain stops before K.
        if (at == at_key && chain.same_tail) break;
        // Set at the first class past K, before its slots are looked up, so it holds even if that
        // class has none. If S, K and M of [S, K, M, O] all have slots, reaching M finds two
        // entries and after_key becomes 2.
        if (chain.holds_key && at > at_key && chain.after_key == std::string::npos)
          chain.after_key = chain.classes.size();
        if (const auto* members = model::class_member_slots(index, *at)) chain.classes.emplace_back(&*at, members);
      }
      // Nothing was found past K, K is absent, or the loop stopped at K: the position is then one
      // past the last entry.
      if (chain.after_key == std::string::npos) chain.after_key = chain.classes.size();
    }
  }
  return chain_tables.emplace(std::move(key), std::move(table)).first->second;
}

const std::set<model::DefinitionRef>* CallSiteRewriter::assigned_aliases(const std::filesystem::path& module,
                                                                         std::string_view name) {
  if (module.native() != module_path.native()) {
    auto it = alias_modules.find(module.native());
    if (it == alias_modules.end())
      it = alias_modules.emplace(module.native(), queries.tables().module_has_aliases(module)).first;
    // Most calls about other modules can end here, without building a query for the name.
    if (!it->second) return nullptr;
    return queries.assigned_aliases(module, name);
  }
  if (!own_module_has_aliases) return nullptr;
  auto it = own_aliases.find(name);
  // A null answer is remembered too, so a name without aliases is asked about once.
  if (it == own_aliases.end()) it = own_aliases.emplace(name, queries.assigned_aliases(module, name)).first;
  return it->second;
}

// Deferred annotations are not walked at all. Otherwise the raised depth makes reads inside the
// annotation count as in place, and it must drop again afterwards.
void CallSiteRewriter::visit_annotation(const python::Expr* annotation) {
  if (annotation == nullptr || annotations_deferred) return;
  ++in_place_depth;
  visit_expr(*annotation);
  --in_place_depth;
}

// Must be asked before the class's own frame is opened: a class B directly in the body of A then
// becomes A.B, built on A's stored name.
std::string CallSiteRewriter::class_qualname(std::string_view name) const {
  if (directly_in_class_body()) return fmt::format("{}.{}", innermost_class()->qualname, name);
  return locals_qualname(definition_depth(), name);
}

namespace {

// Positional-only parameters come first in a signature, so `def m(a, /, b)` gives `a`. The result
// is null for a method that takes just `*args` or keyword-only parameters.
const python::Arg* first_positional(const python::Arguments* args) {
  if (args == nullptr) return nullptr;
  if (!args->posonlyargs.empty()) return args->posonlyargs.front();
  if (!args->args.empty()) return args->args.front();
  return nullptr;
}

}  // namespace

// Starts from the positions of the enclosing frame and overwrites those the new frame changes. For
// a def in a module-level class, class_frame stays 0 while function_frame and code_frame become 1.
FrameGuard::FrameGuard(CallSiteRewriter& rewriter, ScopeFrame frame) : rewriter_(rewriter) {
  CallSiteRewriter::FramePositions positions =
      rewriter_.frame_positions.empty() ? CallSiteRewriter::FramePositions{} : rewriter_.frame_positions.back();
  const size_t at = rewriter_.frames.size();
  switch (frame.kind) {
    case ScopeKind::Class: positions.class_frame = at; break;
    case ScopeKind::Function:
      positions.function_frame = at;
      positions.code_frame = at;
      break;
    case ScopeKind::Lambda: positions.code_frame = at; break;
    case ScopeKind::Comprehension: break;
  }
  // A class body runs where it is written and adds nothing here. A lambda inside a module-level
  // def brings the count to 2.
  if (frame.kind == ScopeKind::Function || frame.kind == ScopeKind::Lambda || frame.deferred) ++positions.runs_later;
  rewriter_.frames.push_back(std::move(frame));
  rewriter_.frame_positions.push_back(positions);
}

// Pops whatever frame is last, so guards must close in the reverse order of opening, as nested
// blocks do.
FrameGuard::~FrameGuard() {
  rewriter_.frames.pop_back();
  rewriter_.frame_positions.pop_back();
}

namespace {

template <class Frames, class Match>
auto* find_innermost(Frames& frames, Match&& match) {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (match(*it)) return &*it;
  }
  return static_cast<decltype(&frames.back())>(nullptr);
}

}  // namespace

namespace {

// The pointer refers to a vector element, so it must not be kept across the opening of another
// frame.
template <class Frames>
auto* frame_at(Frames& frames, size_t position) {
  return position == CallSiteRewriter::kNoFrame ? nullptr : &frames[position];
}

}  // namespace

ScopeFrame* CallSiteRewriter::innermost_frame(ScopeKind kind) {
  return const_cast<ScopeFrame*>(std::as_const(*this).innermost_frame(kind));
}

const ScopeFrame* CallSiteRewriter::innermost_frame(ScopeKind kind) const {
  if (frames.empty()) return nullptr;
  switch (kind) {
    case ScopeKind::Class: return frame_at(frames, frame_positions.back().class_frame);
    case ScopeKind::Function: return frame_at(frames, frame_positions.back().function_frame);
    // Lambdas and comprehensions have no remembered position of their own, so the frames are
    // searched from the inside out.
    default: return find_innermost(frames, [&](const ScopeFrame& frame) { return frame.kind == kind; });
  }
}

const ScopeFrame* CallSiteRewriter::innermost_code() const {
  return frames.empty() ? nullptr : frame_at(frames, frame_positions.back().code_frame);
}

ClassScope* CallSiteRewriter::innermost_class() {
  ScopeFrame* frame = innermost_frame(ScopeKind::Class);
  return frame ? &*frame->class_scope : nullptr;
}

const ClassScope* CallSiteRewriter::innermost_class() const {
  const ScopeFrame* frame = innermost_frame(ScopeKind::Class);
  return frame ? &*frame->class_scope : nullptr;
}

// Class bodies are passed over: inside a class in a def this is the def's map, not the class's.
Bindings& CallSiteRewriter::innermost_bindings() {
  ScopeFrame* frame = innermost_frame(ScopeKind::Function);
  return frame ? frame->bindings : module_bindings;
}

// Searches outward through all open defs, not just the nearest. Class frames are skipped, and null
// means that no open def holds the key, though the module's map may.
const Binding* CallSiteRewriter::function_binding(std::string_view key) const {
  for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
    if (frame->kind != ScopeKind::Function) continue;
    if (auto it = frame->bindings.find(key); it != frame->bindings.end()) return &it->second;
  }
  return nullptr;
}

// Strips trailing expression frames: a def holding a lambda with a comprehension inside gives 1.
size_t CallSiteRewriter::definition_depth() const {
  size_t depth = frames.size();
  while (depth > 0 &&
         (frames[depth - 1].kind == ScopeKind::Lambda || frames[depth - 1].kind == ScopeKind::Comprehension))
    --depth;
  return depth;
}

std::string CallSiteRewriter::locals_qualname(size_t level, std::string_view name) const {
  std::vector<std::string_view> names;
  names.reserve(level);
  for (size_t i = 0; i < level; ++i) names.push_back(frames[i].name);
  return support::locals_qualified_name(std::span<const std::string_view>(names), name);
}

// Completes the frame before opening it, walks the body, then updates the enclosing scope once the
// frame is closed.
void CallSiteRewriter::walk_function_scope(const python::FunctionDef& def, bool shadowing) {
  const std::string name(def.name.text);
  const bool module_level = at_module_level();
  const bool in_class = directly_in_class_body();

  ScopeFrame frame;
  frame.kind = ScopeKind::Function;
  frame.name = name;
  frame.shadowing = shadowing;
  NameSets& record = frame.record;
  if (def.args != nullptr) model::bind_parameter_names(record, *def.args);
  for (const python::Stmt* stmt : def.body) record.visit_stmt(*stmt);
  record = std::move(record).finish();
  if (!def.no_nonlocal_inside) {
    NameSet nonlocals;
    for (const python::Stmt* stmt : def.body) model::NonlocalNames::visit_stmt(nonlocals, *stmt);
    for (const std::string& nonlocal : nonlocals) {
      // A name that a nested scope declares nonlocal but this def does not bind belongs to a def
      // further out, so it is left out here.
      if (record.bound.contains(nonlocal)) frame.nonlocal_rebound.insert(nonlocal);
    }
  }

  bool plain = true;
  if (in_class) {
    const model::MethodKind kind =
        model::implicit_method_kind(name, model::method_kind(def.decorator_list, known, module_names));
    const std::string& class_qualname = innermost_class()->qualname;
    frame.enclosing_class = class_qualname;
    if (kind != model::MethodKind::StaticMethod) {
      // Cleared even when there is no first parameter, so that such a method does not take over
      // the receiver of code around its class.
      plain = false;
      if (const python::Arg* first = first_positional(def.args)) {
        std::string parameter(first->arg.text);
        const bool rebound = record.rebound.contains(parameter);
        frame.receiver =
            Receiver{std::move(parameter), class_qualname, kind == model::MethodKind::ClassMethod, rebound};
      }
    }
  }
  if (plain) {
    const ScopeFrame* code = innermost_code();
    if (!in_class && code != nullptr) frame.enclosing_class = code->enclosing_class;
    // A def nested in a method sees `self` through its closure, so it shares the receiver, unless
    // it binds that name itself, as `def helper(self)` does.
    if (code != nullptr && code->receiver && !record.bound.contains(code->receiver->parameter)) {
      frame.receiver = code->receiver;
    }
  }

  {
    const FrameGuard open(*this, std::move(frame));
    std::vector<std::string> added;
    // By the time a body runs, the names of the open shadowing defs and classes have been rebound.
    // Names already in the set are not noted in `added`, so the cleanup leaves them there.
    for (const ScopeFrame& open_frame : frames) {
      if (open_frame.shadowing && rebound_module_names.insert(open_frame.name).second) added.push_back(open_frame.name);
    }
    visit_body(def.body);
    for (const std::string& name_added : added) rebound_module_names.erase(name_added);
  }

  // The guard has closed, so this is the enclosing def's map. The new def replaces whatever import
  // or assignment the name stood for.
  if (!module_level && !directly_in_class_body()) innermost_bindings().erase(name);
  define_in_class_body(name, false, def.range.start);
  if (module_level) module_local_names.insert(name);
  if (shadowing) rebound_module_names.insert(name);
}

// Unlike a def, a class binds its name after its body has run, so the name is marked as rebound
// after the walk and not during it.
void CallSiteRewriter::walk_class_scope(const python::ClassDef& def, bool shadowing) {
  const std::string name(def.name.text);
  ScopeFrame frame;
  frame.kind = ScopeKind::Class;
  frame.name = name;
  frame.shadowing = shadowing;
  ClassScope& cls = frame.class_scope.emplace();
  cls.qualname = class_qualname(name);
  for (const python::Stmt* stmt : def.body) cls.statement_starts.insert(stmt->range.start);
  cls.body_names = model::bound_names(def.body);

  {
    const FrameGuard open(*this, std::move(frame));
    visit_body(def.body);
  }

  define_in_class_body(name, true, def.range.start);
  if (!at_module_level() && !directly_in_class_body()) innermost_bindings().erase(name);
  if (shadowing) rebound_module_names.insert(name);
}

void CallSiteRewriter::define_in_class_body(std::string_view name, bool is_class, uint32_t start) {
  if (!directly_in_class_body()) return;
  ClassScope& cls = *frames.back().class_scope;
  Bindings& bindings = cls.bindings;
  if (auto it = bindings.find(name); it != bindings.end()) {
    // A start missing from the body's own statements means the definition sits inside a block such
    // as `if`, so the replacement may not happen and the name is noted as rebound.
    if (!cls.statement_starts.contains(start)) cls.rebound_names.insert(std::string(name));
    bindings.erase(it);
  }
  NameSets& record = frames.back().record;
  record.bound.insert(std::string(name));
  (is_class ? record.classes : record.functions).insert(std::string(name));
}

void CallSiteRewriter::record_skipped_call(uint32_t offset, std::string_view callee, std::string_view reason) {
  const support::LineColumn at = support::line_column(line_starts, text, offset);
  skipped.push_back(model::SkippedCall{path, std::string(callee), std::string(reason), at.line, at.column});
}

// Each removed default is keyed by its file and source range. Vetoing a target twice changes
// nothing, since the keys go into a set.
void CallSiteRewriter::veto_target(const model::FixTarget& target) {
  for (const model::RemovedDefault& removed : target.removed_defaults) {
    vetoed.insert(model::DefaultKey{target.file, removed.range.start, removed.range.end});
  }
  vetoed.insert(target.inherited_keys.begin(), target.inherited_keys.end());
}

}  // namespace brevant::fix
