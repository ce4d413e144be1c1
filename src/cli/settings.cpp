#include "cli/settings.h"

namespace brevant::cli {

Result<std::vector<FileSettings>> build_file_settings(const std::vector<std::filesystem::path>& files, const Cli&,
                                                      const std::filesystem::path& current_dir) {
  auto bases = std::make_shared<const FieldBaseClasses>(FieldBaseClasses{{"pydantic.BaseModel"}, {"BaseModel"}});
  std::vector<FileSettings> out;
  for (size_t i = 0; i < files.size(); ++i)
    out.push_back({current_dir, std::make_shared<const environment::ReexportInfo>(), bases, false, Enforcement::All});
  return out;
}

void print_settings(const std::vector<std::filesystem::path>&, const std::vector<FileSettings>&) {}

}  // namespace brevant::cli
