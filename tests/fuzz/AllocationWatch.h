#pragma once
// The largest single allocation made through operator new while a watch is
// active, so that a test can show that a reader given a tiny input claiming
// gigabytes never asks for them. Requests above the watch's limit fail with
// std::bad_alloc (as an exhausted machine would answer) instead of taking
// the memory; they are still recorded.

#include <cstddef>

namespace km::test {

class AllocationWatch {
 public:
  explicit AllocationWatch(std::size_t limit);
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The largest request since the watch began, in bytes.
  std::size_t Largest() const;
};

}  // namespace km::test
