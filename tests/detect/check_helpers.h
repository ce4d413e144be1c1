// Running the per-file check on a snippet and showing its findings compactly.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "detect/check_file.h"
#include "records/hook_map.h"
#include "records/reexports_info.h"
#include "settings/config.h"

namespace brevant::detect::testing {

struct CheckOptions {
  settings::Enforcement enforcement = settings::Enforcement::All;
  bool fixing = false;
  std::filesystem::path path = "/proj/mod.py";
  std::filesystem::path project_root = "/proj";
  environment::ReexportInfo reexports = environment::ReexportInfo();
  model::HookMap hook_map = {};
  settings::FieldBaseClasses field_base_classes{{"pydantic.BaseModel"}, {"BaseModel"}};
};

inline FileCheckResult check(std::string_view text, const CheckOptions& options = {}) {
  return check_file(options.path, text, options.enforcement, options.project_root, options.reexports,
                    options.field_base_classes, options.hook_map, options.fixing);
}

// "line:column CODE message", plus " [fix]" when the diagnostic carries one.
inline std::vector<std::string> shown(const FileCheckResult& result) {
  std::vector<std::string> out;
  for (const report::Diagnostic& d : result.diagnostics) {
    out.push_back(fmt::format("{}:{} {} {}{}", d.line, d.column, d.code, d.message, d.fix ? " [fix]" : ""));
  }
  return out;
}

// The text with one diagnostic's fix range deleted, but for the spans it keeps.
inline std::string apply_fix(std::string_view text, const report::Diagnostic& d) {
  std::string out(text);
  if (!d.fix) return out;
  uint32_t end = d.fix->end;
  for (auto k = d.fix_kept.rbegin(); k != d.fix_kept.rend(); ++k) {
    out.erase(k->end, end - k->end);
    end = k->start;
  }
  out.erase(d.fix->start, end - d.fix->start);
  return out;
}

}  // namespace brevant::detect::testing
