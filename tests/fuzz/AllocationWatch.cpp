/*
 * Replaces every global operator new and delete in the test binary so that, while an
 * AllocationWatch exists, each request size is recorded and requests above its limit fail. The
 * constructor stores the limit, clears the record and turns watching on. The destructor turns it
 * off, and Largest reads the record. Every allocation, watched or not, goes through Allocate,
 * which asks Note first and then takes memory from malloc or posix_memalign; every delete passes
 * the pointer to free.
 */
#include "AllocationWatch.h"

#include <cstdlib>
#include <new>

namespace km::test {

namespace {

// One watch at a time, on the thread of the test; plain globals are enough.
bool g_watching = false;
// The current watch's limit; a request of exactly this many bytes still succeeds.
std::size_t g_limit = 0;
// Updated even for refused requests, so a request that failed can still be the largest.
std::size_t g_largest = 0;

// Records a request; false when it is over the watch's limit.
bool Note(std::size_t size) {
  // Outside a watch nothing is recorded and no size is refused.
  if (!g_watching) return true;
  if (size > g_largest) g_largest = size;
  return size <= g_limit;
}

// Serves every form of operator new. Alignment 0 stands for the plain forms, and nothrow makes
// both a refused size and a failed allocation return null instead of throwing.
void* Allocate(std::size_t size, std::size_t alignment, bool nothrow) {
  if (!Note(size)) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // A zero-byte new must still return a distinct pointer, and malloc(0) may return null; Note has
  // already recorded the size as zero.
  if (size == 0) size = 1;
  void* p = nullptr;
  // Alignments up to max_align_t, including the 0 of the plain forms, are met by malloc; larger
  // ones go to posix_memalign, whose blocks free also releases.
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (::posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

}  // namespace

// Watching is turned on only after the limit and the record are set, so no request is judged
// against the previous watch's limit.
AllocationWatch::AllocationWatch(std::size_t limit) {
  g_limit = limit;
  g_largest = 0;
  g_watching = true;
}

AllocationWatch::~AllocationWatch() { g_watching = false; }

// Reads the shared record, so it reports the current watch's largest request, including any
// refused ones.
std::size_t AllocationWatch::Largest() const { return g_largest; }

}  // namespace km::test

// The replaceable allocation functions of the whole test binary; every one
// of them goes through malloc and free, so the sanitizers still see each block.
void* operator new(std::size_t n) { return km::test::Allocate(n, 0, false); }
void* operator new[](std::size_t n) { return km::test::Allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return km::test::Allocate(n, 0, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return km::test::Allocate(n, 0, true); }
void* operator new(std::size_t n, std::align_val_t a) { return km::test::Allocate(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) {
  return km::test::Allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return km::test::Allocate(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return km::test::Allocate(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
