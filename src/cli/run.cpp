// The run driver. The steps run in a fixed order, and the first failure ends
// the run with its message; the per-file checks run in parallel, and what a
// later step needs (`ty version`, the files' sizes) is started beside the
// steps before it.
#include "cli/run.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "cli/cli_options.h"
#include "cli/collect.h"
#include "cli/settings.h"
#include "environment/installed_hooks.h"
#include "fix/run_fixes.h"
#include "report/console.h"
#include "report/output.h"
#include "support/canonical.h"
#include "support/exit_release.h"
#include "support/source_text.h"
#include "support/worker_pool.h"
#include "ty_resolver/availability.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

Result<fs::path> canonical_current_dir() {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) return fail(support::os_error_text(ec.value()));
  fs::path canonical = fs::canonical(current, ec);
  if (ec) return fail(support::os_error_text(ec.value()));
  return canonical;
}

std::terminate_handler previous_terminate = nullptr;

// A console write failure that escapes on some other thread still ends the
// process quietly; every other fault goes to the handler that was there.
[[noreturn]] void quiet_terminate() {
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const report::ConsoleWriteFailure&) {
      std::_Exit(report::kConsoleFailureStatus);
    } catch (...) {
    }
  }
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Each file's diagnostics come in line order and the files in path order, so the merged list is
// normally in report order already: checking that costs one comparison per diagnostic (a cheap one
// within a file), sorting many path comparisons per diagnostic. The diagnostics were made on the
// pool's threads and their texts sit in those threads' caches, so the pairs are compared on the
// pool too, a block of them at a time.
bool in_report_order(const std::vector<report::Diagnostic>& diagnostics) {
  constexpr size_t kBlock = 1024;
  const std::vector<char> blocks_in_order =
      support::parallel_map_index((diagnostics.size() + kBlock - 1) / kBlock, [&](size_t block) -> char {
        const size_t end = std::min(diagnostics.size(), (block + 1) * kBlock);
        for (size_t i = std::max<size_t>(1, block * kBlock); i < end; ++i) {
          const report::Diagnostic& a = diagnostics[i - 1];
          const report::Diagnostic& b = diagnostics[i];
          if (a.path.native() == b.path.native()) {
            if (std::tie(b.line, b.column) < std::tie(a.line, a.column)) return 0;
          } else if (report::compare_diagnostics(a, b) > 0) {
            return 0;
          }
        }
        return 1;
      });
  return std::all_of(blocks_in_order.begin(), blocks_in_order.end(), [](char in_order) { return in_order != 0; });
}

// Every file's diagnostics in one list, in file order; each file's are moved
// to their place on the pool, by whichever thread is free.
std::vector<report::Diagnostic> merge_diagnostics(std::vector<detect::FileCheckResult>& results) {
  std::vector<size_t> starts(results.size() + 1, 0);
  for (size_t i = 0; i < results.size(); ++i) starts[i + 1] = starts[i] + results[i].diagnostics.size();
  std::vector<report::Diagnostic> merged(starts.back());
  support::parallel_for_index(results.size(), [&](size_t i) {
    std::vector<report::Diagnostic>& own = results[i].diagnostics;
    std::move(own.begin(), own.end(), merged.begin() + static_cast<std::ptrdiff_t>(starts[i]));
    std::vector<report::Diagnostic>().swap(own);
  });
  return merged;
}

}  // namespace

detect::FileCheckResult run_file_check(const fs::path& path, const settings::FileSettings& settings, bool fix_or_diff,
                                       const model::HookMap& hooks) {
  if (settings.enforcement == settings::Enforcement::None) return {};
  auto text = support::read_source(path);
  if (!text) {
    detect::FileCheckResult result;
    result.diagnostics.push_back(report::Diagnostic{path, std::move(text.error()), "BRV000", 1, 1, std::nullopt});
    return result;
  }
  static const environment::ReexportInfo kNoReexports;
  static const settings::FieldBaseClasses kNoFieldBases;
  detect::FileCheckResult result = detect::check_file(
      path, *text, settings.enforcement, settings.project_root, settings.reexports ? *settings.reexports : kNoReexports,
      settings.field_base_classes ? *settings.field_base_classes : kNoFieldBases, hooks, fix_or_diff);
  if (fix_or_diff) result.text_fingerprint = support::text_fingerprint(*text);
  return result;
}

Result<uint8_t> run(const std::vector<std::string>& args) {
  auto parsed = parse_command_line(args);
  if (!parsed) {
    report::write_stdout(parsed.error().out);
    if (!parsed.error().err.empty()) report::write_stderr(parsed.error().err);
    return parsed.error().status;
  }
  const Cli& cli = *parsed;

  if (cli.diff &&
      (cli.output_format == report::OutputFormat::Json || cli.output_format == report::OutputFormat::Github))
    return fail("--diff cannot be combined with a machine-readable --output-format");

  // Resolved directories are remembered for the whole run.
  support::CanonicalCacheScope canonical_cache;
  auto files = collect_files(cli.paths);
  if (!files) return fail(std::move(files.error()));

  // `ty version` runs while the run goes on, and its answer is taken where the
  // run needs it: a fix before the installed hooks, a check once its files are
  // checked, which prints nothing before. Starting it waits for the program to
  // be loaded, which takes the main thread milliseconds on a busy machine, so a
  // thread of its own starts it. A run that fails to collect its files, or only
  // prints the settings, has no use for `ty` and never starts it.
  std::optional<ty::TyProbe> ty_probe;
  std::jthread ty_starter;
  if (!cli.show_settings) ty_starter = std::jthread([&ty_probe] { ty_probe.emplace(ty::TyProbe::start()); });
  auto ty_available = [&] {
    if (ty_starter.joinable()) ty_starter.join();
    return ty_probe->wait();
  };

  auto current_dir = canonical_current_dir();
  if (!current_dir) return fail(std::move(current_dir.error()));

  // The files' sizes, which order the checks, are looked up on the pool while
  // the settings are built.
  std::vector<uint32_t> check_order;
  Result<std::vector<settings::FileSettings>> settings;
  support::run_beside(
      [&] {
        if (!cli.show_settings) check_order = support::largest_files_first(*files);
      },
      [&] { settings = build_file_settings(*files, cli, *current_dir); });
  if (!settings) return fail(std::move(settings.error()));

  if (cli.show_settings) {
    print_settings(*files, *settings);
    return 0;
  }

  const bool fix_or_diff = cli.fix || cli.diff;

  if (fix_or_diff) {
    if (auto ty = ty_available(); !ty) return fail(std::move(ty.error()));
  }

  // The installed packages' hooks only decide which defaults a fix may remove; a
  // check reports every default alike, so it learns nothing of the environment
  // (no interpreter, no installed module, no `ty server`).
  model::HookMap hooks;
  if (fix_or_diff) {
    fs::path project_root = settings->empty() ? fs::path(".") : settings->front().project_root;
    auto collected = environment::collect_installed_hooks(*files, project_root);
    if (!collected) return fail(std::move(collected.error()));
    hooks = std::move(*collected);
  }

  std::vector<detect::FileCheckResult> results = support::parallel_map_index_in_order(
      check_order,
      [&](size_t i) { return run_file_check((*files)[i], (*settings)[i], fix_or_diff, hooks); });
  if (!fix_or_diff) {
    if (auto ty = ty_available(); !ty) return fail(std::move(ty.error()));
  }

  std::vector<report::Diagnostic> diagnostics = merge_diagnostics(results);
  std::vector<model::FixTarget> fix_targets;
  std::vector<model::GeneratedInitClass> generated_init_classes;
  std::vector<model::SkippedCall> skipped_calls;
  std::vector<std::optional<uint64_t>> text_fingerprints;
  if (fix_or_diff) text_fingerprints.reserve(results.size());
  for (detect::FileCheckResult& result : results) {
    if (fix_or_diff) text_fingerprints.push_back(result.text_fingerprint);
    std::move(result.fix_targets.begin(), result.fix_targets.end(), std::back_inserter(fix_targets));
    std::move(result.generated_init_classes.begin(), result.generated_init_classes.end(),
              std::back_inserter(generated_init_classes));
    std::move(result.skipped_calls.begin(), result.skipped_calls.end(), std::back_inserter(skipped_calls));
  }
  results.clear();

  if (!in_report_order(diagnostics)) report::sort_diagnostics(diagnostics);

  // Once the output is written, what the run built is left to the process's
  // exit rather than freed node by node.
  auto release_run_state = [&] {
    support::release_at_exit(std::move(*files));
    support::release_at_exit(std::move(*settings));
    support::release_at_exit(std::move(hooks));
    support::release_at_exit(std::move(diagnostics));
  };
  if (fix_or_diff && !diagnostics.empty()) {
    auto status =
        fix::run_fixes(cli.diff, cli.output_format, *files, std::move(diagnostics), std::move(fix_targets),
                       std::move(generated_init_classes), std::move(skipped_calls), std::move(text_fingerprints));
    release_run_state();
    return status;
  }

  if (auto rendered = report::render_diagnostics(diagnostics, cli.output_format, true); !rendered)
    return fail(std::move(rendered.error()));
  const uint8_t status = diagnostics.empty() ? 0 : 1;
  release_run_state();
  return status;
}

bool asks_for_fix_run(int argc, char** argv) {
  auto parsed = parse_command_line(std::vector<std::string>(argv, argv + argc));
  return parsed && (parsed->fix || parsed->diff);
}

Result<uint8_t> run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return run(args);
}

int main_entry(int argc, char** argv) {
  // A closed pipe must surface as a failed write, not kill the process unseen.
  std::signal(SIGPIPE, SIG_IGN);
  previous_terminate = std::set_terminate(quiet_terminate);
  try {
    int status = 0;
    auto result = run(argc, argv);
    if (result) {
      status = *result;
    } else {
      report::write_stderr(fmt::format("brevant: {}\n", result.error()));
      status = 2;
    }
    report::flush_stdout();
    return status;
  } catch (const report::ConsoleWriteFailure&) {
    return report::kConsoleFailureStatus;
  }
}

}  // namespace brevant::cli
