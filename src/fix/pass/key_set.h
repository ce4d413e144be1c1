// A set of 64-bit keys that the call-site walk fills node by node and asks
// about (node addresses, packed ranges): open addressing in one array, so
// that an insert allocates only when the table grows, where a node-based set
// allocates for every key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevant::fix {

class KeySet {
 public:
  bool empty() const { return size_ == 0 && !has_zero_; }
  void insert(uint64_t key) {
    if (key == 0) {
      has_zero_ = true;
      return;
    }
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    if (place(slots_, key)) ++size_;
  }
  bool contains(uint64_t key) const {
    if (key == 0) return has_zero_;
    if (slots_.empty()) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == key) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  static size_t mix(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<size_t>(key);
  }
  // Whether the key was new.
  static bool place(std::vector<uint64_t>& slots, uint64_t key) {
    const size_t mask = slots.size() - 1;
    for (size_t i = mix(key) & mask;; i = (i + 1) & mask) {
      if (slots[i] == key) return false;
      if (slots[i] == 0) {
        slots[i] = key;
        return true;
      }
    }
  }
  void grow() {
    std::vector<uint64_t> bigger(slots_.empty() ? 64 : slots_.size() * 2, 0);
    for (uint64_t key : slots_)
      if (key != 0) place(bigger, key);
    slots_.swap(bigger);
  }

  std::vector<uint64_t> slots_;  // 0 marks a free slot; a power of two in size
  size_t size_ = 0;
  bool has_zero_ = false;
};

// The same for addresses.
template <class T>
class AddressSet {
 public:
  bool empty() const { return keys_.empty(); }
  void insert(const T* address) { keys_.insert(reinterpret_cast<uintptr_t>(address)); }
  bool contains(const T* address) const { return keys_.contains(reinterpret_cast<uintptr_t>(address)); }

 private:
  KeySet keys_;
};

}  // namespace brevant::fix
