// Opening and closing the scopes of `def` and `class` statements, the name
// bookkeeping after them, annotations, and the rewriter's two outputs that
// every part of the pass shares: skipped calls and vetoed defaults.
#include "fix/pass/call_site_rewriter.h"

#include <algorithm>

#include <fmt/format.h>

#include "fix/index/dataclass_vetoes.h"
#include "fix/pass/doubtful_bindings.h"
#include "model/method_kind.h"

namespace brevant::fix {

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
      shared_subclasses(context.direct_subclasses) {}

const std::map<model::DefinitionRef, std::vector<model::DefinitionRef>>& CallSiteRewriter::direct_subclasses() {
  if (shared_subclasses != nullptr) return *shared_subclasses;
  if (!own_subclasses) own_subclasses = fix::direct_subclasses(index);
  return *own_subclasses;
}

namespace {

std::string class_memo_key(ClassName cls) {
  std::string key = cls.path->native();
  key.push_back('\0');
  key.append(cls.qualname);
  return key;
}

}  // namespace

const std::vector<const model::DefinitionRef*>& CallSiteRewriter::subclasses(ClassName cls) {
  std::string key = class_memo_key(cls);
  if (auto it = subclass_lists.find(key); it != subclass_lists.end()) return it->second;
  return subclass_lists.emplace(std::move(key), subclass_refs(direct_subclasses(), cls.ref())).first->second;
}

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
      if (!order) continue;
      chain.ordered = true;
      auto at_key = std::find_if(order->begin(), order->end(),
                                 [&](const model::DefinitionRef& ref) { return names_class(ref, cls); });
      chain.holds_key = at_key != order->end();
      chain.same_tail = chain.holds_key && static_cast<size_t>(order->end() - at_key) == key_order->size() &&
                        std::equal(at_key, order->end(), key_order->begin());
      chain.after_key = std::string::npos;
      for (auto at = order->begin(); at != order->end(); ++at) {
        if (at == at_key && chain.same_tail) break;
        if (chain.holds_key && at > at_key && chain.after_key == std::string::npos) chain.after_key = chain.classes.size();
        if (const auto* members = model::class_member_slots(index, *at)) chain.classes.emplace_back(&*at, members);
      }
      if (chain.after_key == std::string::npos) chain.after_key = chain.classes.size();
    }
  }
  return chain_tables.emplace(std::move(key), std::move(table)).first->second;
}

void CallSiteRewriter::visit_annotation(const python::Expr* annotation) {
  if (annotation != nullptr && !annotations_deferred) visit_expr(*annotation);
}

namespace {

const python::Arg* first_positional(const python::Arguments* args) {
  if (args == nullptr) return nullptr;
  if (!args->posonlyargs.empty()) return args->posonlyargs.front();
  if (!args->args.empty()) return args->args.front();
  return nullptr;
}

}  // namespace

void CallSiteRewriter::walk_function_scope(const python::FunctionDef& def, bool shadowing) {
  const std::string name(def.name.text);
  const bool module_level = at_module_level();
  const bool in_class = directly_in_class_body();

  NameSets record;
  if (def.args != nullptr) model::bind_parameter_names(record, *def.args);
  for (const python::Stmt* stmt : def.body) record.visit_stmt(*stmt);
  record = std::move(record).finish();

  std::optional<std::string> enclosing_class;
  std::optional<Receiver> receiver;
  bool plain = true;
  if (in_class) {
    const model::MethodKind kind = model::method_kind(def.decorator_list, known, module_names);
    enclosing_class = class_qualnames.back();
    if (kind != model::MethodKind::StaticMethod) {
      plain = false;
      if (const python::Arg* first = first_positional(def.args)) {
        receiver = Receiver{std::string(first->arg.text), class_qualnames.back(),
                            kind == model::MethodKind::ClassMethod};
      }
    }
  }
  if (plain) {
    if (!in_class && !enclosing_classes.empty()) enclosing_class = enclosing_classes.back();
    if (!receivers.empty() && receivers.back() && !record.bound.contains(receivers.back()->parameter)) {
      receiver = receivers.back();
    }
  }

  receivers.push_back(std::move(receiver));
  enclosing_classes.push_back(std::move(enclosing_class));
  bindings_stack.emplace_back();
  scope_indices.push_back(scopes.size());
  scopes.push_back(std::move(record));
  scope_names.push_back(name);
  scope_is_class.push_back(false);
  if (shadowing) shadowing_definitions.push_back(name);

  std::vector<std::string> added;
  for (const std::string& shadowed : shadowing_definitions) {
    if (rebound_module_names.insert(shadowed).second) added.push_back(shadowed);
  }
  visit_body(def.body);
  for (const std::string& name_added : added) rebound_module_names.erase(name_added);

  if (shadowing) shadowing_definitions.pop_back();
  scope_is_class.pop_back();
  scope_names.pop_back();
  scopes.pop_back();
  forget_deeper_doubts(*this);
  bindings_stack.pop_back();
  scope_indices.pop_back();
  enclosing_classes.pop_back();
  receivers.pop_back();

  if (!module_level && !directly_in_class_body()) bindings_stack.back().erase(name);
  define_in_class_body(name, false, def.range.start);
  if (module_level) module_local_names.insert(name);
  if (shadowing) rebound_module_names.insert(name);
}

void CallSiteRewriter::walk_class_scope(const python::ClassDef& def, bool shadowing) {
  const std::string name(def.name.text);
  std::string qualname;
  if (directly_in_class_body()) {
    qualname = class_qualnames.empty() ? name : fmt::format("{}.{}", class_qualnames.back(), name);
  } else {
    qualname = support::locals_qualified_name(std::span<const std::string>(scope_names), name);
  }
  std::set<uint32_t> starts;
  for (const python::Stmt* stmt : def.body) starts.insert(stmt->range.start);

  class_qualnames.push_back(std::move(qualname));
  scope_names.push_back(name);
  scope_is_class.push_back(true);
  scopes.emplace_back();
  class_bindings.emplace_back();
  class_rebound_names.emplace_back();
  class_body_names.push_back(model::bound_names(def.body));
  class_markers.push_back(scopes.size());
  class_statement_starts.push_back(std::move(starts));
  if (shadowing) shadowing_definitions.push_back(name);

  visit_body(def.body);

  if (shadowing) shadowing_definitions.pop_back();
  class_statement_starts.pop_back();
  class_markers.pop_back();
  class_rebound_names.pop_back();
  class_body_names.pop_back();
  class_bindings.pop_back();
  scopes.pop_back();
  forget_deeper_doubts(*this);
  scope_is_class.pop_back();
  scope_names.pop_back();
  class_qualnames.pop_back();

  define_in_class_body(name, true, def.range.start);
  if (!at_module_level() && !directly_in_class_body()) bindings_stack.back().erase(name);
  if (shadowing) rebound_module_names.insert(name);
}

void CallSiteRewriter::define_in_class_body(std::string_view name, bool is_class, uint32_t start) {
  if (!directly_in_class_body()) return;
  Bindings& bindings = class_bindings.back();
  if (auto it = bindings.find(name); it != bindings.end()) {
    if (!class_statement_starts.back().contains(start)) class_rebound_names.back().insert(std::string(name));
    bindings.erase(it);
  }
  NameSets& record = scopes.back();
  record.bound.insert(std::string(name));
  (is_class ? record.classes : record.functions).insert(std::string(name));
}

void CallSiteRewriter::record_skipped_call(uint32_t offset, std::string_view callee, std::string_view reason) {
  const support::LineColumn at = support::line_column(line_starts, text, offset);
  skipped.push_back(model::SkippedCall{path, std::string(callee), std::string(reason), at.line, at.column});
}

void CallSiteRewriter::veto_target(const model::FixTarget& target) {
  for (const model::RemovedDefault& removed : target.removed_defaults) {
    vetoed.insert(model::DefaultKey{target.file, removed.range.start, removed.range.end});
  }
  vetoed.insert(target.inherited_keys.begin(), target.inherited_keys.end());
}

}  // namespace brevant::fix
