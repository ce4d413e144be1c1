// Class orders with the bases from outside the checked files in them.
#include "fix/index/outside_bases.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "fix/index/class_order.h"
#include "support/c3_merge.h"

namespace brevant::fix {

using model::DefinitionIndex;
using model::DefinitionRef;

namespace {

using Order = std::optional<std::vector<DefinitionRef>>;
using model::StoredRefKey;
using model::StoredRefKeyHash;

// The hashed key of a ref whose qualified name outlives the table: the refs
// looked up here are keys and bases held by the index.
StoredRefKey key_of(const DefinitionRef& ref) {
  return StoredRefKey{&model::spelling_stored_path(ref.path), ref.qualname};
}

// The walk memoises per class in hashed tables keyed as the index's maps
// match (model::StoredRefKey); the refs they name are the index's own.
class OutsideOrders {
 public:
  // The table stores addresses of the index's own vectors and refs, so the index must outlive it
  // and stay unchanged until `take()` has run.
  explicit OutsideOrders(const DefinitionIndex& index) : index_(index) {
    outside_.reserve(index.outside_bases.size());
    for (const auto& [key, bases] : index.outside_bases) outside_.emplace(key_of(key), &bases);
  }

  // Whether a base of the class or of any class it derives from is outside.
  bool reaches_outside(const DefinitionRef& key) { return reaches_outside(key, key_of(key)); }

  const Order& order_of(const DefinitionRef& key) { return order_of(key, key_of(key)); }

  // Moves the orders out and empties the table, so it comes last. Sorting the hashed entries first
  // lets each one go in at the end of the map without a search.
  std::map<DefinitionRef, Order> take() {
    std::vector<std::pair<const DefinitionRef*, Order*>> entries;
    entries.reserve(orders_.size());
    for (auto& [hashed, entry] : orders_) entries.emplace_back(entry.ref, &entry.order);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::map<DefinitionRef, Order> out;
    for (auto& [ref, order] : entries) out.emplace_hint(out.end(), *ref, std::move(*order));
    orders_.clear();
    return out;
  }

 private:
  struct Entry {
    // Points at the index's copy of the ref, which `take()` later reads as the map key.
    const DefinitionRef* ref;
    Order order;
  };

  bool reaches_outside(const DefinitionRef& key, const StoredRefKey& hashed) {
    if (auto done = reaches_.find(hashed); done != reaches_.end()) return done->second;
    if (!reach_chain_.insert(hashed).second) return false;  // a cycle: the checked order has none either
    // A direct outside base settles the answer without walking the checked bases.
    bool found = outside_.contains(hashed);
    if (const std::vector<DefinitionRef>* bases = model::class_bases_of(index_, key); !found && bases != nullptr)
      found = std::ranges::any_of(*bases, [&](const DefinitionRef& base) { return reaches_outside(base); });
    reach_chain_.erase(hashed);
    reaches_.emplace(hashed, found);
    return found;
  }

  const Order& order_of(const DefinitionRef& key, const StoredRefKey& hashed) {
    static const Order kNone;
    if (auto done = orders_.find(hashed); done != orders_.end()) return done->second.order;
    // A class with no outside ancestry gets its order from the index and no entry in `orders_`,
    // which keeps it out of what `take()` returns.
    if (!reaches_outside(key, hashed)) {
      const Order* checked = recorded_class_mro(index_, key);
      return checked == nullptr ? kNone : *checked;
    }
    // Recorded with an empty order rather than left out: `outside_base_first` answers true for
    // such an entry but false for a missing one.
    if (model::is_unreliable_class(index_, key))
      return orders_.emplace(hashed, Entry{&key, std::nullopt}).first->second.order;
    // Meeting a class still being ordered means its bases form a cycle. The empty order makes the
    // caller incomplete, and so each class back along the chain.
    if (!on_chain_.insert(hashed).second) return kNone;
    static const std::vector<DefinitionRef> kNoBases;
    static const std::vector<model::OutsideBase> kNoOutside;
    const std::vector<DefinitionRef>* found_bases = model::class_bases_of(index_, key);
    const auto& checked = found_bases == nullptr ? kNoBases : *found_bases;
    auto found_outside = outside_.find(hashed);
    const auto& outside = found_outside == outside_.end() ? kNoOutside : *found_outside->second;

    std::vector<DefinitionRef> bases;
    size_t next_outside = 0;
    // Merges outside bases into the checked ones in written order. `before` counts the checked
    // bases ahead of the outside one: for `class C(X, A, Y)` with A checked, X has 0 and Y has 1,
    // so position 0 adds X, then A follows, and the final call with 1 adds Y.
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
    // Adds the outside bases written after the last checked one, or all of them when no base is
    // checked.
    add_outside_up_to(checked.size());
    Order result;
    if (complete) {
      for (const DefinitionRef& base : bases)
        if (is_outside_class(base)) sequences.push_back({base});
      // The base list itself is the last C3 input and holds the bases to their written order. If B
      // derives from outside X, `class C(X, B)` merges [B, X], [X] and [X, B]: each head sits in
      // another's tail, so C gets no order.
      sequences.push_back(bases);
      result.emplace(1, key);
      if (!support::c3_merge(sequences, *result)) result.reset();
    }
    on_chain_.erase(hashed);
    auto [at, inserted] = orders_.try_emplace(hashed, Entry{&key, std::nullopt});
    at->second.order = std::move(result);
    // The reference survives later insertions, since an unordered_map does not move its elements
    // when it rehashes.
    return at->second.order;
  }

  const DefinitionIndex& index_;
  std::unordered_map<StoredRefKey, const std::vector<model::OutsideBase>*, StoredRefKeyHash> outside_;
  std::unordered_map<StoredRefKey, bool, StoredRefKeyHash> reaches_;
  std::unordered_map<StoredRefKey, Entry, StoredRefKeyHash> orders_;
  std::unordered_set<StoredRefKey, StoredRefKeyHash> on_chain_;
  std::unordered_set<StoredRefKey, StoredRefKeyHash> reach_chain_;
};

}  // namespace

std::map<DefinitionRef, Order> compute_outside_orders(const DefinitionIndex& index) {
  if (index.outside_bases.empty()) return {};
  OutsideOrders table(index);
  // Bound by reference because the table keeps the address of each key. The second loop reaches
  // classes without an entry in `class_bases`; one met twice is answered from the memo.
  for (const auto& [key, bases] : index.class_bases) table.order_of(key);
  for (const auto& [key, members] : index.class_members) table.order_of(key);
  return table.take();
}

std::set<DefinitionRef> compute_open_base_family(const DefinitionIndex& index, const DirectSubclasses& subclasses) {
  std::set<DefinitionRef> out;
  std::vector<DefinitionRef> pending;
  for (const auto& [key, bases] : index.outside_bases)
    if (std::ranges::any_of(bases, [](const model::OutsideBase& base) { return base.opaque; })) pending.push_back(key);
  // `out` doubles as the visited set, so a class reached through several bases is expanded once
  // and a cycle ends.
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
  // Reads the stored table, so `index.outside_orders` must be filled before this is asked; a class
  // missing from it counts as having no outside base.
  auto found = index.outside_orders.find(key);
  if (found == index.outside_orders.end()) return false;
  if (!found->second) return true;
  const std::vector<DefinitionRef>& order = *found->second;
  auto at = order.begin();
  if (after != nullptr) {
    at = std::find(order.begin(), order.end(), *after);
    // When `after` is not in this order, the place to start is unknown, so the answer is the
    // cautious one.
    if (at == order.end()) return true;
    ++at;
  }
  // With the order C, X, A, where X is outside and A defines the name, the search from C stops at
  // X and gives true; with `after` set to X it starts at A and gives false.
  for (; at != order.end(); ++at) {
    if (is_outside_class(*at)) return true;
    if (defines(*at)) return false;
  }
  return false;
}

}  // namespace brevant::fix
