// The whole hook collection: search paths, module index, self-calls, the type checker's
// answers on where each called method is defined, and the flattened HookMap. Only the
// type-checker client's errors end it; everything else is best effort and silent.
#include "environment/installed_hooks.h"

#include <utf8proc.h>

#include <algorithm>
#include <utility>

#include "environment/checked_modules.h"
#include "environment/hook_flatten.h"
#include "environment/module_index.h"
#include "environment/self_calls.h"
#include "model/hook_table.h"
#include "support/canonical.h"
#include "support/json_io.h"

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

// Step 4: files every self-call under the classes the type checker says define the method.
Result<model::HookMap> locate_defining_classes(const ModuleIndex& index, const std::vector<SelfCall>& calls,
                                               const fs::path& project_root, const SearchPaths& search_paths,
                                               const HookCollectionContext& context) {
  std::map<fs::path, std::string> path_map;
  for (const auto& [name, module] : index) path_map.insert_or_assign(path_key(module.path), name);

  auto client = context.start_client(project_root, search_paths);
  if (!client) return fail(client.error());
  for (const auto& [name, module] : index) {
    if (module.stdlib) continue;  // asked about nothing; the server reads it when it needs it
    if (auto opened = client->open_document(module.path, *module.text); !opened) return fail(opened.error());
  }
  std::map<std::string, std::vector<ClassSpan>> spans;
  model::HookMap own;
  for (const SelfCall& call : calls) {
    const InstalledModule& module = index.at(call.module);
    const auto asked = std::chrono::steady_clock::now();
    auto locations = client->definition(module.path, *module.text, static_cast<uint32_t>(call.offset));
    if (!locations) return fail(locations.error());
    if (context.times != nullptr) {
      ++context.times->queries;
      context.times->slowest_query =
          std::max<std::chrono::nanoseconds>(context.times->slowest_query, std::chrono::steady_clock::now() - asked);
    }
    std::set<model::SymbolRef> receivers;
    for (const ty::DefinitionLocation& location : *locations) {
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
    if (receivers.empty() && call.receiver) receivers.insert(*call.receiver);
    for (const model::SymbolRef& receiver : receivers) file_call(own, receiver, call);
  }
  client->close();
  return own;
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
  if (search_paths.empty() && !roots.stdlib) return model::HookMap{};

  ModuleIndex index;
  {
    PhaseClock clock(slot(context, &HookPhaseTimes::index));
    index = build_module_index(files, search_paths, roots.stdlib);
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
    auto located = locate_defining_classes(index, asked, project_root, search_paths, context);
    if (!located) return fail(located.error());
    for (const auto& [symbol, methods] : *located) model::merge_hook_methods(own[symbol], methods);
  }
  PhaseClock clock(slot(context, &HookPhaseTimes::flatten));
  add_checked_modules(scan.table, files, project_root);
  return flatten_hooks(scan.table, own, scan.package_uses);
}

}  // namespace brevant::environment
