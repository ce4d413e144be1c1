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
  if (const std::string* visible = scope.visibility.visible(name)) return DefinitionRef{scope.module_path, *visible};
  if (site != nullptr) return DefinitionRef{scope.module_path, site->target};
  return std::nullopt;
}

// `dotted` bound to a whole module: the module's top-level `attribute`.
std::optional<DefinitionRef> module_member(std::optional<std::string_view> dotted, std::string_view attribute,
                                           const ResolutionScope& scope) {
  if (!dotted) return std::nullopt;
  auto bound = scope.bindings.find(*dotted);
  if (bound == scope.bindings.end()) return std::nullopt;
  const Binding::Module* module = bound->second.as_module();
  if (module == nullptr) return std::nullopt;
  return DefinitionRef{module->path, std::string(attribute)};
}

// An attribute chain `a.b[0].c`, resolved from its root up: each access
// resolves its object (subscripts stripped) on the way, and reads the dotted
// texts of the object's prefixes, so those are worked out once for the whole
// chain. Only the accesses above a plain name and no subscript have texts:
// that of the object of access k is text[0, ends[k]), and that of the access
// itself text[0, ends[k + 1]).
class AttributeChain {
 public:
  AttributeChain(const Attribute& top, const ResolutionScope& scope, uint32_t offset) : scope_(scope), offset_(offset) {
    const Expr* current = &top;
    while (const auto* attribute = dyn_cast<Attribute>(current)) {
      accesses_.push_back(attribute);
      current = &strip_subscripts(*attribute->value);
    }
    std::reverse(accesses_.begin(), accesses_.end());
    root_ = current;
    const auto* name = dyn_cast<Name>(accesses_.front()->value);
    if (name == nullptr) return;
    text_ = name->id;
    ends_.push_back(text_.size());
    for (size_t k = 0; k < accesses_.size(); ++k) {
      if (k > 0 && accesses_[k]->value != accesses_[k - 1]) break;
      text_ += '.';
      text_ += accesses_[k]->attr.text;
      ends_.push_back(text_.size());
    }
    // local_[k]: some prefix of the object of access k (the object itself
    // included) is an alias or a class of this body, so its text names no module.
    bool local = false;
    for (size_t k = 0; k + 1 < ends_.size(); ++k) {
      std::string_view prefix = object_text(k).value();
      local = local || scope.local_aliases.contains(prefix) || is_valid_site(scope.class_sites, prefix, offset);
      local_.push_back(local);
    }
  }

  std::optional<DefinitionRef> resolve() const {
    std::optional<DefinitionRef> resolved;
    if (const auto* name = dyn_cast<Name>(root_)) resolved = resolve_name(name->id, scope_, offset_);
    for (size_t k = 0; k < accesses_.size(); ++k) resolved = access(k, std::move(resolved));
    return resolved;
  }

 private:
  std::optional<std::string_view> object_text(size_t k) const {
    if (k + 1 >= ends_.size()) return std::nullopt;
    return std::string_view(text_).substr(0, ends_[k]);
  }

  // Access k, given what its object resolves to.
  std::optional<DefinitionRef> access(size_t k, std::optional<DefinitionRef> outer) const {
    std::string_view attribute = accesses_[k]->attr.text;
    const std::optional<std::string_view> object = object_text(k);
    if (!object || !local_[k]) {
      if (auto member = module_member(object, attribute, scope_)) return member;
    }
    if (outer) {
      DefinitionRef nested{std::move(outer->path), fmt::format("{}.{}", outer->qualname, attribute)};
      if (scope_.known_classes.contains(nested)) return nested;
    }
    if (object) {
      const std::string_view whole = std::string_view(text_).substr(0, ends_[k + 1]);
      const ClassSite* site = find_site(scope_.class_sites, whole);
      if (site != nullptr && site->valid_at(offset_)) {
        DefinitionRef ref{scope_.module_path, site->target};
        if (scope_.known_classes.contains(ref)) return ref;
      }
    }
    return module_member(object, attribute, scope_);
  }

  const ResolutionScope& scope_;
  const uint32_t offset_;
  std::vector<const Attribute*> accesses_;  // root first
  const Expr* root_ = nullptr;              // below the first access, subscripts stripped
  std::string text_;
  std::vector<size_t> ends_;
  std::vector<bool> local_;
};

}  // namespace

size_t EarlierClasses::Hash::operator()(const KeyView& k) const {
  size_t h = std::hash<const void*>{}(k.path) * 0x9e3779b97f4a7c15ULL;
  return h ^ (std::hash<std::string_view>{}(k.qualname) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

void EarlierClasses::add(size_t position, const std::filesystem::path& module_path,
                         std::span<const std::string> qualnames) {
  const support::StoredPath* path = &support::component_stored_path(support::intern_path(module_path));
  // A class already there was added at an earlier place or this one.
  for (const std::string& qualname : qualnames) first_position_.emplace(Key{path, qualname}, position);
}

bool EarlierClasses::known_before(size_t position, const DefinitionRef& ref) const {
  if (first_position_.empty()) return false;
  auto found = first_position_.find(KeyView{&support::component_stored_path(ref.path.stored()), ref.qualname});
  return found != first_position_.end() && found->second < position;
}

bool KnownClasses::contains(const DefinitionRef& ref) const {
  return members.contains(ref) || (earlier != nullptr && earlier->known_before(position, ref));
}

const std::string* ClassVisibility::visible(std::string_view name) const {
  for (const ClassVisibility* layer = this; layer != nullptr; layer = layer->outer_) {
    if (layer->sites_ == nullptr) {
      auto found = layer->visible_->find(name);
      return found == layer->visible_->end() ? nullptr : &found->second;
    }
    if (auto site = layer->sites_->find(name); site != layer->sites_->end()) {
      return site->second.valid_at(layer->offset_) ? &site->second.target : nullptr;
    }
  }
  return nullptr;
}

bool ClassVisibility::hidden(std::string_view name) const {
  for (const ClassVisibility* layer = this; layer != nullptr; layer = layer->outer_) {
    if (layer->sites_ == nullptr) return layer->hidden_->contains(name);
    if (auto site = layer->sites_->find(name); site != layer->sites_->end()) {
      return !site->second.valid_at(layer->offset_);
    }
  }
  return false;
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
  if (const auto* attribute = dyn_cast<Attribute>(&stripped))
    return AttributeChain(*attribute, scope, offset).resolve();
  return std::nullopt;
}

std::optional<DefinitionRef> resolve_base(const Expr& base, const ClassDef& statement, const ResolutionScope& scope,
                                          bool& hidden) {
  std::optional<DefinitionRef> resolved = resolve_symbol(base, scope, statement.range.start);
  if (!resolved) {
    std::optional<std::string_view> root = root_name(base);
    if (root && scope.visibility.hidden(*root)) hidden = true;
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
