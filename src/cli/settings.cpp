// Finding each file's pyproject.toml, building project settings once per file, choosing the
// per-file enforcement, and the --show-settings listing.
#include "cli/settings.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <toml++/toml.h>

#include "cli/config_read.h"
#include "report/console.h"
#include "environment/reexports.h"
#include "support/canonical.h"
#include "support/source_text.h"
#include "support/utf8.h"

namespace brevant::cli {
namespace {

namespace fs = std::filesystem;

// The parsed document, or "could not read {}: {}" / "could not parse {}: {}".
Result<toml::table> read_document(const fs::path& path) {
  auto text = support::read_source(path);
  if (!text) return std::unexpected(text.error());
  try {
    return toml::parse(*text, support::display_path(path));
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    return fail(fmt::format("could not parse {}: {} at line {}, column {}", support::display_path(path),
                            e.description(), where.line, where.column));
  }
}

fs::path parent_or_dot(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The components of a path, without empty and "." parts ("/" stands for the root).
std::vector<std::string_view> components(std::string_view path) {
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

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = support::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

Result<std::optional<fs::path>> discover_config(const fs::path& canonical_file, DiscoveryCache& cache) {
  fs::path dir = canonical_file.parent_path();
  if (dir.empty()) dir = "/";
  std::vector<fs::path> visited;
  std::optional<fs::path> answer;
  while (true) {
    if (auto it = cache.find(dir); it != cache.end()) {
      answer = it->second;
      break;
    }
    visited.push_back(dir);
    fs::path candidate = dir / "pyproject.toml";
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      auto doc = read_document(candidate);
      if (!doc) return std::unexpected(doc.error());
      const toml::table* tool = doc->get_as<toml::table>("tool");
      if (tool && tool->contains("brevant")) {
        answer = candidate;
        break;
      }
    }
    fs::path up = dir.parent_path();
    if (up == dir || up.empty()) break;
    dir = up;
  }
  for (const auto& d : visited) cache.set(d, answer);
  return answer;
}

Result<ProjectSettings> load_project_settings(const fs::path& pyproject, ProjectCache& cache) {
  if (auto it = cache.find(pyproject); it != cache.end()) return it->second;
  auto doc = read_document(pyproject);
  if (!doc) return std::unexpected(doc.error());
  const toml::table* tool = doc->get_as<toml::table>("tool");
  const toml::node* brevant = tool ? tool->get("brevant") : nullptr;
  if (!brevant) return fail(fmt::format("{} does not contain [tool.brevant]", support::display_path(pyproject)));
  auto config = read_config(*brevant);
  if (!config)
    return fail(fmt::format("invalid [tool.brevant] in {}: {}", support::display_path(pyproject), config.error()));
  ProjectSettings project;
  project.project_root = parent_or_dot(pyproject);
  project.field_base_classes = std::make_shared<const settings::FieldBaseClasses>(settings::make_field_base_classes(config->field_base_classes));
  std::vector<settings::EnforcementPattern> patterns;
  for (const auto& [key, mode] : config->per_file_enforcement) {
    auto pattern = settings::compile_enforcement_pattern(key, mode);
    if (!pattern) return std::unexpected(pattern.error());
    patterns.push_back(std::move(*pattern));
  }
  project.patterns = std::make_shared<const std::vector<settings::EnforcementPattern>>(std::move(patterns));
  project.config = std::move(*config);
  return cache.emplace(pyproject, std::move(project)).first->second;
}

ResolvedEnforcement resolve_enforcement(const fs::path& file, const ProjectSettings& project, bool private_only,
                                        bool respect_reexports) {
  fs::path target = canonical_or_self(file);
  auto target_parts = components(target.native());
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
    relative = target.native();
  }
  std::string_view relative_view = relative;
  std::string file_name;
  if (under_root ? target_parts.size() > root_parts.size() : !target_parts.empty()) {
    std::string_view last = target_parts.back();
    if (last != "/" && last != "..") file_name = last;
  }

  const settings::EnforcementPattern* winner = nullptr;
  for (const auto& pattern : *project.patterns) {
    std::string_view subject = pattern.text.find('/') != std::string::npos ? relative_view : std::string_view(file_name);
    if (pattern.matcher.matches(subject) == pattern.negated) continue;
    if (!winner || pattern.specificity > winner->specificity ||
        (pattern.specificity == winner->specificity && pattern.text > winner->text))
      winner = &pattern;
  }
  ResolvedEnforcement out;
  if (winner) {
    out.enforcement = winner->mode;
  } else {
    out.enforcement = project.config.private_only ? settings::Enforcement::Private : settings::Enforcement::All;
  }
  if (private_only && out.enforcement == settings::Enforcement::All) out.enforcement = settings::Enforcement::Private;
  out.respect_reexports = respect_reexports || project.config.respect_reexports;
  return out;
}

Result<std::vector<settings::FileSettings>> build_file_settings(const std::vector<fs::path>& files, const Cli& cli,
                                                      const fs::path& current_dir) {
  DiscoveryCache discovery;
  ProjectCache projects;
  environment::ReexportCache reexports;
  ProjectSettings defaults;
  defaults.project_root = current_dir;
  defaults.field_base_classes = std::make_shared<const settings::FieldBaseClasses>(settings::make_field_base_classes(settings::default_field_base_classes()));
  defaults.patterns = std::make_shared<const std::vector<settings::EnforcementPattern>>();

  std::vector<settings::FileSettings> out;
  out.reserve(files.size());
  for (const auto& file : files) {
    std::error_code ec;
    fs::path canonical = support::canonical(file, ec);
    if (ec) return fail(fmt::format("could not resolve {}: {}", support::display_path(file), ec.message()));
    auto found = discover_config(canonical, discovery);
    if (!found) return std::unexpected(found.error());
    ProjectSettings project;
    if (*found) {
      auto loaded = load_project_settings(**found, projects);
      if (!loaded) return std::unexpected(loaded.error());
      project = std::move(*loaded);
    } else {
      project = defaults;
    }
    ResolvedEnforcement resolved = resolve_enforcement(file, project, cli.private_only, cli.respect_reexports);
    std::shared_ptr<const environment::ReexportInfo> info;
    if (resolved.enforcement == settings::Enforcement::Private && resolved.respect_reexports) {
      fs::path target = canonical_or_self(file);
      auto entry = environment::package_reexports(parent_or_dot(target), target, project.project_root, reexports);
      if (!entry) return std::unexpected(entry.error());
      info = entry->info;
    }
    if (!info) info = std::make_shared<const environment::ReexportInfo>();
    out.push_back(settings::FileSettings{project.project_root, std::move(info), project.field_base_classes,
                               resolved.respect_reexports, resolved.enforcement});
  }
  return out;
}

std::vector<std::string> quote_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(fmt::format("\"{}\"", n));
  return out;
}

std::string format_settings(const std::vector<fs::path>& files, const std::vector<settings::FileSettings>& settings) {
  std::string out;
  for (size_t i = 0; i < files.size() && i < settings.size(); ++i) {
    const settings::FileSettings& s = settings[i];
    out += fmt::format("{}\n", support::display_path(files[i]));
    out += fmt::format("  project-root = {}\n", support::display_path(s.project_root));
    out += fmt::format("  enforcement = {}\n", settings::enforcement_name(s.enforcement));
    out += fmt::format("  respect-reexports = {}\n", s.respect_reexports ? "true" : "false");
    std::vector<std::string> names = s.field_base_classes ? quote_names(s.field_base_classes->names) : std::vector<std::string>{};
    out += fmt::format("  field-base-classes = [{}]\n", fmt::join(names, ", "));
  }
  return out;
}

void print_settings(const std::vector<fs::path>& files, const std::vector<settings::FileSettings>& settings) {
  report::write_stdout(format_settings(files, settings));
}

}  // namespace brevant::cli
