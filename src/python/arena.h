// Bump allocator that owns the nodes, lists and decoded texts of one parsed file.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brevant::python {

// Everything allocated here is trivially destructible, so the arena frees
// memory in bulk and never runs destructors. Blocks never move, so pointers
// into the arena survive moving the arena itself.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(size_t size, size_t align) {
    size_t offset = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || offset + size > capacity_) {
      size_t want = std::max(size + align, next_block_);
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(want));
      capacity_ = want;
      used_ = 0;
      offset = (reinterpret_cast<uintptr_t>(blocks_.back().get()) % align) == 0
                   ? 0
                   : align - reinterpret_cast<uintptr_t>(blocks_.back().get()) % align;
      next_block_ = std::min<size_t>(next_block_ * 2, size_t{1} << 22);
    }
    used_ = offset + size;
    bytes_ += size;
    return blocks_.back().get() + offset;
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  template <class T>
  std::span<T> copy_span(std::span<const T> items) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    T* out = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
    std::memcpy(static_cast<void*>(out), items.data(), sizeof(T) * items.size());
    return {out, items.size()};
  }

  std::string_view copy_text(std::string_view text) {
    if (text.empty()) return {};
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  size_t bytes_allocated() const { return bytes_; }

 private:
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  size_t next_block_ = 16 * 1024;
  size_t bytes_ = 0;
};

}  // namespace brevant::python
