#include "environment/checked_modules.h"

#include <system_error>
#include <utility>

#include "python/parser.h"
#include "support/source_text.h"
#include "support/worker_pool.h"

namespace brevant::environment {

namespace fs = std::filesystem;

namespace {

// The dotted name of a file below a root already made canonical.
std::optional<std::string> module_name_below(const fs::path& file, const fs::path& absolute_root) {
  std::error_code error;
  fs::path absolute_file = fs::weakly_canonical(file, error);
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

std::vector<std::string> module_names_below(const fs::path& file, const fs::path& absolute_root) {
  std::optional<std::string> name = module_name_below(file, absolute_root);
  if (!name) return {};
  std::vector<std::string> names{*name};
  const std::string stem = file.stem().string();
  if (stem != "__init__" && stem != *name) names.push_back(stem);
  return names;
}

}  // namespace

CheckedFileNames checked_file_names(const std::vector<fs::path>& files, const fs::path& root) {
  std::error_code error;
  fs::path absolute_root = fs::weakly_canonical(root, error);
  if (error) return CheckedFileNames(files.size());
  return support::parallel_map(files, [&](const fs::path& file) { return module_names_below(file, absolute_root); });
}

namespace {

// What one checked file adds under each of its names, read on the worker pool.
using NamedClasses = std::vector<std::pair<std::string, ModuleClasses>>;

NamedClasses checked_module_classes(const ClassTable& table, const fs::path& file, std::vector<std::string> names) {
  const bool is_package = file.stem() == "__init__";
  // An installed module of the name keeps it; whether an earlier checked file
  // took it is settled in file order when the results are added.
  std::erase_if(names, [&](const std::string& module) { return table.contains(module); });
  if (names.empty()) return {};
  auto text = support::read_source(file);
  if (!text) return {};
  // Only the tree is read: the classes, their bases and the module's bindings.
  auto tree = python::parse_module_tree(*text);
  if (!tree) return {};
  NamedClasses out;
  for (std::string& module : names) {
    ModuleImports imports = module_imports(tree->body, module, is_package);
    ModuleClasses classes = collect_module_classes(module, tree->body, imports.bindings);
    classes.star_modules = std::move(imports.star_modules);
    classes.checked = true;
    out.emplace_back(std::move(module), std::move(classes));
  }
  return out;
}

}  // namespace

void add_checked_modules(ClassTable& table, const std::vector<fs::path>& files, const CheckedFileNames& names) {
  // Each file is read and scanned on the pool (the largest first); the table
  // is only read there, and written here in file order, so that the first
  // file of a name keeps it as a walk in order would.
  std::vector<NamedClasses> scanned = support::parallel_map_index_in_order(
      support::largest_files_first(files),
      [&](size_t i) { return checked_module_classes(table, files[i], names[i]); });
  for (NamedClasses& named : scanned) {
    for (auto& [module, classes] : named) table.try_emplace(std::move(module), std::move(classes));
  }
}

}  // namespace brevant::environment
