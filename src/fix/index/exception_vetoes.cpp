// Only classes with a fixed `__init__` and checked bases are looked at, and
// only the modules of their orders are parsed, each once.
#include "fix/index/exception_vetoes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fix/index/class_order.h"
#include "model/exception_classes.h"
#include "model/known_symbols.h"
#include "python/parser.h"
#include "support/path_order.h"
#include "support/source_text.h"

namespace brevant::fix {
namespace {

// A module parsed again, with its classes by qualified name.
struct ParsedClasses {
  std::string text;
  std::optional<python::ParsedModule> module;
  std::map<std::string, const python::ClassDef*, std::less<>> classes;
};

class ModuleClasses {
 public:
  // Null when the module cannot be read or parsed, or does not hold the class.
  const python::ClassDef* find(const ClassKey& key) {
    auto [at, inserted] = modules_.try_emplace(key.path);
    if (inserted) at->second = load(key.path);
    const std::map<std::string, const python::ClassDef*, std::less<>>& classes = at->second->classes;
    auto found = classes.find(key.qualname);
    return found == classes.end() ? nullptr : found->second;
  }

 private:
  static std::unique_ptr<ParsedClasses> load(const std::filesystem::path& path) {
    auto out = std::make_unique<ParsedClasses>();
    Result<std::string> text = support::read_source(path);
    if (!text) return out;
    out->text = std::move(*text);
    auto parsed = python::parse_module_tree(out->text);
    if (!parsed) return out;
    out->module.emplace(std::move(*parsed));
    model::for_each_analysed_class(out->module->body, [&](const python::ClassDef& class_def, const std::string& name) {
      out->classes.try_emplace(name, &class_def);
    });
    return out;
  }

  support::PathMap<std::unique_ptr<ParsedClasses>> modules_;
};

bool init_carries_parameters(const python::ClassDef& class_def) {
  static const model::KnownSymbols kNoSymbols;  // only the plain name `super`
  for (const python::Stmt* stmt : class_def.body) {
    const auto* def = python::dyn_cast<python::FunctionDef>(stmt);
    if (def != nullptr && def->name.text == "__init__" &&
        !model::init_args_carry_parameters(class_def, *def, kNoSymbols))
      return false;
  }
  return true;
}

}  // namespace

void keep_rebuilt_exception_defaults(const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed) {
  if (!index.fixed_names.contains("__init__")) return;
  ModuleClasses modules;
  const model::NameSet no_classes;
  for (const auto& [key, members] : index.class_members) {
    auto init = members.find("__init__");
    if (init == members.end() || !init->second || init->second->removed_defaults.empty()) continue;
    if (model::class_bases_of(index, key) == nullptr) continue;
    std::optional<std::vector<ClassKey>> computed;
    const std::optional<std::vector<ClassKey>>& order = class_mro_ref(index, key, computed);
    const std::vector<ClassKey> classes = order ? *order : checked_ancestors(index, key);
    bool exception = false;
    for (size_t i = 1; i < classes.size() && !exception; ++i) {
      const python::ClassDef* base = modules.find(classes[i]);
      exception = base != nullptr && model::is_exception_class(*base, no_classes);
    }
    if (!exception) continue;
    const python::ClassDef* own = modules.find(key);
    if (own != nullptr && init_carries_parameters(*own)) continue;
    for (const model::RemovedDefault& removed : init->second->removed_defaults)
      vetoed.insert(model::DefaultKey{init->second->file, removed.range.start, removed.range.end});
  }
}

}  // namespace brevant::fix
