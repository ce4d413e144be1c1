/*
 * Sweeps the rules until a whole pass inserts no new key, since a key added late can trigger an
 * earlier rule.
 */
#include "fix/apply/veto_closure.h"

#include <algorithm>

namespace brevant::fix {

void close_vetoes(const std::vector<VetoRule>& rules, std::set<model::DefaultKey>& vetoed) {
  std::vector<bool> fired(rules.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < rules.size(); ++i) {
      // The set only grows, so a fired rule has nothing left to add.
      if (fired[i]) continue;
      const VetoRule& rule = rules[i];
      if (std::ranges::none_of(rule.triggers, [&](const model::DefaultKey& k) { return vetoed.contains(k); })) continue;
      fired[i] = true;
      for (const model::DefaultKey& key : rule.implied) changed |= vetoed.insert(key).second;
    }
  }
}

}  // namespace brevant::fix
