// The second half of a fix run. Deletions join the call-site edits, each file's
// edits are applied and the result parsed again; a file whose result does not
// parse (or whose edits collide) is left as it is, and since its calls stay
// as they are, the defaults they would have passed explicitly stay too, which
// can change other files' deletions: planning repeats until nothing changes.
// Then diffs are printed or the files written, and the reports follow. The
// files are applied and parsed on the worker pool but always taken in path
// order, so output never depends on scheduling.
#include "fix/apply/apply_fixes.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "fix/apply/edit_apply.h"
#include "fix/apply/fix_diff.h"
#include "fix/apply/fix_write.h"
#include "fix/apply/veto_closure.h"
#include "python/parser.h"
#include "report/console.h"
#include "report/output.h"
#include "support/exit_release.h"
#include "support/source_text.h"
#include "support/utf8.h"
#include "support/worker_pool.h"

namespace brevant::fix {
namespace {

namespace fs = std::filesystem;

using report::Diagnostic;

const char* plural(size_t count) { return count == 1 ? "" : "s"; }

model::DefaultKey key_of(const Diagnostic& d) { return model::DefaultKey{d.path, d.fix->start, d.fix->end}; }

// One file's edits: its call-site edits (none: null), then the deletions.
struct PlannedEdits {
  const std::vector<Edit>* calls = nullptr;
  std::vector<Edit> deletions;
};

// The call-site edits with the deletion of every fix range that no call site
// vetoed, for the files that are still to be fixed.
support::PathMap<PlannedEdits> plan_edits(const CallSitePlan& plan, const std::vector<Diagnostic>& diagnostics,
                                          const std::set<model::DefaultKey>& vetoed, const support::PathSet& unfixed) {
  support::PathMap<PlannedEdits> edits_by_path;
  for (const auto& [path, edits] : plan.edits_by_path) {  // in the map's order: each goes at the end
    if (!unfixed.contains(path)) edits_by_path.emplace_hint(edits_by_path.end(), path, PlannedEdits{&edits, {}});
  }
  // The diagnostics come by path: what depends on the path alone is looked up
  // once for each run of one spelling.
  const fs::path* path = nullptr;
  bool path_unfixed = false;
  support::InternedPath key_path;
  PlannedEdits* path_edits = nullptr;
  for (const Diagnostic& d : diagnostics) {
    if (!d.fix) continue;
    if (path == nullptr || path->native() != d.path.native()) {
      path = &d.path;
      path_unfixed = unfixed.contains(d.path);
      key_path = d.path;
      path_edits = nullptr;
    }
    if (path_unfixed || vetoed.contains(model::DefaultKey{key_path, d.fix->start, d.fix->end})) continue;
    if (path_edits == nullptr) path_edits = &edits_by_path[d.path];
    path_edits->deletions.push_back(Edit{.text = {},
                                         .start = d.fix->start,
                                         .end = d.fix->end,
                                         .site = d.fix->start,
                                         .supplies = {},
                                         .kept = d.fix_kept});
  }
  return edits_by_path;
}

std::string syntax_error_text(std::string_view text, const python::SyntaxError& error) {
  support::LineColumn at = support::line_column(support::line_starts(text), text, error.range.start);
  return fmt::format("{} at line {}, column {}", error.message, at.line, at.column);
}

struct AppliedPlan {
  Rewrites rewritten;
  size_t updated_call_sites = 0;
  support::PathMap<std::string> unfixed;  // path -> why its edits were not applied
  std::set<model::DefaultKey> vetoed;
};

// One file's edits applied and the result parsed; runs on the worker pool.
struct FileOutcome {
  std::optional<std::string> read_text;  // the file's text, when this job read it
  std::string read_error;
  bool changed_since_check = false;
  EditOutcome edited;
  std::optional<std::string> parse_error;
};

FileOutcome apply_file(const fs::path& path, const PlannedEdits& edits, const std::string* known_text,
                       const uint64_t* checked_fingerprint) {
  FileOutcome out;
  if (known_text == nullptr) {
    auto text = support::read_source(path);
    if (!text) {
      out.read_error = std::move(text.error());
      return out;
    }
    out.read_text = std::move(*text);
    known_text = &*out.read_text;
  }
  // The check's fix ranges and the pass's edits are offsets into the text
  // they were found in.
  if (checked_fingerprint != nullptr && support::text_fingerprint(*known_text) != *checked_fingerprint) {
    out.changed_since_check = true;
    return out;
  }
  out.edited =
      apply_edits(*known_text, edits.calls == nullptr ? std::span<const Edit>() : *edits.calls, edits.deletions);
  if (auto* edited = std::get_if<EditedText>(&out.edited)) {
    if (auto parsed = python::parse_module_tree(edited->text); !parsed)
      out.parse_error = syntax_error_text(edited->text, parsed.error());
  }
  return out;
}

// `texts` holds the text of each file the pass made edits for; any other
// file is read once, when its edits are first applied.
Result<AppliedPlan> apply_plan(const CallSitePlan& plan, const std::vector<Diagnostic>& diagnostics,
                               support::PathMap<std::string> texts) {
  AppliedPlan out;
  out.vetoed = plan.vetoed;
  support::PathSet unfixed;
  while (true) {
    out.rewritten.clear();
    out.updated_call_sites = 0;
    auto planned = plan_edits(plan, diagnostics, out.vetoed, unfixed);
    std::vector<const std::pair<const fs::path, PlannedEdits>*> files;
    files.reserve(planned.size());
    for (const auto& entry : planned) files.push_back(&entry);
    // The files are independent: applied and parsed in parallel, taken in path order.
    std::vector<FileOutcome> outcomes = support::parallel_map_index(files.size(), [&](size_t i) {
      auto known = texts.find(files[i]->first);
      auto checked = plan.checked_fingerprints.find(files[i]->first);
      return apply_file(files[i]->first, files[i]->second, known == texts.end() ? nullptr : &known->second,
                        checked == plan.checked_fingerprints.end() ? nullptr : &checked->second);
    });
    std::vector<fs::path> newly_unfixed;
    for (size_t i = 0; i < files.size(); ++i) {
      const fs::path& path = files[i]->first;
      FileOutcome& outcome = outcomes[i];
      if (!outcome.read_error.empty()) return fail(std::move(outcome.read_error));
      if (outcome.changed_since_check)
        return fail(fmt::format("could not fix {}: the file changed after it was checked", path.string()));
      if (outcome.read_text) texts.emplace(path, std::move(*outcome.read_text));
      if (const auto* outside = std::get_if<EditOutsideText>(&outcome.edited)) {
        return fail(
            fmt::format("could not fix {}: the file changed after it was checked (an edit at bytes {}..{} "
                        "does not fit its text)",
                        path.string(), outside->edit.start, outside->edit.end));
      }
      if (const auto* overlap = std::get_if<OverlappingEdits>(&outcome.edited)) {
        out.unfixed[path] = fmt::format("two of its edits overlap (bytes {}..{} and {}..{})", overlap->second.start,
                                        overlap->second.end, overlap->first.start, overlap->first.end);
        newly_unfixed.push_back(path);
        continue;
      }
      if (outcome.parse_error) {
        out.unfixed[path] = fmt::format("the result would not have parsed ({})", *outcome.parse_error);
        newly_unfixed.push_back(path);
        continue;
      }
      auto& edited = std::get<EditedText>(outcome.edited);
      out.updated_call_sites += edited.call_sites;
      // In path order, so each goes at the end; the old text is filled in below.
      out.rewritten.emplace_hint(out.rewritten.end(), path,
                                 Rewrite{{}, std::move(edited.text), std::move(edited.changes)});
    }
    // The calls of a file left unfixed keep relying on the defaults that its
    // edits would have passed explicitly.
    bool vetoes_changed = false;
    for (const fs::path& path : newly_unfixed) {
      unfixed.insert(path);
      auto edits = plan.edits_by_path.find(path);
      if (edits == plan.edits_by_path.end()) continue;
      for (const Edit& e : edits->second) {
        for (const model::DefaultKey& key : e.supplies) vetoes_changed |= out.vetoed.insert(key).second;
      }
    }
    // A callable keeps all of its defaults or none, and a dataclass that keeps
    // one keeps its subclasses' positional ones.
    if (vetoes_changed) close_vetoes(plan.veto_rules, out.vetoed);
    if (!vetoes_changed) break;
  }
  for (auto& [path, rewrite] : out.rewritten) rewrite.old_text = std::move(texts.find(path)->second);
  return out;
}

// A large run skips calls by the hundred thousand: the warnings are formatted
// in blocks on the worker pool and written in order, each block making a
// file's shown path once.
void print_skipped(const std::vector<model::SkippedCall>& skipped) {
  constexpr size_t kBlock = 4096;  // warnings a block
  constexpr size_t kWave = 32;     // blocks whose text is held at a time
  support::format_in_blocks(
      skipped.size(), kBlock, kWave,
      [&](size_t first, size_t end, std::string& text) {
        support::ShownPath shown;
        for (size_t i = first; i < end; ++i) {
          const model::SkippedCall& s = skipped[i];
          if (s.at_definition) {
            fmt::format_to(std::back_inserter(text), "warning: {}:{}:{}: {} the defaults of `{}`: {}\n",
                           shown.of(s.path), s.line, s.column, s.defaults_removed ? "removed" : "kept", s.callee,
                           s.reason);
          } else {
            fmt::format_to(std::back_inserter(text), "warning: {}:{}:{}: left the call to `{}` alone: {}\n",
                           shown.of(s.path), s.line, s.column, s.callee, s.reason);
          }
        }
      },
      [](const std::string& text) { report::write_stderr(text); });
}

}  // namespace

Result<uint8_t> apply_fix_plan(bool diff, report::OutputFormat format, const std::vector<Diagnostic>& diagnostics,
                               CallSitePlan plan) {
  auto applied = apply_plan(plan, diagnostics, std::move(plan.texts));
  if (!applied) return fail(std::move(applied.error()));
  for (const auto& [path, reason] : applied->unfixed) {
    report::write_stderr(fmt::format("warning: left {} unfixed: {}. This is a bug in brevant; please report it.\n",
                                     support::display_path(path), reason));
  }

  // The diagnostics that remain are sorted out beside the diffs, or the
  // writes: each only reads what the apply step left, and nothing else is
  // printed meanwhile. The files are written on this thread, the process's
  // main thread, which the kernel hands the process's interrupts to: the
  // interrupt cleanup then never runs while another thread creates a
  // temporary file that it would miss.
  Status written;
  std::vector<Diagnostic> remaining;
  size_t removed_defaults = 0;
  report::SourceTexts checked_texts;
  support::run_beside(
      [&] {
        for (const Diagnostic& d : diagnostics) {
          if (!d.fix || applied->vetoed.contains(key_of(d)) || applied->unfixed.contains(d.path)) {
            remaining.push_back(d);
          } else if (d.code == "BRV001") {
            ++removed_defaults;
          }
        }
        // Excerpts show the text the diagnostics were found in, also after the
        // files have been rewritten.
        for (const auto& [path, rewrite] : applied->rewritten) checked_texts.emplace(path, rewrite.old_text);
      },
      [&] {
        if (diff) {
          print_diffs(applied->rewritten);
        } else {
          written = write_rewrites(applied->rewritten);
        }
      });

  // Once the output is written, what the run built is left to the process's exit.
  auto release = [&] {
    support::release_at_exit(std::move(checked_texts));
    support::release_at_exit(std::move(remaining));
    support::release_at_exit(std::move(*applied));
    support::release_at_exit(std::move(plan));
  };
  if (diff) {
    if (auto rendered = report::render_diagnostics(remaining, format, true, &checked_texts); !rendered)
      return fail(std::move(rendered.error()));
    print_skipped(plan.skipped);
    release();
    return 1;
  }

  if (!written) return fail(std::move(written.error()));

  const bool machine = format == report::OutputFormat::Json || format == report::OutputFormat::Github;
  auto summary = [&](const std::string& line) {
    if (machine) {
      report::write_stderr(line);
    } else {
      report::write_stdout(line);
    }
  };
  const size_t total = diagnostics.size();
  std::string found = fmt::format("Found {} error{} ({} fixed, {} remaining).\n", total, plural(total),
                                  total - remaining.size(), remaining.size());
  if (machine) {
    if (auto rendered = report::render_diagnostics(diagnostics, format, true, &checked_texts); !rendered)
      return fail(std::move(rendered.error()));
  } else {
    if (auto rendered = report::render_diagnostics(remaining, format, false, &checked_texts); !rendered)
      return fail(std::move(rendered.error()));
  }
  summary(found);
  if (!plan.skipped.empty() || applied->updated_call_sites != 0 || removed_defaults != 0) {
    summary(fmt::format("Updated {} call site{}.\n", applied->updated_call_sites, plural(applied->updated_call_sites)));
    print_skipped(plan.skipped);
    if (removed_defaults != 0) {
      report::write_stderr(fmt::format(
          "warning: {} default{} removed. Call sites in the checked files were updated, but callers outside them, "
          "and calls made dynamically, were not. Run your tests.\n",
          removed_defaults, plural(removed_defaults)));
    }
  }
  const uint8_t status = remaining.empty() ? 0 : 1;
  release();
  return status;
}

}  // namespace brevant::fix
