// Configuration discovery and the effective settings of every checked file.
//
// Each file is governed by the nearest pyproject.toml above its canonical path that holds a
// [tool.brevant] table, or by the defaults. Discovery answers are cached per directory and
// project settings per pyproject.toml, so a tree costs one short walk up per file.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/cli_options.h"
#include "settings/config.h"
#include "settings/file_settings.h"
#include "support/path_order.h"
#include "support/result.h"

namespace brevant::cli {

// The settings of one pyproject.toml.
struct ProjectSettings {
  std::filesystem::path project_root;  // the directory holding the pyproject.toml
  settings::Config config;
  std::shared_ptr<const settings::FieldBaseClasses> field_base_classes;
  std::shared_ptr<const std::vector<settings::EnforcementPattern>> patterns;  // ascending byte order of the keys
};

// Directory -> the pyproject.toml that governs it, if any. Hashed on the
// spelling of the directory's components, so equal paths share an entry.
class DiscoveryCache {
 public:
  using Map = std::unordered_map<std::string, std::optional<std::filesystem::path>>;
  Map::iterator find(const std::filesystem::path& dir) { return map_.find(support::component_spelling(dir.native())); }
  Map::iterator end() { return map_.end(); }
  void set(const std::filesystem::path& dir, std::optional<std::filesystem::path> answer) {
    map_.insert_or_assign(support::component_spelling(dir.native()), std::move(answer));
  }

 private:
  Map map_;
};
// pyproject.toml path -> its settings.
using ProjectCache = std::map<std::filesystem::path, ProjectSettings, support::PathLess>;

Result<std::vector<settings::FileSettings>> build_file_settings(const std::vector<std::filesystem::path>& files,
                                                                const Cli& cli,
                                                                const std::filesystem::path& current_dir);

// The governing pyproject.toml of a file, from its canonical path upwards. Fails with
// "could not read {}: {}" or "could not parse {}: {}" for a pyproject.toml on the way.
Result<std::optional<std::filesystem::path>> discover_config(const std::filesystem::path& canonical_file,
                                                             DiscoveryCache& cache);

// Fails with the read and parse messages, "{} does not contain [tool.brevant]",
// "invalid [tool.brevant] in {}: {}" or a pattern's own message.
Result<ProjectSettings> load_project_settings(const std::filesystem::path& pyproject, ProjectCache& cache);

struct ResolvedEnforcement {
  settings::Enforcement enforcement = settings::Enforcement::All;
  bool respect_reexports = false;
};

// The file's mode from the project's patterns, the configuration and the command line.
ResolvedEnforcement resolve_enforcement(const std::filesystem::path& file, const ProjectSettings& project,
                                        bool private_only, bool respect_reexports);

// Each text between double quotes, unescaped.
std::vector<std::string> quote_names(const std::vector<std::string>& names);

// The --show-settings listing as text: five lines per file.
std::string format_settings(const std::vector<std::filesystem::path>& files,
                            const std::vector<settings::FileSettings>& settings);

// The --show-settings listing, on standard output.
void print_settings(const std::vector<std::filesystem::path>& files,
                    const std::vector<settings::FileSettings>& settings);

}  // namespace brevant::cli
