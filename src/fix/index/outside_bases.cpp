// Class orders with the bases from outside the checked files in them.
#include "fix/index/outside_bases.h"

#include <algorithm>

#include <fmt/format.h>

#include "fix/index/class_order.h"

namespace brevant::fix {

using model::DefinitionIndex;
using model::DefinitionRef;

namespace {

using Order = std::optional<std::vector<DefinitionRef>>;

class OutsideOrders {
 public:
  explicit OutsideOrders(const DefinitionIndex& index) : index_(index) {}

  // Whether a base of the class or of any class it derives from is outside.
  bool reaches_outside(const DefinitionRef& key) {
    if (auto done = reaches_.find(key); done != reaches_.end()) return done->second;
    if (!reach_chain_.insert(key).second) return false;  // a cycle: the checked order has none either
    bool found = index_.outside_bases.contains(key);
    if (auto bases = index_.class_bases.find(key); !found && bases != index_.class_bases.end())
      found = std::ranges::any_of(bases->second, [&](const DefinitionRef& base) { return reaches_outside(base); });
    reach_chain_.erase(key);
    reaches_.emplace(key, found);
    return found;
  }

  const Order& order_of(const DefinitionRef& key) {
    static const Order kNone;
    if (auto done = orders_.find(key); done != orders_.end()) return done->second;
    if (!reaches_outside(key)) {
      auto checked = index_.class_orders.find(key);
      return checked == index_.class_orders.end() ? kNone : checked->second;
    }
    if (index_.unreliable_classes.contains(key)) return orders_.emplace(key, std::nullopt).first->second;
    if (!on_chain_.insert(key).second) return kNone;
    static const std::vector<DefinitionRef> kNoBases;
    static const std::vector<model::OutsideBase> kNoOutside;
    auto found_bases = index_.class_bases.find(key);
    const auto& checked = found_bases == index_.class_bases.end() ? kNoBases : found_bases->second;
    auto found_outside = index_.outside_bases.find(key);
    const auto& outside = found_outside == index_.outside_bases.end() ? kNoOutside : found_outside->second;

    std::vector<DefinitionRef> bases;
    size_t next_outside = 0;
    const auto add_outside_up_to = [&](size_t position) {
      for (; next_outside < outside.size() && outside[next_outside].before <= position; ++next_outside) {
        const model::OutsideBase& base = outside[next_outside];
        // A base that names no class stands for a class of its own.
        bases.push_back(DefinitionRef{
            {}, base.opaque ? fmt::format("{}\n{}\n{}", key.path.native(), key.qualname, next_outside) : base.dotted});
      }
    };
    std::vector<std::vector<DefinitionRef>> sequences;
    bool complete = true;
    for (size_t i = 0; i < checked.size() && complete; ++i) {
      add_outside_up_to(i);
      bases.push_back(checked[i]);
      const Order& order = order_of(checked[i]);
      if (order) {
        sequences.push_back(*order);
      } else {
        complete = false;
      }
    }
    add_outside_up_to(checked.size());
    Order result;
    if (complete) {
      for (const DefinitionRef& base : bases)
        if (is_outside_class(base)) sequences.push_back({base});
      sequences.push_back(bases);
      result.emplace(1, key);
      if (!merge_class_sequences(sequences, *result)) result.reset();
    }
    on_chain_.erase(key);
    return orders_.insert_or_assign(key, std::move(result)).first->second;
  }

  std::map<DefinitionRef, Order> take() { return std::move(orders_); }

 private:
  const DefinitionIndex& index_;
  std::map<DefinitionRef, bool> reaches_;
  std::map<DefinitionRef, Order> orders_;
  std::set<DefinitionRef> on_chain_;
  std::set<DefinitionRef> reach_chain_;
};

}  // namespace

std::map<DefinitionRef, Order> compute_outside_orders(const DefinitionIndex& index) {
  if (index.outside_bases.empty()) return {};
  OutsideOrders table(index);
  for (const auto& [key, bases] : index.class_bases) table.order_of(key);
  for (const auto& [key, members] : index.class_members) table.order_of(key);
  return table.take();
}

std::set<DefinitionRef> compute_open_base_family(const DefinitionIndex& index, const DirectSubclasses& subclasses) {
  std::set<DefinitionRef> out;
  std::vector<DefinitionRef> pending;
  for (const auto& [key, bases] : index.outside_bases)
    if (std::ranges::any_of(bases, [](const model::OutsideBase& base) { return base.opaque; })) pending.push_back(key);
  while (!pending.empty()) {
    DefinitionRef key = std::move(pending.back());
    pending.pop_back();
    if (!out.insert(key).second) continue;
    if (auto found = subclasses.find(key); found != subclasses.end())
      pending.insert(pending.end(), found->second.begin(), found->second.end());
  }
  return out;
}

bool outside_base_first(const DefinitionIndex& index, const DefinitionRef& key, const DefinitionRef* after,
                        const std::function<bool(const DefinitionRef&)>& defines) {
  auto found = index.outside_orders.find(key);
  if (found == index.outside_orders.end()) return false;
  if (!found->second) return true;
  const std::vector<DefinitionRef>& order = *found->second;
  auto at = order.begin();
  if (after != nullptr) {
    at = std::find(order.begin(), order.end(), *after);
    if (at == order.end()) return true;
    ++at;
  }
  for (; at != order.end(); ++at) {
    if (is_outside_class(*at)) return true;
    if (defines(*at)) return false;
  }
  return false;
}

}  // namespace brevant::fix
