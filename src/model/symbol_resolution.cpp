// Resolving a class reference at an offset. The order of the lookups decides
// which of several meanings of a name wins: an alias assigned earlier in the
// body, then a class of the body defined before the offset, then an import,
// then a class of an enclosing body, and last a class of this body defined
// later (or excluded here), unless a later import has ended its definition.
#include "model/symbol_resolution.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/path_order.h"

namespace brevant::model {

using namespace brevant::python;

namespace {

const Expr& strip_subscripts(const Expr& expr) {
  const Expr* current = &expr;
  while (const auto* subscript = dyn_cast<Subscript>(current)) current = subscript->value;
  return *current;
}

const ClassSite* find_site(const ClassSites& sites, std::string_view key) {
  auto found = sites.find(key);
  return found == sites.end() ? nullptr : &found->second;
}

bool is_valid_site(const ClassSites& sites, std::string_view key, uint32_t offset) {
  const ClassSite* site = find_site(sites, key);
  return site != nullptr && site->valid_at(offset);
}

std::optional<DefinitionRef> resolve_name(std::string_view name, const ResolutionScope& scope, uint32_t offset) {
  if (auto alias = scope.local_aliases.find(name); alias != scope.local_aliases.end()) return alias->second;
  const ClassSite* site = find_site(scope.class_sites, name);
  if (site != nullptr && site->valid_at(offset)) return DefinitionRef{scope.module_path, site->target};
  if (auto bound = scope.bindings.find(name); bound != scope.bindings.end()) {
    if (bound->second.is_local()) return std::nullopt;
    if (const Binding::Member* member = bound->second.as_member()) return DefinitionRef{member->path, member->name};
  }
  if (site != nullptr && site->end && *site->end < offset) return std::nullopt;
  if (auto visible = scope.visible_classes.find(name); visible != scope.visible_classes.end()) {
    return DefinitionRef{scope.module_path, visible->second};
  }
  if (site != nullptr) return DefinitionRef{scope.module_path, site->target};
  return std::nullopt;
}

// `dotted` bound to a whole module: the module's top-level `attribute`.
std::optional<DefinitionRef> module_member(const std::optional<std::string>& dotted, std::string_view attribute,
                                           const ResolutionScope& scope) {
  if (!dotted) return std::nullopt;
  auto bound = scope.bindings.find(*dotted);
  if (bound == scope.bindings.end()) return std::nullopt;
  const Binding::Module* module = bound->second.as_module();
  if (module == nullptr) return std::nullopt;
  return DefinitionRef{module->path, std::string(attribute)};
}

// Some prefix of the object chain (the object itself first) is an alias or a
// class of this body, so the dotted text does not name a module.
bool has_local_prefix(const Expr& object, const ResolutionScope& scope, uint32_t offset) {
  const Expr* prefix = &object;
  while (true) {
    if (std::optional<std::string> dotted = dotted_name(*prefix)) {
      if (scope.local_aliases.contains(*dotted) || is_valid_site(scope.class_sites, *dotted, offset)) return true;
    }
    const auto* attribute = dyn_cast<Attribute>(prefix);
    if (attribute == nullptr) return false;
    prefix = attribute->value;
  }
}

std::optional<DefinitionRef> resolve_attribute(const Attribute& access, const ResolutionScope& scope, uint32_t offset) {
  const Expr& object = *access.value;
  std::string_view attribute = access.attr.text;
  std::optional<std::string> object_text = dotted_name(object);
  if (!has_local_prefix(object, scope, offset)) {
    if (auto member = module_member(object_text, attribute, scope)) return member;
  }
  if (std::optional<DefinitionRef> outer = resolve_symbol(object, scope, offset)) {
    DefinitionRef nested{std::move(outer->path), fmt::format("{}.{}", outer->qualname, attribute)};
    if (scope.known_classes.contains(nested)) return nested;
  }
  if (std::optional<std::string> whole = dotted_name(access)) {
    const ClassSite* site = find_site(scope.class_sites, *whole);
    if (site != nullptr && site->valid_at(offset)) {
      DefinitionRef ref{scope.module_path, site->target};
      if (scope.known_classes.contains(ref)) return ref;
    }
  }
  return module_member(object_text, attribute, scope);
}

}  // namespace

size_t EarlierClasses::Hash::operator()(const KeyView& k) const {
  size_t h = std::hash<std::string_view>{}(k.path);
  return h ^ (std::hash<std::string_view>{}(k.qualname) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

void EarlierClasses::add(size_t position, const std::filesystem::path& module_path,
                         std::span<const std::string> qualnames) {
  std::string path = support::component_spelling(module_path.native());
  // A class already there was added at an earlier place or this one.
  for (const std::string& qualname : qualnames) first_position_.emplace(Key{path, qualname}, position);
}

bool EarlierClasses::known_before(size_t position, const DefinitionRef& ref) const {
  if (first_position_.empty()) return false;
  std::string spelled;
  auto found =
      first_position_.find(KeyView{support::component_spelling_view(ref.path.native(), spelled), ref.qualname});
  return found != first_position_.end() && found->second < position;
}

bool KnownClasses::contains(const DefinitionRef& ref) const {
  return members.contains(ref) || (earlier != nullptr && earlier->known_before(position, ref));
}

bool ClassSite::valid_at(uint32_t offset) const {
  if (!(start < offset)) return false;
  if (end && offset > *end) return false;
  for (const TextRange& range : exclusion_ranges) {
    if (range.start <= offset && offset < range.end) return false;
  }
  return true;
}

std::optional<std::string_view> root_name(const Expr& expr) {
  const Expr* current = &expr;
  if (const auto* subscript = dyn_cast<Subscript>(current)) current = subscript->value;
  while (const auto* attribute = dyn_cast<Attribute>(current)) current = attribute->value;
  if (const auto* name = dyn_cast<Name>(current)) return name->id;
  return std::nullopt;
}

std::optional<DefinitionRef> resolve_symbol(const Expr& expr, const ResolutionScope& scope, uint32_t offset) {
  const Expr& stripped = strip_subscripts(expr);
  if (const auto* name = dyn_cast<Name>(&stripped)) return resolve_name(name->id, scope, offset);
  if (const auto* attribute = dyn_cast<Attribute>(&stripped)) return resolve_attribute(*attribute, scope, offset);
  return std::nullopt;
}

std::optional<DefinitionRef> resolve_base(const Expr& base, const ClassDef& statement, const ResolutionScope& scope,
                                          bool& hidden) {
  std::optional<DefinitionRef> resolved = resolve_symbol(base, scope, statement.range.start);
  if (!resolved) {
    std::optional<std::string_view> root = root_name(base);
    if (root && scope.hidden_classes.contains(*root)) hidden = true;
  }
  return resolved;
}

std::vector<DefinitionRef> resolve_class_bases(const ClassDef& statement, const ResolutionScope& scope, bool& hidden) {
  std::vector<DefinitionRef> bases;
  for (const Expr* base : statement.bases) {
    if (std::optional<DefinitionRef> resolved = resolve_base(*base, statement, scope, hidden)) {
      bases.push_back(std::move(*resolved));
    }
  }
  return bases;
}

}  // namespace brevant::model
