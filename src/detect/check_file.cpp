// The per-file check: parse, suppression directives, module tables, the
// detector's walk, unused directives, and the file's ordered result.
#include "detect/check_file.h"

#include <algorithm>

#include <fmt/format.h>

#include "detect/class_fields.h"
#include "detect/detector_state.h"
#include "detect/module_tables.h"
#include "detect/noqa.h"
#include "detect/statement_walk.h"
#include "model/name_sets.h"
#include "python/parser.h"
#include "support/source_text.h"

namespace brevant::detect {

namespace {

// What the hook lookups of class bases need beyond the imports: the modules of top-level
// star imports (also inside `if` and `try`), and the names bound once, at the top level,
// to a dotted name.
void collect_base_lookups(DetectorState& state, python::List<python::Stmt> statements) {
  // Counts assignments to each plain name over all the branches walked. With `B = m.A` under an
  // `if` and `B = m.C` under its `else`, `B` reaches 2, and the filter after the walk drops it.
  std::map<std::string, size_t, support::NameLess> bindings;
  auto walk = [&](auto& self, python::List<python::Stmt> body) -> void {
    for (const python::Stmt* stmt : body) {
      if (const auto* from = python::dyn_cast<python::ImportFrom>(stmt)) {
        // Relative imports are passed over, and the module text read below needs a module to be
        // present.
        if (from->level != 0 || !from->module) continue;
        for (const python::Alias* alias : from->names) {
          if (alias->name.text == "*") state.star_import_modules.emplace_back(from->module->text);
        }
      } else if (const auto* assign = python::dyn_cast<python::Assign>(stmt)) {
        for (const python::Expr* target : assign->targets) {
          const auto* name = python::dyn_cast<python::Name>(target);
          if (name == nullptr) continue;
          // Counted before the alias test, so an assignment that makes no alias still counts: `B =
          // m.A` followed by `B = 1` gives 2.
          ++bindings[std::string(name->id)];
          // A chained `A = B = m.C` adds to the count of both names but makes neither an alias.
          if (assign->targets.size() == 1 && python::isa<python::Attribute>(assign->value) &&
              python::dotted_name(*assign->value)) {
            state.dotted_aliases.insert_or_assign(std::string(name->id), assign->value);
          }
        }
      } else if (const auto* branch = python::dyn_cast<python::If>(stmt)) {
        self(self, branch->body);
        self(self, branch->orelse);
      } else if (const auto* attempt = python::dyn_cast<python::Try>(stmt)) {
        self(self, attempt->body);
        // A star import or an alias often sits in an `except ImportError:` body, so handlers are
        // walked like the other parts. Function and class bodies are not entered, nor are loops
        // and `with` blocks.
        for (const python::ExceptHandler* handler : attempt->handlers) self(self, handler->body);
        self(self, attempt->orelse);
        self(self, attempt->finalbody);
      }
    }
  };
  // The lambda gets itself as an argument because it cannot name itself. Filtering has to wait for
  // the whole walk, since a later statement can still raise a count.
  walk(walk, statements);
  // A name bound more than once may not be the alias when the class statement runs.
  std::erase_if(state.dotted_aliases, [&](const auto& entry) { return bindings[entry.first] > 1; });
}

}  // namespace

FileCheckResult check_file(const std::filesystem::path& path, std::string_view text, settings::Enforcement enforcement,
                           const std::filesystem::path& project_root, const environment::ReexportInfo& reexports,
                           const settings::FieldBaseClasses& field_base_classes, const model::HookMap& hook_map,
                           bool fixing) {
  FileCheckResult result;
  auto parsed = python::parse_module(text);
  if (!parsed) {
    const support::LineStarts starts = support::line_starts(text);
    // Clamped to the text, so that an error reported at or past the end still gives a position:
    // offset 12 in a text of 10 bytes becomes 10.
    uint32_t offset = std::min<uint32_t>(parsed.error().range.start, static_cast<uint32_t>(text.size()));
    auto [line, column] = support::line_column(starts, text, offset);
    result.diagnostics.push_back(report::Diagnostic{.path = path,
                                                    .message = fmt::format("syntax error: {}", parsed.error().message),
                                                    .code = "BRV000",
                                                    .line = line,
                                                    .column = column,
                                                    .fix = std::nullopt});
    return result;
  }
  // A reference into `parsed`, which must therefore outlive the walk and everything that reads the
  // tokens or the body.
  const python::ParsedModule& module = *parsed;

  std::vector<NoqaDirective> directives = collect_noqa_directives(module.tokens, text);
  // A file-level directive that names no code silences the whole file: the result stays empty,
  // without fix targets or constructor records. A syntax error is still reported, because parsing
  // comes first.
  if (std::any_of(directives.begin(), directives.end(),
                  [](const NoqaDirective& d) { return d.file_level && !d.names_code; })) {
    return result;
  }

  DetectorState state(path, text, module.tokens, reexports, field_base_classes, hook_map, enforcement, fixing);
  // `directives` is moved from here on; the later pass reads `state.directives`, whose `used`
  // flags tell which ones did something.
  state.directives = std::move(directives);
  // After each nested scope, the names rebound through `global` are forgotten again.
  state.known_symbols.watched = &state.global_rebinds;
  // The tables from here on describe the whole module body and must be filled before the walk: the
  // class tests ask whether a name is bound anywhere in the module, also below the class.
  state.module_bound_names = model::bound_names(module.body);
  state.getattribute_metaclass_classes = getattribute_metaclass_classes(module.body);
  state.dataclass_forms = collect_dataclass_forms(module.body);
  {
    model::NameSet seen;
    model::find_redefined_functions(module.body, seen, state.redefined_functions);
  }
  state.property_methods = collect_property_methods(module.body, collect_property_aliases(module.body));
  // Only hook lookups need these names, so without hooks the extra walk is spared.
  if (!hook_map.empty()) collect_base_lookups(state, module.body);
  // Only the private enforcement reads it, and finding it out costs a canonical path.
  state.private_scope =
      enforcement == settings::Enforcement::Private && module_is_private(path, project_root, reexports);
  // `global` is a hard keyword: a body without the word has no global statement to look for.
  state.has_walrus = false;
  for (const python::Token& t : module.tokens) {
    // The length is compared first, so a name such as `global_x`, 8 bytes long, is ruled out
    // without looking at its text. Offsets are gathered in token order.
    if (t.kind == python::TokenKind::Name && t.range.end - t.range.start == 6 &&
        text.substr(t.range.start, 6) == "global") {
      state.global_offsets.push_back(t.range.start);
    } else if (t.kind == python::TokenKind::Op && t.op == python::Op::ColonEqual) {
      state.has_walrus = true;
    }
  }

  detect_body(state, module.body);

  // This has to follow the walk, since a directive is known to be unused only when no finding has
  // claimed it. Directives that name no code are never reported here.
  for (const NoqaDirective& d : state.directives) {
    if (!d.names_code || d.used) continue;
    auto [line, column] = state.position(d.start);
    state.diagnostics.push_back(report::Diagnostic{.path = path,
                                                   .message = "unused `noqa` directive for `BRV001`",
                                                   .code = "BRV002",
                                                   .line = line,
                                                   .column = column,
                                                   .fix = TextRange{d.removal_start, d.removal_end}});
  }
  // Ordering by line and column alone leaves ties in the order they were added, so at the same
  // place a finding of the walk comes before an unused directive.
  std::stable_sort(state.diagnostics.begin(), state.diagnostics.end(),
                   [](const report::Diagnostic& a, const report::Diagnostic& b) {
                     return std::tie(a.line, a.column) < std::tie(b.line, b.column);
                   });

  // The lists are moved out, so `state` must not be read afterwards. `text_fingerprint` stays
  // empty here.
  result.diagnostics = std::move(state.diagnostics);
  result.fix_targets = std::move(state.fix_targets);
  result.generated_init_classes = std::move(state.generated_init_classes);
  result.skipped_calls = std::move(state.skipped_calls);
  return result;
}

}  // namespace brevant::detect
