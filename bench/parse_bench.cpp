// Parse throughput: every .py file of a directory tree (by default CPython
// 3.13's standard library) is read into memory, then parsed on one thread
// with tokens and trees kept until the end of each pass. Prints MB/s of the
// best pass (of parse_module, and of parse_module_tree which keeps only the
// comment tokens), tokenizer-only MB/s, and peak RSS relative to the source size.
// Times are CPU time of the process, so that a busy machine distorts less.
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "python/parser.h"
#include "python/tokenizer.h"

namespace fs = std::filesystem;
// CPU time in seconds (one thread: the parse's own time).
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int main(int argc, char** argv) {
  std::string root = "/root/.pyenv/versions/3.13.0/lib/python3.13";
  std::string list_out;
  std::string files_in;
  int passes = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--list" && i + 1 < argc) {
      list_out = argv[++i];
    } else if (a == "--files" && i + 1 < argc) {
      files_in = argv[++i];
    } else {
      root = a;
    }
  }
  std::vector<fs::path> paths;
  std::error_code ec;
  if (!files_in.empty()) {
    // Exactly the files listed (one path a line), so that another parser can be given the same bytes.
    std::ifstream in(files_in);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) paths.emplace_back(line);
    }
  }
  for (auto it = files_in.empty()
                     ? fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec)
                     : fs::recursive_directory_iterator();
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".py") paths.push_back(it->path());
  }
  std::sort(paths.begin(), paths.end());
  // Only files that parse are timed, so that CPython gets the same bytes.
  std::vector<std::string> texts;
  std::vector<fs::path> kept;
  std::size_t rejected = 0;
  for (const auto& p : paths) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    if (brevant::python::parse_module(text)) {
      texts.push_back(std::move(text));
      kept.push_back(p);
    } else {
      ++rejected;
    }
  }
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  if (!list_out.empty()) {
    std::ofstream out(list_out);
    for (const auto& p : kept) out << p.string() << "\n";
  }
  if (texts.empty()) {
    fmt::print(stderr, "no parsable .py files under {}\n", root);
    return 1;
  }

  // Trees first, so that the peak RSS is that of the parse passes.
  double best_parse = 1e30, best_tokens = 1e30;
  std::size_t token_bytes = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const double t0 = cpu_seconds();
    std::vector<std::expected<brevant::python::ParsedModule, brevant::python::SyntaxError>> modules;
    modules.reserve(texts.size());
    for (const auto& t : texts) modules.push_back(brevant::python::parse_module(t));
    best_parse = std::min(best_parse, cpu_seconds() - t0);
    token_bytes = 0;
    for (const auto& m : modules) {
      if (m) token_bytes += m->tokens.capacity() * sizeof(brevant::python::Token);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double best_tree = 1e30;
  for (int pass = 0; pass < passes; ++pass) {
    const double t0 = cpu_seconds();
    std::vector<std::expected<brevant::python::ParsedModule, brevant::python::SyntaxError>> modules;
    modules.reserve(texts.size());
    for (const auto& t : texts) modules.push_back(brevant::python::parse_module_tree(t));
    best_tree = std::min(best_tree, cpu_seconds() - t0);
  }
  for (int pass = 0; pass < passes; ++pass) {
    const double t0 = cpu_seconds();
    std::vector<brevant::python::TokenizeResult> keep;
    keep.reserve(texts.size());
    for (const auto& t : texts) keep.push_back(brevant::python::tokenize(t));
    best_tokens = std::min(best_tokens, cpu_seconds() - t0);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  const double rss = static_cast<double>(usage.ru_maxrss) * 1024.0;
  fmt::print("files {} (skipped {} that do not parse), {:.1f} MB\n", texts.size(), rejected, mb);
  fmt::print("tokenize     {:8.1f} MB/s\n", mb / best_tokens);
  fmt::print("parse_module {:8.1f} MB/s\n", mb / best_parse);
  fmt::print("parse_module_tree {:8.1f} MB/s\n", mb / best_tree);
  fmt::print("peak RSS {:.1f} MB = {:.2f} x source (all texts held, one pass of trees kept)\n", rss / 1e6,
             rss / static_cast<double>(bytes));
  fmt::print("of which token lists {:.2f} x source\n", static_cast<double>(token_bytes) / static_cast<double>(bytes));
  return 0;
}
