// The whole hook collection: search paths, module index, self-calls, the type checker's
// answers on where each called method is defined, and the flattened HookMap. Only the
// type-checker client's errors end it, and only when an answer is needed; everything else is
// best effort and silent.
#include "environment/installed_hooks.h"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "environment/checked_modules.h"
#include "environment/hook_flatten.h"
#include "environment/mixin_hooks.h"
#include "environment/module_index.h"
#include "environment/reachable_classes.h"
#include "environment/self_calls.h"
#include "environment/static_definitions.h"
#include "model/hook_table.h"
#include "support/canonical.h"
#include "support/exit_release.h"
#include "support/json_io.h"
#include "support/source_text.h"
#include "support/words.h"
#include "support/worker_pool.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

class PhaseClock {
 public:
  explicit PhaseClock(std::chrono::nanoseconds* slot) : slot_(slot), start_(std::chrono::steady_clock::now()) {}
  ~PhaseClock() {
    if (slot_ != nullptr) *slot_ += std::chrono::steady_clock::now() - start_;
  }
  PhaseClock(const PhaseClock&) = delete;
  PhaseClock& operator=(const PhaseClock&) = delete;

 private:
  std::chrono::nanoseconds* slot_;
  std::chrono::steady_clock::time_point start_;
};

std::chrono::nanoseconds* slot(const HookCollectionContext& context, std::chrono::nanoseconds HookPhaseTimes::*member) {
  return context.times == nullptr ? nullptr : &(context.times->*member);
}

std::string lowercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t at = 0;
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  while (at < size) {
    utf8proc_int32_t code = 0;
    utf8proc_ssize_t used = utf8proc_iterate(bytes + at, size - at, &code);
    if (used <= 0) {  // cannot happen after the lossy conversion; keep the byte
      out.push_back(text[static_cast<size_t>(at)]);
      ++at;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    utf8proc_ssize_t length = utf8proc_encode_char(utf8proc_tolower(code), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
    at += used;
  }
  return out;
}

// Per indexed module, its top-level class statements with their line spans, counted in
// line-feed bytes only, computed the first time a location points into the module.
struct ClassSpan {
  std::string name;
  uint64_t first_line = 0;
  uint64_t last_line = 0;
};

std::vector<ClassSpan> class_spans(const InstalledModule& module) {
  const std::string& text = *module.text;
  std::vector<uint64_t> feeds;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') feeds.push_back(i);
  }
  auto line_of = [&](uint64_t offset) {
    return static_cast<uint64_t>(std::lower_bound(feeds.begin(), feeds.end(), offset) - feeds.begin());
  };
  std::vector<ClassSpan> out;
  for (const python::Stmt* stmt : module.tree.body) {
    const auto* class_def = python::dyn_cast<python::ClassDef>(stmt);
    if (class_def == nullptr) continue;
    out.push_back({std::string(class_def->name.text), line_of(stmt->range.start), line_of(stmt->range.end)});
  }
  return out;
}

void file_call(model::HookMap& own, const model::SymbolRef& receiver, const SelfCall& call) {
  model::HookMethod& method = own[receiver][call.method];
  method.calls.push_back(model::CallShape{call.positional, call.keywords, call.unpacks});
}

// Whether every top-level class statement of the module named `class_name` (at least one)
// defines `method` by a function statement directly in its body.
bool defines_method_itself(const InstalledModule& module, std::string_view class_name, std::string_view method) {
  bool found = false;
  for (const python::Stmt* stmt : module.tree.body) {
    const auto* class_def = python::dyn_cast<python::ClassDef>(stmt);
    if (class_def == nullptr || class_def->name.text != class_name) continue;
    const bool defines = std::any_of(class_def->body.begin(), class_def->body.end(), [&](const python::Stmt* member) {
      const auto* function = python::dyn_cast<python::FunctionDef>(member);
      return function != nullptr && function->name.text == method;
    });
    if (!defines) return false;
    found = true;
  }
  return found;
}

// The class a call's receiver is known to be without asking: its static receiver, when that is
// a class of an indexed module that defines the method itself. The type checker would answer
// with that definition or, for a receiver it narrows further, with an override in a subclass,
// which inherits the shapes filed under the class anyway.
bool receiver_known(const ModuleIndex& index, const SelfCall& call) {
  if (!call.receiver) return false;
  auto module = index.find(call.receiver->module);
  return module != index.end() && defines_method_itself(module->second, call.receiver->name, call.method);
}

// Which of `names` the checked files spell as a word: a run of ASCII letters, digits and "_"
// and of non-ASCII bytes, in code, strings and comments alike. A method's hooks are only ever
// looked up under the name of a method or class attribute that a checked file defines, which
// is among those words. Each file is read and its words looked up on the pool; the result
// holds only names found, not every word of the source.
std::unordered_set<std::string> checked_words(const std::vector<fs::path>& files,
                                              const std::unordered_set<std::string_view>& names) {
  auto per_file = support::parallel_map(files, [&](const fs::path& file) {
    std::unordered_set<std::string_view> found;
    auto text = support::read_source(file);
    if (!text) return found;
    support::for_each_word(*text, [&](std::string_view word) {
      // The name kept is the set's own view, which outlives the file's text.
      if (auto name = names.find(word); name != names.end()) found.insert(*name);
    });
    return found;
  });
  std::unordered_set<std::string> out;
  for (const auto& found : per_file) {
    for (std::string_view name : found) out.emplace(name);
  }
  return out;
}

// The names whose occurrence in a checked file the hooks ask about: the methods of the
// self-calls, the names of the library's uses, and the packages of the table's modules and
// the names those bind to classes or by imports (which lead a checked class to the classes
// it reads), those of the modules served under other names too.
std::unordered_set<std::string_view> asked_names(const SelfCallScan& scan, const VendoredNames& vendored) {
  std::unordered_set<std::string_view> names;
  auto package = [](std::string_view module) { return module.substr(0, module.find('.')); };
  for (const auto& [alias, served] : vendored) names.insert(package(alias));
  for (const SelfCall& call : scan.calls) names.insert(call.method);
  for (const auto& [module, uses] : scan.name_uses) {
    for (const auto& [name, list] : uses.uses) names.insert(name);
    for (const std::string& word : uses.string_words) names.insert(word);
  }
  for (const auto& [module, classes] : scan.table) {
    names.insert(package(module));
    for (const auto& [name, bases] : classes.classes) names.insert(name);
    for (const auto& [name, target] : classes.bindings) names.insert(name);
  }
  return names;
}

// "path:line: module.m" for the benchmark's list of the queries that remain.
std::string describe_query(const InstalledModule& module, const SelfCall& call) {
  const std::string_view text = *module.text;
  const auto line =
      1 + std::count(text.begin(),
                     text.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(call.offset, text.size())), '\n');
  return support::utf8_lossy(module.path.native()) + ":" + std::to_string(line) + ": " + call.module + "." +
         call.method;
}

// Step 4: files every self-call under the classes the type checker says define the method.
// The calls whose receiver is known, and those whose defining class the package's own
// classes settle, need no answer; the others are asked in one stream, and only then is the
// server started.
Result<model::HookMap> locate_defining_classes(const ModuleIndex& index, const ClassTable& table,
                                               const std::vector<SelfCall>& calls,
                                               const std::function<Result<ty::TyClient>()>& start_client,
                                               const ReachableClasses* reachable,
                                               const HookCollectionContext& context) {
  std::map<fs::path, std::string> path_map;
  for (const auto& [name, module] : index) path_map.insert_or_assign(path_key(module.path), name);

  StaticDefinitions static_definitions(index, table);
  std::vector<std::optional<model::SymbolRef>> settled(calls.size());
  std::vector<const SelfCall*> asked;
  std::vector<ty::TyClient::DefinitionQuery> queries;
  for (size_t i = 0; i < calls.size(); ++i) {
    const SelfCall& call = calls[i];
    if (receiver_known(index, call)) continue;
    if (context.settle_statically) {
      settled[i] = static_definitions.defining_class(call);
      if (settled[i]) continue;
      // Filed nowhere, as an answer that names no class of the indexed modules is.
      if (static_definitions.names_no_class(call)) continue;
    }
    // Whatever the answer, no checked class reads where it is filed: as if it named nothing.
    if (reachable != nullptr && !reachable->may_be_filed_under_one(call)) {
      if (context.times != nullptr) ++context.times->unreachable;
      continue;
    }
    const InstalledModule& module = index.at(call.module);
    asked.push_back(&call);
    if (context.times != nullptr) context.times->asked.push_back(describe_query(module, call));
    queries.push_back({&module.path, *module.text, static_cast<uint32_t>(call.offset)});
  }
  std::vector<std::vector<ty::DefinitionLocation>> answers;
  if (!queries.empty()) {
    Result<ty::TyClient> client = [&] {
      PhaseClock wait(slot(context, &HookPhaseTimes::server_wait));
      return start_client();
    }();
    if (!client) return fail(client.error());
    // Each module asked about is opened with the text its offsets were counted in, as its
    // first query is sent; the server reads every other module from its file when it needs
    // it. Opening every indexed package module beforehand only sends megabytes of text that
    // the server parses and never reads.
    const auto started = std::chrono::steady_clock::now();
    auto answered = client->definitions(queries);
    if (!answered) return fail(answered.error());
    answers = std::move(*answered);
    if (context.times != nullptr) {
      context.times->queries = answers.size();
      context.times->queries_wall = std::chrono::steady_clock::now() - started;
    }
    client->close();
  }
  if (context.times != nullptr) context.times->known_receivers = calls.size() - asked.size();

  std::map<std::string, std::vector<ClassSpan>> spans;
  model::HookMap own;
  size_t next_answer = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const SelfCall& call = calls[i];
    std::set<model::SymbolRef> receivers;
    if (settled[i]) receivers.insert(*settled[i]);
    if (next_answer < asked.size() && asked[next_answer] == &call) {
      for (const ty::DefinitionLocation& location : answers[next_answer]) {
        auto found = path_map.find(path_key(location.path));
        if (found == path_map.end()) continue;
        auto [span_entry, fresh] = spans.try_emplace(found->second);
        if (fresh) span_entry->second = class_spans(index.at(found->second));
        for (const ClassSpan& span : span_entry->second) {
          if (span.first_line <= location.line && location.line <= span.last_line) {
            receivers.insert(model::SymbolRef{found->second, span.name});
            break;
          }
        }
      }
      ++next_answer;
    }
    if (receivers.empty() && call.receiver) receivers.insert(*call.receiver);
    for (const model::SymbolRef& receiver : receivers) file_call(own, receiver, call);
  }
  return own;
}

// A module a package serves under another name has its classes' entries under that name too.
void add_vendored_names(model::HookMap& hooks, const VendoredNames& vendored) {
  std::vector<std::pair<model::SymbolRef, model::MethodHooks>> copies;
  for (const auto& [alias, served] : vendored) {
    for (auto entry = hooks.lower_bound(model::SymbolRef{served, ""});
         entry != hooks.end() && entry->first.module == served; ++entry) {
      copies.emplace_back(model::SymbolRef{alias, entry->first.name}, entry->second);
    }
  }
  for (auto& [key, entry] : copies) hooks.insert_or_assign(std::move(key), std::move(entry));
}

// A run that found no standard library cannot see what its classes call: an override of
// one keeps its defaults.
model::HookMap without_standard_library(model::HookMap hooks) {
  hooks[model::SymbolRef{model::kNoStandardLibrary, model::kEveryMethod}][model::kEveryMethod].kept =
      kNoStandardLibraryReason;
  return hooks;
}

}  // namespace

fs::path path_key(const fs::path& path) {
  std::error_code error;
  fs::path canonical = support::canonical(path, error);
  if (error) canonical = path;
  return fs::path(lowercase(support::utf8_lossy(canonical.native())));
}

Result<model::HookMap> collect_installed_hooks(const std::vector<fs::path>& files, const fs::path& project_root) {
  return collect_installed_hooks(files, project_root, HookCollectionContext{});
}

Result<model::HookMap> collect_installed_hooks(const std::vector<fs::path>& files, const fs::path& project_root,
                                               const HookCollectionContext& context) {
  ModuleRoots roots;
  {
    PhaseClock clock(slot(context, &HookPhaseTimes::probe));
    roots = python_module_roots(context.python);
  }
  const SearchPaths& search_paths = roots.site;
  if (files.empty()) return model::HookMap{};
  if (search_paths.empty() && !roots.stdlib) {
    ClassTable checked;
    const CheckedFileNames names = checked_file_names(files, project_root);
    add_checked_modules(checked, files, names);
    model::HookMap hooks = without_standard_library({});
    add_mixin_hooks(hooks, checked, files, names);
    // Freeing the table's many small nodes would hold up the main thread: it
    // is left to the process's exit.
    support::release_at_exit(std::move(checked));
    return hooks;
  }

  // The server is started only for a query that remains (see locate_defining_classes); it is
  // handed the interpreter the probe found, so that it need not find one of its own.
  const auto start_client = [&] {
    const auto clock_start = std::chrono::steady_clock::now();
    auto client = context.start_client(project_root, search_paths, roots.interpreter);
    if (context.times != nullptr) context.times->server_start = std::chrono::steady_clock::now() - clock_start;
    return client;
  };

  ModuleIndex index;
  VendoredNames vendored;
  {
    PhaseClock clock(slot(context, &HookPhaseTimes::index));
    index = build_module_index(files, search_paths, roots.stdlib, &vendored);
  }
  SelfCallScan scan;
  {
    PhaseClock clock(slot(context, &HookPhaseTimes::self_calls));
    scan = collect_self_calls(index);
  }
  if (context.times != nullptr) {
    context.times->modules = index.size();
    context.times->calls = scan.calls.size();
  }
  // A call of a method no checked file names can decide nothing: it is neither asked about
  // nor filed.
  const std::unordered_set<std::string> words = checked_words(files, asked_names(scan, vendored));
  std::erase_if(scan.calls, [&](const SelfCall& call) { return !words.contains(call.method); });
  if (context.times != nullptr) context.times->named_calls = scan.calls.size();

  const CheckedFileNames names = checked_file_names(files, project_root);
  // An installed copy of a checked package is not what the program runs: its code is the
  // checked files' own, whose calls the fixer sees.
  std::set<std::string> checked_packages;
  for (const std::vector<std::string>& file_names : names) {
    if (!file_names.empty()) checked_packages.insert(file_names.front().substr(0, file_names.front().find('.')));
  }

  // The standard library's own calls through `self` are filed under the calling class as
  // they stand; only the installed packages' calls are worth asking the type checker about.
  model::HookMap own;
  std::vector<SelfCall> asked;
  for (SelfCall& call : scan.calls) {
    if (!index.at(call.module).stdlib) {
      asked.push_back(std::move(call));
    } else if (call.receiver) {
      file_call(own, *call.receiver, call);
    }
  }
  if (!asked.empty()) {
    PhaseClock clock(slot(context, &HookPhaseTimes::conversation));
    std::optional<ReachableClasses> reachable;
    if (context.skip_unreachable) reachable = reachable_classes(index, scan.table, words, checked_packages, vendored);
    auto located =
        locate_defining_classes(index, scan.table, asked, start_client, reachable ? &*reachable : nullptr, context);
    if (!located) return fail(located.error());
    for (const auto& [symbol, methods] : *located) model::merge_hook_methods(own[symbol], methods);
  }
  PhaseClock clock(slot(context, &HookPhaseTimes::flatten));
  add_checked_modules(scan.table, files, names);
  std::erase_if(scan.name_uses, [&](const auto& entry) {
    return checked_packages.contains(entry.first.substr(0, entry.first.find('.')));
  });
  LibraryUses uses{&scan.name_uses, [&](const std::string& name) { return words.contains(name); }};
  model::HookMap hooks = flatten_hooks(scan.table, own, uses);
  if (!roots.stdlib) hooks = without_standard_library(std::move(hooks));
  add_vendored_names(hooks, vendored);
  add_mixin_hooks(hooks, scan.table, files, names);
  // The installed modules and the class table are left to the process's exit.
  support::release_at_exit(std::move(scan));
  support::release_at_exit(std::move(index));
  return hooks;
}

}  // namespace brevant::environment
