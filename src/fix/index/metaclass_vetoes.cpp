// The metaclasses are gathered from the index alone, with no module read
// again: the `metaclass=` keywords it resolved, the bases from outside the
// checked files by the name they are written with, then the checked
// subclasses of both.
#include "fix/index/metaclass_vetoes.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "fix/index/dataclass_vetoes.h"

namespace brevant::fix {
namespace {

constexpr std::string_view kCalledByTheClassStatement[] = {"__init__", "mro"};

// `type`, `builtins.type`, `abc.ABCMeta`, `enum.EnumMeta` and the like, by the
// last component of the name the base is written with.
bool names_library_metaclass(std::string_view dotted) {
  static constexpr std::string_view kMetaclasses[] = {"type", "ABCMeta", "EnumMeta", "EnumType"};
  const size_t dot = dotted.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
  return std::ranges::find(kMetaclasses, last) != std::end(kMetaclasses);
}

}  // namespace

void keep_metaclass_defaults(const model::DefinitionIndex& index, std::set<model::DefaultKey>& vetoed) {
  if (std::ranges::none_of(kCalledByTheClassStatement,
                           [&](std::string_view name) { return index.fixed_names.contains(name); }))
    return;
  std::vector<model::DefinitionRef> pending;
  for (const auto& [cls, metaclasses] : index.metaclasses)
    pending.insert(pending.end(), metaclasses.begin(), metaclasses.end());
  for (const auto& [cls, bases] : index.outside_bases) {
    if (std::ranges::any_of(bases, [](const model::OutsideBase& base) { return names_library_metaclass(base.dotted); }))
      pending.push_back(cls);
  }
  if (pending.empty()) return;
  const DirectSubclasses subclasses = direct_subclasses(index);
  std::set<model::DefinitionRef> seen;
  while (!pending.empty()) {
    model::DefinitionRef cls = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(cls).second) continue;
    if (auto found = subclasses.find(cls); found != subclasses.end())
      pending.insert(pending.end(), found->second.begin(), found->second.end());
    const model::MemberSlots* members = model::class_member_slots(index, cls);
    if (members == nullptr) continue;
    for (std::string_view name : kCalledByTheClassStatement) {
      auto slot = members->find(name);
      if (slot == members->end() || !slot->second) continue;
      for (const model::RemovedDefault& removed : slot->second->removed_defaults)
        vetoed.insert(model::DefaultKey{slot->second->file, removed.range.start, removed.range.end});
    }
  }
}

}  // namespace brevant::fix
