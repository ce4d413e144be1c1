// Times each phase of the installed-hook collection on a project: the interpreter probe,
// the module index, the self-call scan, the server's start (which runs beside the index), the
// definition queries, the whole type-checker conversation and the flattening, and lists the
// queries that remain.
// Usage: environment_phases [--check-static] PROJECT_ROOT FILE... (PYTHONPATH and VIRTUAL_ENV
// as in a run; the `ty` beside this program or on PATH answers the conversation).
// --check-static collects the hooks twice, asking every call whose filing no checked class
// reads too, once with the calls the class order settles left unasked and once with every
// call asked, and prints where the two maps differ (exit status 1 when they do).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "environment/installed_hooks.h"

namespace {

using brevant::model::HookMap;

std::string describe(const brevant::model::HookMethod& method) {
  std::string out = fmt::format("builtin={} kept='{}'", method.builtin, method.kept);
  for (const auto& shape : method.calls) {
    out += fmt::format(" ({} {} {} {})", shape.positional, fmt::join(shape.keywords, ","), shape.unpacks, shape.where);
  }
  return out;
}

// Prints every class and method whose entry differs; the count of differences.
size_t compare(const HookMap& settled, const HookMap& asked) {
  size_t differences = 0;
  auto entries = [](const HookMap& map, const brevant::model::SymbolRef& symbol) {
    auto found = map.find(symbol);
    return found == map.end() ? brevant::model::MethodHooks{} : found->second;
  };
  std::set<brevant::model::SymbolRef> symbols;
  for (const auto& [symbol, methods] : settled) symbols.insert(symbol);
  for (const auto& [symbol, methods] : asked) symbols.insert(symbol);
  for (const auto& symbol : symbols) {
    const auto left = entries(settled, symbol);
    const auto right = entries(asked, symbol);
    std::set<std::string> names;
    for (const auto& [name, method] : left) names.insert(name);
    for (const auto& [name, method] : right) names.insert(name);
    for (const auto& name : names) {
      auto l = left.find(name);
      auto r = right.find(name);
      if (l != left.end() && r != right.end() && l->second == r->second) continue;
      ++differences;
      fmt::print("differs {}:{}.{}\n  settled: {}\n  asked:   {}\n", symbol.module, symbol.name, name,
                 l == left.end() ? "-" : describe(l->second), r == right.end() ? "-" : describe(r->second));
    }
  }
  return differences;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check_static = argc > 1 && std::strcmp(argv[1], "--check-static") == 0;
  if (check_static) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("usage: environment_phases [--check-static] PROJECT_ROOT FILE...\n", stderr);
    return 2;
  }
  using namespace brevant::environment;
  std::vector<std::filesystem::path> files(argv + 2, argv + argc);
  HookPhaseTimes times;
  HookCollectionContext context;
  context.times = &times;
  // The check compares the class order's answers with the type checker's for every call.
  context.skip_unreachable = !check_static;
  auto hooks = collect_installed_hooks(files, argv[1], context);
  auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  fmt::print("probe           {:10.1f} ms\n", ms(times.probe));
  fmt::print("index           {:10.1f} ms  ({} modules)\n", ms(times.index), times.modules);
  fmt::print(
      "self-calls      {:10.1f} ms  ({} calls, {} of methods the project names, {} settled without the checker, {} "
      "of them filed where no checked class reads)\n",
      ms(times.self_calls), times.calls, times.named_calls, times.known_receivers, times.unreachable);
  fmt::print("server start    {:10.1f} ms  (after the scan, only when a query remains)\n", ms(times.server_start));
  fmt::print("queries         {:10.1f} ms  ({} definition queries answered)\n", ms(times.queries_wall), times.queries);
  for (const std::string& query : times.asked) fmt::print("  asked {}\n", query);
  fmt::print("conversation    {:10.1f} ms  (awaiting the server, opening, queries, shutdown)\n",
             ms(times.conversation));
  fmt::print("flatten         {:10.1f} ms\n", ms(times.flatten));
  if (!hooks) {
    fmt::print(stderr, "error: {}\n", hooks.error());
    return 1;
  }
  size_t shapes = 0;
  for (const auto& [symbol, methods] : *hooks) {
    for (const auto& [name, method] : methods) shapes += method.calls.size();
  }
  fmt::print("classes with hooks: {}, call shapes in all: {}\n", hooks->size(), shapes);
  if (!check_static) return 0;

  HookPhaseTimes all_asked;
  HookCollectionContext asking;
  asking.times = &all_asked;
  asking.settle_statically = false;
  asking.skip_unreachable = false;
  auto asked = collect_installed_hooks(files, argv[1], asking);
  if (!asked) {
    fmt::print(stderr, "error: {}\n", asked.error());
    return 1;
  }
  const size_t differences = compare(*hooks, *asked);
  fmt::print("check: {} queries with the class order, {} without; {} entries differ\n", times.queries,
             all_asked.queries, differences);
  return differences == 0 ? 0 : 1;
}
