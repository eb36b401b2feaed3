#pragma once
// Memory for large pixel buffers: pictures and drawing surfaces. A block of
// kLargeBlockBytes or more is aligned to 2 MiB and advised to the kernel for
// transparent huge pages: a page drawn at print resolution is tens of MiB,
// and faulting it in 4 KiB at a time costs more than drawing it. Smaller
// blocks come from operator new.

#include <cstddef>
#include <utility>

namespace km {

inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// `bytes` bytes, not initialised; throws std::bad_alloc.
void* AllocateLargeBlock(std::size_t bytes);
// Frees a block of AllocateLargeBlock, given the same size.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

// The allocator of containers of pixels.
template <class T>
struct TLargeBlockAllocator {
  using value_type = T;
  TLargeBlockAllocator() = default;
  template <class U>
  TLargeBlockAllocator(const TLargeBlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(AllocateLargeBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { FreeLargeBlock(p, n * sizeof(T)); }
  template <class U>
  friend bool operator==(const TLargeBlockAllocator&, const TLargeBlockAllocator<U>&) noexcept {
    return true;
  }
};

// One block of AllocateLargeBlock, freed with its owner.
class TLargeBlock {
 public:
  TLargeBlock() = default;
  explicit TLargeBlock(std::size_t bytes) : data_(AllocateLargeBlock(bytes)), size_(bytes) {}
  TLargeBlock(TLargeBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  TLargeBlock& operator=(TLargeBlock&& other) noexcept {
    if (this != &other) {
      FreeLargeBlock(data_, size_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  TLargeBlock(const TLargeBlock&) = delete;
  TLargeBlock& operator=(const TLargeBlock&) = delete;
  ~TLargeBlock() { FreeLargeBlock(data_, size_); }

  unsigned char* Data() const { return static_cast<unsigned char*>(data_); }
  std::size_t Size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace km
