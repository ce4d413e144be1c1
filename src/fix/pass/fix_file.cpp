// The per-file job of the call-site pass: read and parse one checked file,
// walk its statements with a fresh rewriter, and hand back what it found.
#include "fix/pass/fix_file.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fix/index/dataclass_vetoes.h"
#include "fix/pass/call_site_rewriter.h"
#include "fix/pass/doubtful_bindings.h"
#include "model/definition_index.h"
#include "python/parser.h"
#include "support/path_order.h"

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

// The hook methods that a standard-library class calls on its instances are
// called by code outside the checked files, with the arguments it chooses:
// a method of this module's classes that overrides one, through a base in
// any checked module, keeps its defaults. (A base in the class's own file is
// the check's to see.)
void add_library_hook_vetoes(const FixContext& context, const std::filesystem::path& module_path,
                             CallSiteRewriter& rewriter) {
  const model::DefinitionIndex& index = context.index;
  if (index.library_hook_classes.empty()) return;
  for (auto it = index.class_members.lower_bound(model::DefinitionRef{module_path, ""});
       it != index.class_members.end() && support::compare_paths(it->first.path.get(), module_path) == 0; ++it) {
    const model::MemberSlots& members = it->second;
    if (std::none_of(members.begin(), members.end(), [](const auto& member) { return member.second.has_value(); }))
      continue;
    std::set<model::DefinitionRef> seen{it->first};
    std::vector<const model::DefinitionRef*> pending{&it->first};
    while (!pending.empty()) {
      const model::DefinitionRef* cls = pending.back();
      pending.pop_back();
      if (auto hooked = index.library_hook_classes.find(*cls); hooked != index.library_hook_classes.end()) {
        for (std::string_view method : hooked->second) {
          auto slot = members.find(method);
          if (slot != members.end() && slot->second) rewriter.veto_target(*slot->second);
        }
      }
      if (const auto* bases = model::class_bases_of(index, *cls)) {
        for (const model::DefinitionRef& base : *bases) {
          if (seen.insert(base).second) pending.push_back(&base);
        }
      }
    }
  }
}

bool names_utf8(std::string_view encoding) {
  std::string normal;
  for (char c : encoding) normal += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return normal == "utf-8" || normal == "utf8" || normal.starts_with("utf-8-");
}

// The encoding a comment line declares (`# -*- coding: latin-1 -*-`), or none.
std::optional<std::string_view> coding_in(std::string_view line) {
  const size_t hash = line.find_first_not_of(" \t\f");
  if (hash == std::string_view::npos || line[hash] != '#') return std::nullopt;
  for (size_t at = line.find("coding", hash); at != std::string_view::npos; at = line.find("coding", at + 1)) {
    size_t i = at + 6;
    if (i >= line.size() || (line[i] != ':' && line[i] != '=')) continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos) return std::nullopt;
    size_t end = i;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-' ||
                                 line[end] == '_' || line[end] == '.')) {
      ++end;
    }
    if (end == i) return std::nullopt;
    return line.substr(i, end - i);
  }
  return std::nullopt;
}

// Python reads the declaration from the first line, or from the second when
// the first holds nothing but a comment or blanks.
bool declares_other_encoding(std::string_view text) {
  for (int line_number = 0; line_number < 2 && !text.empty(); ++line_number) {
    const size_t stop = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, stop);
    if (auto encoding = coding_in(line)) return !names_utf8(*encoding);
    const size_t first = line.find_first_not_of(" \t\f");
    if (first != std::string_view::npos && line[first] != '#') return false;
    if (stop == std::string_view::npos) return false;
    text.remove_prefix(stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1));
  }
  return false;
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
  rewriter.declares_other_encoding = declares_other_encoding(*text);
  rewriter.module_names = model::bound_names(parsed->body);
  model::collect_module_bound_names(parsed->body, rewriter.module_assigned_names);
  collect_module_binding_history(rewriter, parsed->body);
  rewriter.visit_body(parsed->body);

  add_library_hook_vetoes(context, module_path, rewriter);
  add_dataclass_vetoes(context, rewriter.vetoed, rewriter.direct_subclasses());
  FileFix out{std::move(rewriter.edits), std::move(rewriter.skipped), std::move(rewriter.vetoed), {}};
  // The apply step needs the text of a file with edits: it is handed on
  // rather than read again.
  if (!out.edits.empty()) out.text = std::move(*text);
  return out;
}

}  // namespace brevant::fix
