// The effective settings of one checked file.
#pragma once
#include <filesystem>
#include <memory>

#include "records/reexports_info.h"
#include "settings/config.h"

namespace brevant::settings {

struct FileSettings {
  std::filesystem::path project_root;
  std::shared_ptr<const environment::ReexportInfo> reexports;
  std::shared_ptr<const FieldBaseClasses> field_base_classes;
  bool respect_reexports = false;
  Enforcement enforcement = Enforcement::All;
};

}  // namespace brevant::settings
