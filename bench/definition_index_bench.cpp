// Times building the fixer's DefinitionIndex over every .py file of a tree (a
// copy of the standard library in the check benchmark): on the worker pool,
// each file is read, parsed and given its bindings and class names; then the
// main thread indexes the modules in file order, as a fix run does.
// Usage: definition_index_bench DIR [--runs N]. Prints the median run.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "model/bindings.h"
#include "model/definition_index.h"
#include "model/module_resolution.h"
#include "python/parser.h"
#include "support/source_text.h"
#include "support/worker_pool.h"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

struct PreparedModule {
  std::unique_ptr<std::string> text;  // the tree points into it
  std::optional<python::ParsedModule> parsed;
  model::Bindings bindings;
  model::NameSet class_qualnames;
};

struct Times {
  double prepare = 0;
  double parse = 0;  // of which reading and parsing
  double index = 0;
  double index_cpu = 0;  // the main thread's CPU time while indexing: less noisy on a busy machine
  size_t indexed = 0;
  size_t classes = 0;
  size_t aliases = 0;
};

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Times build_once(const std::vector<fs::path>& files, const support::PathSet& checked) {
  Times times;
  model::ImportCache cache;
  auto start = std::chrono::steady_clock::now();
  // Every checked file's top-level facts are recorded from its own parse
  // before any bindings walk asks for them, so no module is parsed twice.
  std::vector<PreparedModule> modules = support::parallel_map(files, [&](const fs::path& file) {
    PreparedModule module;
    auto text = support::read_source(file);
    if (!text) return module;
    module.text = std::make_unique<std::string>(std::move(*text));
    auto parsed = python::parse_module(*module.text);
    if (!parsed) return module;
    module.parsed = std::move(*parsed);
    cache.add_module_facts(file, module.parsed->body);
    model::collect_class_qualnames(module.parsed->body, std::nullopt, module.class_qualnames);
    return module;
  });
  times.parse = seconds_since(start);
  support::parallel_map_index(files.size(), [&](size_t i) {
    PreparedModule& module = modules[i];
    if (!module.parsed) return 0;
    model::warm_import_cache(module.parsed->body, files[i], checked, cache);
    model::collect_bindings(module.parsed->body, files[i], checked, module.bindings, &cache);
    return 0;
  });
  times.prepare = seconds_since(start);

  start = std::chrono::steady_clock::now();
  double cpu_start = thread_cpu_seconds();
  model::DefinitionIndex index;
  for (size_t i = 0; i < files.size(); ++i) {
    PreparedModule& module = modules[i];
    if (!module.parsed) continue;
    model::index_module_definitions(module.parsed->body, files[i], checked, module.bindings, model::EnclosingScope{},
                                    module.class_qualnames, false, index, &cache);
    for (auto& [name, binding] : module.bindings) {
      index.bindings.insert_or_assign(model::DefinitionRef{files[i], name}, std::move(binding));
    }
    ++times.indexed;
  }
  times.index = seconds_since(start);
  times.index_cpu = thread_cpu_seconds() - cpu_start;
  times.classes = index.class_members.size();
  times.aliases = index.assignment_aliases.size();
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: definition_index_bench DIR [--runs N]\n", stderr);
    return 2;
  }
  int runs = 3;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  support::PathSet checked;
  std::error_code error;
  for (fs::recursive_directory_iterator it(argv[1], error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".py") checked.insert(model::canonical_path(it->path()));
  }
  std::vector<fs::path> files(checked.begin(), checked.end());

  std::vector<Times> all;
  for (int run = 0; run < runs; ++run) all.push_back(build_once(files, checked));
  std::sort(all.begin(), all.end(),
            [](const Times& a, const Times& b) { return a.prepare + a.index < b.prepare + b.index; });
  const Times* best = &all[all.size() / 2];
  fmt::print("definition index: {:.3f} s ({} files, {} indexed, {} classes, {} aliases; "
             "read+parse+bindings on the pool {:.3f} s (parse {:.3f} s), indexing in file order {:.3f} s, {:.3f} s of CPU)\n",
             best->prepare + best->index, files.size(), best->indexed, best->classes, best->aliases, best->prepare,
             best->parse, best->index, best->index_cpu);
  return 0;
}
