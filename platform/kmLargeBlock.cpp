/*
 * Gives large pixel blocks 2 MiB-aligned memory advised for huge pages, and smaller blocks plain
 * operator new.
 */
#include "kmLargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace km {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  if (bytes < kLargeBlockBytes) return ::operator new(bytes);
  if (bytes > std::numeric_limits<std::size_t>::max() - kHugePage) throw std::bad_alloc();
  // aligned_alloc needs a size that is a multiple of the alignment, so 5 MiB is rounded up to 6
  // MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block == nullptr) throw std::bad_alloc();
  // Advice only: where huge pages are off, the kernel ignores it.
  ::madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  // The size alone picks the deallocator, so it must match the allocation.
  if (bytes < kLargeBlockBytes)
    ::operator delete(block);
  else
    std::free(block);
}

}  // namespace km
