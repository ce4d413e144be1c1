// Finding each file's pyproject.toml, building project settings once per file, choosing the
// per-file enforcement, and the --show-settings listing.
#include "cli/settings.h"

#include <span>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <toml++/toml.h>

#include "cli/config_read.h"
#include "cli/toml_scan.h"
#include "environment/reexports.h"
#include "report/console.h"
#include "support/canonical.h"
#include "support/source_text.h"
#include "support/utf8.h"
#include "support/worker_pool.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

// The reader's text for a key/value pair that redefines a key quotes what it
// last recorded of the line, which inside an inline table can be a garbled
// part of it; this names the key by its whole path instead.
std::string redefinition_named(std::string description, std::string_view text, TomlPlace where) {
  // These texts must match the wording of toml++ exactly. A description that does not start with
  // the prefix is handed back unchanged.
  constexpr std::string_view kPrefix = "Error while parsing key-value pair: cannot redefine existing ";
  constexpr std::string_view kDotted = " as dotted key-value pair";
  if (!description.starts_with(kPrefix)) return description;
  std::string_view rest = std::string_view(description).substr(kPrefix.size());
  const bool dotted = rest.ends_with(kDotted);
  // The text takes two shapes. In the dotted one everything before the suffix is the kind of the
  // existing value: "table as dotted key-value pair" gives "table". In the other the kind ends
  // where the quoted key begins, at " '".
  size_t type_end = dotted ? rest.size() - kDotted.size() : rest.find(" '");
  if (type_end == std::string_view::npos) return description;
  auto key = key_at(text, where);
  // Without a key found at that place the reader's own text is still better than none.
  if (!key) return description;
  return fmt::format("{}{} `{}`{}", kPrefix, rest.substr(0, type_end), *key, dotted ? kDotted : "");
}

// The parsed document, or "could not read {}: {}" / "could not parse {}: {}".
Result<toml::table> read_document(const fs::path& path) {
  auto text = support::read_source(path);
  if (!text) return std::unexpected(text.error());
  // The reader recurses once per level, in reading the document and in
  // freeing it.
  if (auto deep = find_too_deep(*text)) {
    return fail(fmt::format("could not parse {}: keys and values nest deeper than {} levels at line {}, column {}",
                            support::display_path(path), kMaxTomlDepth, deep->line, deep->column));
  }
  // toml++ reports bad input by throwing; it is caught here so that callers deal with a Result
  // alone.
  try {
    return toml::parse(*text, support::display_path(path));
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return fail(fmt::format("could not parse {}: {} at line {}, column {}", support::display_path(path),
                            redefinition_named(std::string(e.description()), *text, {where.line, where.column}),
                            where.line, where.column));
  }
}

// A bare "pyproject.toml" has an empty parent path, which stands for the current directory.
fs::path parent_or_dot(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The components of a path, without empty and "." parts ("/" stands for the root).
std::vector<std::string_view> components(std::string_view path) {
  // The parts are views into `path`, which must outlive them. "/a//./b/" gives "/", "a" and "b"; a
  // ".." is kept as a part, since it cannot be resolved from the text alone.
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") out.push_back(part);
    pos = end + 1;
  }
  return out;
}

// Falls back to the path as given when it cannot be resolved.
fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = support::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

namespace {

// Directory, spelled as discovery spells it -> whether it holds a regular
// pyproject.toml.
using PyprojectPresence = std::unordered_map<std::string, bool>;

// discover_config, taking from `presence` what it knows about a directory.
Result<std::optional<fs::path>> discover(const fs::path& canonical_file, DiscoveryCache& cache,
                                         const PyprojectPresence* presence) {
  // Climbs from the file's directory to the root and stops at the first pyproject.toml with a
  // `brevant` entry under `tool`, or at a directory whose answer is cached. No value means that no
  // such file governs the directory.
  fs::path dir = canonical_file.parent_path();
  if (dir.empty()) dir = "/";
  std::vector<fs::path> visited;
  std::optional<fs::path> answer;
  while (true) {
    // The answer for a directory also holds for the directories below it that were just passed,
    // since none of them had a governing file of its own.
    if (auto it = cache.find(dir); it != cache.end()) {
      answer = it->second;
      break;
    }
    visited.push_back(dir);
    fs::path candidate = dir / "pyproject.toml";
    bool regular = false;
    // Without `presence` this is an empty iterator, and the test below must check the pointer
    // first so that it is not compared.
    auto known = presence ? presence->find(dir.native()) : PyprojectPresence::const_iterator();
    if (presence && known != presence->end()) {
      regular = known->second;
    } else {
      // A directory missing from `presence` is looked at here. A failed lookup counts as no file,
      // and the climb goes on.
      std::error_code ec;
      regular = fs::is_regular_file(candidate, ec);
    }
    if (regular) {
      auto doc = read_document(candidate);
      // A file that cannot be read or parsed ends discovery even when a directory above has a
      // valid one. Nothing is cached for the directories passed.
      if (!doc) return std::unexpected(doc.error());
      const toml::table* tool = doc->get_as<toml::table>("tool");
      // Only the presence of the entry counts. One of a wrong type, such as `brevant = 1`, is
      // still chosen here, and read_config reports it later.
      if (tool && tool->contains("brevant")) {
        answer = candidate;
        break;
      }
    }
    fs::path up = dir.parent_path();
    // The root is its own parent, and a relative path runs out to an empty one; either would keep
    // the loop going.
    if (up == dir || up.empty()) break;
    dir = up;
  }
  // With the file in /r, a lookup from /r/a/b records the answer for /r/a/b, /r/a and /r. A later
  // file in /r/a/c then looks at one new directory and takes the rest from /r/a. An answer of
  // "none" is recorded the same way.
  for (const auto& d : visited) cache.set(d, answer);
  return answer;
}

// The directory above an absolute, plainly written path ("/" above itself).
std::string_view parent_of(std::string_view path) {
  // "/a/b" gives "/a", and "/a" gives "/". Because "/" gives itself, a loop over parents has to
  // stop there on its own.
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Every directory that discovery may look at for files with these canonical
// paths, each looked at once, on the pool: a large tree has thousands.
PyprojectPresence find_pyprojects(std::span<const std::string> canonicals) {
  // The set and the list hold views into the strings of `canonicals`, so these must stay in place
  // until the result is built with its own copies.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> dirs;
  std::string_view last;
  for (const std::string& file : canonicals) {
    std::string_view dir = parent_of(file);
    if (dir.empty() || dir == last) continue;
    last = dir;
    // A directory seen before ends the climb, since its parents were added along with it. For
    // /r/a/x.py and /r/b/y.py the first file adds /r/a, /r and "/", the second just /r/b.
    while (!dir.empty() && seen.insert(dir).second) {
      dirs.push_back(dir);
      if (dir == "/") break;
      dir = parent_of(dir);
    }
  }
  std::vector<char> present = support::parallel_map_index(dirs.size(), [&](size_t i) {
    std::string candidate(dirs[i]);
    // The root already ends with the slash.
    if (candidate.back() != '/') candidate += '/';
    candidate += "pyproject.toml";
    std::error_code ec;
    // A char instead of a bool, because std::vector<bool> packs neighbouring results into shared
    // words that threads cannot write independently.
    return static_cast<char>(fs::is_regular_file(candidate, ec));
  });
  PyprojectPresence out;
  out.reserve(dirs.size());
  for (size_t i = 0; i < dirs.size(); ++i) out.emplace(std::string(dirs[i]), present[i] != 0);
  return out;
}

}  // namespace

// The form without a prepared presence map, which asks the file system for each directory not
// cached. The climb goes by the text of the path, so symbolic links must be resolved beforehand.
Result<std::optional<fs::path>> discover_config(const fs::path& canonical_file, DiscoveryCache& cache) {
  return discover(canonical_file, cache, nullptr);
}

namespace {

// The cached settings of one pyproject.toml, loaded on first use.
Result<const ProjectSettings*> cached_project_settings(const fs::path& pyproject, ProjectCache& cache) {
  if (auto it = cache.find(pyproject); it != cache.end()) return &it->second;
  auto doc = read_document(pyproject);
  if (!doc) return std::unexpected(doc.error());
  const toml::table* tool = doc->get_as<toml::table>("tool");
  const toml::node* brevant = tool ? tool->get("brevant") : nullptr;
  // Discovery picks files that have the entry, so this mainly answers a caller of
  // load_project_settings that names some other file.
  if (!brevant) return fail(fmt::format("{} does not contain [tool.brevant]", support::display_path(pyproject)));
  auto config = read_config(*brevant);
  if (!config)
    return fail(fmt::format("invalid [tool.brevant] in {}: {}", support::display_path(pyproject), config.error()));
  ProjectSettings project;
  project.project_root = parent_or_dot(pyproject);
  project.field_base_classes =
      std::make_shared<const settings::FieldBaseClasses>(settings::make_field_base_classes(config->field_base_classes));
  std::vector<settings::EnforcementPattern> patterns;
  for (const auto& [key, mode] : config->per_file_enforcement) {
    auto pattern = settings::compile_enforcement_pattern(key, mode);
    // One pattern that does not compile fails the whole project.
    if (!pattern) return std::unexpected(pattern.error());
    patterns.push_back(std::move(*pattern));
  }
  project.patterns = std::make_shared<const std::vector<settings::EnforcementPattern>>(std::move(patterns));
  // Moved last, because the field base classes and the patterns above are built from `config`.
  project.config = std::move(*config);
  return &cache.emplace(pyproject, std::move(project)).first->second;
}

// resolve_enforcement for a file whose canonical path (or own, when it has
// none) is `target`.
ResolvedEnforcement resolve_target_enforcement(std::string_view target, const ProjectSettings& project,
                                               bool private_only, bool respect_reexports) {
  const settings::EnforcementPattern* winner = nullptr;
  // Without patterns no part of the path matters.
  if (!project.patterns->empty()) {
    // Compared part by part, so that a root of /r/app does not take in /r/apple/x.py, as a plain
    // prefix test would.
    auto target_parts = components(target);
    auto root_parts = components(project.project_root.native());
    std::string relative;
    bool under_root = root_parts.size() <= target_parts.size() &&
                      std::equal(root_parts.begin(), root_parts.end(), target_parts.begin());
    if (under_root) {
      for (size_t i = root_parts.size(); i < target_parts.size(); ++i) {
        if (!relative.empty()) relative += '/';
        relative += target_parts[i];
      }
    } else {
      // A file outside the project root is matched by its whole path.
      relative = target;
    }
    std::string_view relative_view = relative;
    std::string file_name;
    // The name stays empty when the target is the root directory itself or ends in "..", so
    // patterns without a slash are then tried against an empty name.
    if (under_root ? target_parts.size() > root_parts.size() : !target_parts.empty()) {
      std::string_view last = target_parts.back();
      if (last != "/" && last != "..") file_name = last;
    }

    for (const auto& pattern : *project.patterns) {
      // A pattern with a slash is matched against the path below the root, one without against the
      // file name alone: for /r/src/a.py that is "src/a.py" or "a.py".
      std::string_view subject =
          pattern.text.find('/') != std::string::npos ? relative_view : std::string_view(file_name);
      // A negated pattern applies to the files its matcher does not match, so equal values mean
      // that the pattern has no say.
      if (pattern.matcher.matches(subject) == pattern.negated) continue;
      // The highest specificity wins, and at a tie the text that sorts last: "b*.py" beats
      // "a*.py". The result therefore does not depend on the order of the patterns.
      if (!winner || pattern.specificity > winner->specificity ||
          (pattern.specificity == winner->specificity && pattern.text > winner->text))
        winner = &pattern;
    }
  }
  ResolvedEnforcement out;
  if (winner) {
    out.enforcement = winner->mode;
  } else {
    // Without a winning pattern the project's own private_only decides.
    out.enforcement = project.config.private_only ? settings::Enforcement::Private : settings::Enforcement::All;
  }
  // The command line can narrow All to Private, but it leaves None alone, so a file excluded by a
  // pattern stays excluded.
  if (private_only && out.enforcement == settings::Enforcement::All) out.enforcement = settings::Enforcement::Private;
  // Either side can switch this on and neither can switch it off for the other.
  out.respect_reexports = respect_reexports || project.config.respect_reexports;
  return out;
}

}  // namespace

// Hands out a copy, so the caller does not depend on the life of the cache; the patterns and field
// base classes in it stay shared.
Result<ProjectSettings> load_project_settings(const fs::path& pyproject, ProjectCache& cache) {
  auto project = cached_project_settings(pyproject, cache);
  if (!project) return std::unexpected(project.error());
  return **project;
}

ResolvedEnforcement resolve_enforcement(const fs::path& file, const ProjectSettings& project, bool private_only,
                                        bool respect_reexports) {
  return resolve_target_enforcement(canonical_or_self(file).native(), project, private_only, respect_reexports);
}

// Entry i of the result belongs to files[i], which run relies on when it pairs the two lists by
// index. The first failure ends the work without a partial list.
Result<std::vector<settings::FileSettings>> build_file_settings(const std::vector<fs::path>& files, const Cli& cli,
                                                                const fs::path& current_dir) {
  DiscoveryCache discovery;
  ProjectCache projects;
  environment::ReexportCache reexports;
  // What applies to files that no pyproject.toml governs: the current directory is their project
  // root.
  ProjectSettings defaults;
  defaults.project_root = current_dir;
  defaults.field_base_classes = std::make_shared<const settings::FieldBaseClasses>(
      settings::make_field_base_classes(settings::default_field_base_classes()));
  // An empty list, not a null pointer, because resolve_target_enforcement dereferences it
  // unchecked.
  defaults.patterns = std::make_shared<const std::vector<settings::EnforcementPattern>>();

  const auto no_reexports = std::make_shared<const environment::ReexportInfo>();

  std::vector<settings::FileSettings> out;
  out.reserve(files.size());
  // The governing project of the directory the previous file was in: files of
  // one directory mostly follow each other.
  std::string last_dir;
  // Points to `defaults` or into `projects`, both of which live as long as this function runs.
  const ProjectSettings* last_project = nullptr;
  // The canonical paths up to the first file that has none.
  std::vector<std::string> canonicals;
  canonicals.reserve(files.size());
  std::error_code resolve_error;
  for (const auto& file : files) {
    // On failure the entry just added is the last one and stands for the file that could not be
    // resolved, so its index is canonicals.size() - 1.
    canonicals.push_back(support::canonical_string(file, resolve_error));
    if (resolve_error) break;
  }
  // Looks up the directories of all resolved files in one go before the loop; the entry of a
  // failed file is left out.
  const PyprojectPresence presence =
      find_pyprojects(std::span<const std::string>(canonicals.data(), canonicals.size() - (resolve_error ? 1 : 0)));
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path& file = files[i];
    // The failure is raised when its turn comes, so an error in the configuration of an earlier
    // file is reported first. Returning here also keeps canonicals[i] in range, as the list ends
    // with this file.
    if (i + 1 == canonicals.size() && resolve_error)
      return fail(fmt::format("could not resolve {}: {}", support::display_path(file), resolve_error.message()));
    const std::string& canonical = canonicals[i];
    // Keeps the trailing slash: "/r/a/x.py" gives "/r/a/".
    const std::string_view dir = std::string_view(canonical).substr(0, canonical.rfind('/') + 1);
    const ProjectSettings* project = nullptr;
    // The governing project depends on the directory alone, so the previous file's answer can be
    // reused without building a path or asking the cache.
    if (last_project != nullptr && dir == last_dir) {
      project = last_project;
    } else {
      auto found = discover(fs::path(canonical), discovery, &presence);
      if (!found) return std::unexpected(found.error());
      if (*found) {
        auto loaded = cached_project_settings(**found, projects);
        if (!loaded) return std::unexpected(loaded.error());
        project = *loaded;
      } else {
        project = &defaults;
      }
      last_dir.assign(dir);
      last_project = project;
    }
    ResolvedEnforcement resolved =
        resolve_target_enforcement(canonical, *project, cli.private_only, cli.respect_reexports);
    std::shared_ptr<const environment::ReexportInfo> info;
    // Re-exports are looked up only where both conditions hold; other files skip the work of
    // inspecting their package.
    if (resolved.enforcement == settings::Enforcement::Private && resolved.respect_reexports) {
      const fs::path target(canonical);
      auto entry = environment::package_reexports(parent_or_dot(target), target, project->project_root, reexports);
      if (!entry) return std::unexpected(entry.error());
      info = entry->info;
    }
    if (!info) info = no_reexports;
    // The entry shares ownership of what it refers to and copies the rest, so it stays valid after
    // the caches of this function are gone.
    out.push_back(settings::FileSettings{project->project_root, std::move(info), project->field_base_classes,
                                         resolved.respect_reexports, resolved.enforcement});
  }
  return out;
}

// Names are quoted as they stand, without escaping.
std::vector<std::string> quote_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(fmt::format("\"{}\"", n));
  return out;
}

std::string format_settings(const std::vector<fs::path>& files, const std::vector<settings::FileSettings>& settings) {
  std::string out;
  // Stops at the shorter of the two lists.
  for (size_t i = 0; i < files.size() && i < settings.size(); ++i) {
    const settings::FileSettings& s = settings[i];
    out += fmt::format("{}\n", support::display_path(files[i]));
    out += fmt::format("  project-root = {}\n", support::display_path(s.project_root));
    out += fmt::format("  enforcement = {}\n", settings::enforcement_name(s.enforcement));
    out += fmt::format("  respect-reexports = {}\n", s.respect_reexports ? "true" : "false");
    // A missing set of classes prints as [], the same as an empty one; two names print as ["A",
    // "b.C"].
    std::vector<std::string> names =
        s.field_base_classes ? quote_names(s.field_base_classes->names) : std::vector<std::string>{};
    out += fmt::format("  field-base-classes = [{}]\n", fmt::join(names, ", "));
  }
  return out;
}

void print_settings(const std::vector<fs::path>& files, const std::vector<settings::FileSettings>& settings) {
  report::write_stdout(format_settings(files, settings));
}

}  // namespace brevant::cli
