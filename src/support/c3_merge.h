// The C3 merge, which linearises a class hierarchy: a class's method resolution
// order is the class followed by the merge of its bases' orders and the list of
// its bases. Shared by every place that orders classes, whatever names them.
#pragma once
#include <cstddef>
#include <map>
#include <vector>

namespace brevant::support {

// Appends the C3 merge of `sequences` to `result`: over and over, the head of
// the first sequence that stands in no sequence's tail, taken off the front of
// every sequence it heads, until all are used up. False when no head qualifies
// (the classes cannot be ordered); what was appended by then stays. Keys are
// compared with `==` and ordered with `<`.
template <typename Key>
bool c3_merge(const std::vector<std::vector<Key>>& sequences, std::vector<Key>& result) {
  // Each sequence is consumed from the front; `heads[i]` is its first live
  // index. `in_tails` counts, per key, the live positions after a head at
  // which it occurs, so a candidate head is tested without scanning.
  std::vector<size_t> heads(sequences.size(), 0);
  std::map<Key, size_t> in_tails;
  for (const auto& seq : sequences)
    for (size_t at = 1; at < seq.size(); ++at) ++in_tails[seq[at]];
  for (;;) {
    const Key* chosen = nullptr;
    bool any_left = false;
    for (size_t i = 0; i < sequences.size() && chosen == nullptr; ++i) {
      if (heads[i] >= sequences[i].size()) continue;
      any_left = true;
      const Key& head = sequences[i][heads[i]];
      auto count = in_tails.find(head);
      if (count == in_tails.end() || count->second == 0) chosen = &head;
    }
    if (!any_left) return true;
    if (chosen == nullptr) return false;
    result.push_back(*chosen);
    const Key& next = result.back();
    for (size_t i = 0; i < sequences.size(); ++i) {
      const auto& seq = sequences[i];
      if (heads[i] >= seq.size() || !(seq[heads[i]] == next)) continue;
      if (++heads[i] < seq.size()) --in_tails[seq[heads[i]]];  // it moves from the tail to the head
    }
  }
}

}  // namespace brevant::support
