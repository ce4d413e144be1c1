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
#include <utility>
#include <vector>

namespace brevant::python {

// Everything allocated here is trivially destructible, so the arena frees
// memory in bulk and never runs destructors. Blocks never move, so pointers
// into the arena survive moving the arena itself.
class Arena {
 public:
  Arena() = default;
  Arena(Arena&& other) noexcept { *this = std::move(other); }
  Arena& operator=(Arena&& other) noexcept {
    // Replacing blocks_ frees whatever this arena held before, so pointers into its old contents
    // die here, while pointers into the other arena's blocks stay valid under the new owner.
    blocks_ = std::move(other.blocks_);
    // The source must lose its free range too: with both pointers null its next non-empty request
    // opens a new block instead of writing into memory it has given away.
    cur_ = std::exchange(other.cur_, nullptr);
    end_ = std::exchange(other.end_, nullptr);
    next_block_ = other.next_block_;
    bytes_ = other.bytes_;
    other.blocks_.clear();
    return *this;
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  [[gnu::always_inline]] void* allocate(size_t size, size_t align) {
    // Rounds up to the next multiple of align, which must be a power of two for the mask to work:
    // address 0x1005 with align 8 gives 0x100c & ~7 = 0x1008.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(align - 1);
    // A new arena has both pointers null, so the first non-empty request also lands here and no
    // block exists until one is needed.
    if (at + size > reinterpret_cast<uintptr_t>(end_)) [[unlikely]]
      return allocate_in_new_block(size, align);
    cur_ = reinterpret_cast<std::byte*>(at + size);
    // Counts requested sizes only, not alignment padding or the unused tails of blocks.
    bytes_ += size;
    return reinterpret_cast<void*>(at);
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    // Brace initialisation lets callers pass just the leading fields of a plain struct; the others
    // take their default member initialisers.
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
    // Text needs no alignment, and no terminating NUL is added, so the result is usable only
    // through its length.
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  size_t bytes_allocated() const { return bytes_; }

 private:
  [[gnu::noinline]] void* allocate_in_new_block(size_t size, size_t align) {
    // The extra align bytes leave room for rounding up the block's start, and a request larger
    // than the planned block gets a block big enough for it. What was left of the previous block
    // is not used again.
    const size_t want = std::max(size + align, next_block_);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(want));
    std::byte* block = blocks_.back().get();
    end_ = block + want;
    // Sizes double from 16 KiB (16, 32, 64 ...) and stop at 4 MiB, which keeps the number of
    // blocks low for large files.
    next_block_ = std::min<size_t>(next_block_ * 2, size_t{1} << 22);
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + align - 1) & ~(align - 1);
    cur_ = reinterpret_cast<std::byte*>(at + size);
    bytes_ += size;
    return reinterpret_cast<void*>(at);
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* cur_ = nullptr;  // free space of the newest block: [cur_, end_)
  std::byte* end_ = nullptr;
  size_t next_block_ = 16 * 1024;
  size_t bytes_ = 0;
};

}  // namespace brevant::python
