#include "environment/checked_modules.h"

#include <system_error>

#include "python/parser.h"
#include "support/source_text.h"

namespace brevant::environment {

namespace fs = std::filesystem;

std::optional<std::string> checked_module_name(const fs::path& file, const fs::path& root) {
  std::error_code error;
  fs::path absolute_file = fs::weakly_canonical(file, error);
  if (error) return std::nullopt;
  fs::path absolute_root = fs::weakly_canonical(root, error);
  if (error) return std::nullopt;
  fs::path relative = absolute_file.lexically_relative(absolute_root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  if (relative.extension() != ".py") return std::nullopt;
  relative.replace_extension();
  std::vector<std::string> pieces;
  for (const fs::path& piece : relative) pieces.push_back(piece.string());
  if (!pieces.empty() && pieces.back() == "__init__") pieces.pop_back();
  if (pieces.empty()) return std::nullopt;
  std::string out;
  for (const std::string& piece : pieces) {
    if (piece.empty() || piece.find('.') != std::string::npos) return std::nullopt;
    if (!out.empty()) out += '.';
    out += piece;
  }
  return out;
}

void add_checked_modules(ClassTable& table, const std::vector<fs::path>& files, const fs::path& project_root) {
  for (const fs::path& file : files) {
    std::optional<std::string> name = checked_module_name(file, project_root);
    if (!name) continue;
    auto text = support::read_source(file);
    if (!text) continue;
    auto tree = python::parse_module(*text);
    if (!tree) continue;
    const bool is_package = file.stem() == "__init__";
    std::vector<std::string> names{*name};
    const std::string stem = file.stem().string();
    if (!is_package && stem != *name) names.push_back(stem);
    for (const std::string& module : names) {
      if (table.contains(module)) continue;
      ModuleImports imports = module_imports(tree->body, module, is_package);
      ModuleSelfCalls scan = collect_module_self_calls(module, tree->body, imports.bindings);
      scan.classes.star_modules = std::move(imports.star_modules);
      scan.classes.checked = true;
      table.emplace(module, std::move(scan.classes));
    }
  }
}

}  // namespace brevant::environment
