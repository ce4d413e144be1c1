// The per-file job of the call-site pass: read and parse one checked file,
// walk its statements with a fresh rewriter, and hand back what it found.
#include "fix/fix_file.h"

#include <set>

#include "fix/call_site_rewriter.h"
#include "fix/dataclass_vetoes.h"
#include "fix/doubtful_bindings.h"
#include "python/parser.h"

namespace brevant::fix {

namespace {

// Annotations are never evaluated in a stub file, nor in a module whose own
// top-level statements import `annotations` from `__future__`.
bool defers_annotations(const std::filesystem::path& path, python::List<python::Stmt> body) {
  if (path.extension() == ".pyi") return true;
  for (const python::Stmt* stmt : body) {
    const auto* from = python::dyn_cast<python::ImportFrom>(stmt);
    if (from == nullptr || !from->module || from->module->text != "__future__") continue;
    for (const python::Alias* alias : from->names) {
      if (alias->name.text == "annotations") return true;
    }
  }
  return false;
}

// The dataclass vetoes start from the vetoed defaults in modules that hold a
// dataclass target; the others can add nothing. Those few keys are extended
// apart, and what the extension adds joins the rest, sparing a lookup of every
// vetoed key's module.
void add_dataclass_vetoes(const FixContext& context, std::set<model::DefaultKey>& vetoed,
                          const DirectSubclasses& subclasses) {
  const IndexTables& tables = context.tables->get(context.index, context.canonical_paths);
  std::set<model::DefaultKey> relevant;
  const std::filesystem::path* previous = nullptr;
  bool holds = false;
  for (const model::DefaultKey& key : vetoed) {
    // Keys of one path are neighbours in the set.
    if (previous == nullptr || previous->native() != key.path.native()) {
      previous = &key.path.get();
      holds = tables.module_holds_dataclass(key.path);
    }
    if (holds) relevant.insert(relevant.end(), key);
  }
  if (relevant.empty()) return;
  extend_dataclass_vetoes(context.index, context.canonical_paths, relevant, &subclasses);
  vetoed.insert(relevant.begin(), relevant.end());
}

}  // namespace

FileFix fix_file(const std::filesystem::path& path, const FixContext& context) {
  auto text = support::read_source(path);
  if (!text) return {};
  auto canonical = context.canonical_paths.find(path);
  const std::filesystem::path& module_path = canonical == context.canonical_paths.end() ? path : canonical->second;
  auto parsed = python::parse_module(*text);
  if (!parsed) return {};

  CallSiteRewriter rewriter(path, module_path, *text, parsed->tokens, context);
  model::collect_known_symbols(rewriter.known, parsed->body);
  rewriter.annotations_deferred = defers_annotations(path, parsed->body);
  rewriter.module_names = model::bound_names(parsed->body);
  model::collect_module_bound_names(parsed->body, rewriter.module_assigned_names);
  collect_module_binding_history(rewriter, parsed->body);
  rewriter.visit_body(parsed->body);

  add_dataclass_vetoes(context, rewriter.vetoed, rewriter.direct_subclasses());
  FileFix out{std::move(rewriter.edits), std::move(rewriter.skipped), std::move(rewriter.vetoed), {}};
  // The apply step needs the text of a file with edits: it is handed on
  // rather than read again.
  if (!out.edits.empty()) out.text = std::move(*text);
  return out;
}

}  // namespace brevant::fix
