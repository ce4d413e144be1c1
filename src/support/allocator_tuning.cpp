#include "support/allocator_tuning.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ on glibc
#include <algorithm>
#include <mutex>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace brevant::support {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Tree blocks are powers of two from the smallest block an arena takes to the
// largest it grows to; a larger one is mapped by itself.
constexpr size_t kSmallestBlock = size_t{16} << 10;
constexpr size_t kLargestBlock = size_t{4} << 20;
constexpr int kSizeClasses = std::countr_zero(kLargestBlock) - std::countr_zero(kSmallestBlock) + 1;
// Blocks are cut from regions this large, so that whole huge pages fit.
constexpr size_t kRegion = size_t{32} << 20;

std::atomic<bool> huge_pages{false};

// A mapping of `size` bytes (a multiple of kHugePage) starting on a huge-page
// boundary, marked for huge pages; nullptr when the kernel refuses.
std::byte* map_huge(size_t size) {
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (const uintptr_t tail = start + size + kHugePage - (aligned + size); tail > 0)
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Without transparent huge pages the mapping still serves, page by page.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<std::byte*>(aligned);
}

// Blocks given back are kept for the next block of their size: a fix run
// parses the same files again and again, so the pages stay faulted in.
class HugeBlocks {
 public:
  std::byte* take(int size_class) {
    const size_t size = kSmallestBlock << size_class;
    std::lock_guard lock(mutex_);
    if (FreeBlock* block = free_[size_class]) {
      free_[size_class] = block->next;
      return reinterpret_cast<std::byte*>(block);
    }
    if (static_cast<size_t>(region_end_ - region_next_) < size) {
      // The rest of the old region is split into smaller free blocks; the
      // region size and the block sizes are powers of two, so nothing is lost.
      for (int smaller = size_class - 1; smaller >= 0 && region_next_ < region_end_; --smaller)
        while (static_cast<size_t>(region_end_ - region_next_) >= (kSmallestBlock << smaller)) {
          push(smaller, region_next_);
          region_next_ += kSmallestBlock << smaller;
        }
      std::byte* region = map_huge(kRegion);
      if (region == nullptr) return nullptr;
      region_next_ = region;
      region_end_ = region + kRegion;
    }
    std::byte* block = region_next_;
    region_next_ += size;
    return block;
  }

  void give_back(int size_class, std::byte* data) {
    std::lock_guard lock(mutex_);
    push(size_class, data);
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  void push(int size_class, std::byte* data) {
    auto* block = new (data) FreeBlock{free_[size_class]};
    free_[size_class] = block;
  }

  std::mutex mutex_;
  std::array<FreeBlock*, kSizeClasses> free_{};
  std::byte* region_next_ = nullptr;
  std::byte* region_end_ = nullptr;
};

HugeBlocks& huge_blocks() {
  // Never destroyed: trees kept until exit still point into its regions.
  static auto* blocks = new HugeBlocks;
  return *blocks;
}

int size_class_of(size_t size) { return std::countr_zero(size) - std::countr_zero(kSmallestBlock); }

TreeBlock take_from_heap(size_t size) {
  return {static_cast<std::byte*>(::operator new(size)), size, true};
}

}  // namespace

void tune_allocator_for_workers() {
#if defined(__GLIBC__)
  // Buffers up to 4 MiB come from the arenas; an arena keeps up to 8 MiB of
  // free space at its top before trimming it.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

void tune_allocator_for_fix_run() {
#if defined(__GLIBC__)
  mallopt(M_TOP_PAD, 32 << 20);
#endif
  huge_pages.store(true, std::memory_order_relaxed);
}

TreeBlock take_tree_block(size_t at_least) {
  if (!huge_pages.load(std::memory_order_relaxed)) return take_from_heap(at_least);
  if (at_least > kLargestBlock) {
    const size_t size = (at_least + kHugePage - 1) & ~(kHugePage - 1);
    if (std::byte* data = map_huge(size)) return {data, size, false};
    return take_from_heap(at_least);
  }
  const size_t size = std::bit_ceil(std::max(at_least, kSmallestBlock));
  if (std::byte* data = huge_blocks().take(size_class_of(size))) return {data, size, false};
  return take_from_heap(at_least);
}

void give_back_tree_block(TreeBlock block) {
  if (block.data == nullptr) return;
  if (block.from_heap) {
    ::operator delete(block.data);
  } else if (block.size > kLargestBlock) {
    ::munmap(block.data, block.size);
  } else {
    huge_blocks().give_back(size_class_of(block.size), block.data);
  }
}

}  // namespace brevant::support
