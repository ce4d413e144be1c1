// Times each phase of the installed-hook collection on a project: the interpreter probe,
// the module index, the self-call scan, the server's start (which runs beside the index), the
// definition queries, the whole type-checker conversation and the flattening.
// Usage: environment_phases PROJECT_ROOT FILE... (PYTHONPATH and VIRTUAL_ENV as in a run;
// the `ty` beside this program or on PATH answers the conversation).
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "environment/installed_hooks.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: environment_phases PROJECT_ROOT FILE...\n", stderr);
    return 2;
  }
  using namespace brevant::environment;
  std::vector<std::filesystem::path> files(argv + 2, argv + argc);
  HookPhaseTimes times;
  HookCollectionContext context;
  context.times = &times;
  auto hooks = collect_installed_hooks(files, argv[1], context);
  auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  fmt::print("probe           {:10.1f} ms\n", ms(times.probe));
  fmt::print("index           {:10.1f} ms  ({} modules)\n", ms(times.index), times.modules);
  fmt::print(
      "self-calls      {:10.1f} ms  ({} calls, {} of methods the project names, {} settled without the checker)\n",
      ms(times.self_calls), times.calls, times.named_calls, times.known_receivers);
  fmt::print("server start    {:10.1f} ms  (after the scan, only when a query remains)\n", ms(times.server_start));
  fmt::print("queries         {:10.1f} ms  ({} definition queries answered)\n", ms(times.queries_wall), times.queries);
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
  return 0;
}
