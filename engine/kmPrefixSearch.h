#pragma once
// The search that layout uses for "the longest prefix that still fits".
// Measuring a prefix costs its length, so probing every length one by one
// would be quadratic in the length of a line; this search probes about
// 2 * log2(n) lengths.

#include <algorithm>
#include <cstddef>

namespace km {

// The largest n in [lo, hi] for which Holds(n) is true, given that Holds(lo)
// is true and that Holds, once false, stays false for every larger n (widths
// of growing prefixes never shrink). The step from lo doubles until a probe
// fails, then the interval between the last success and that failure is
// halved; short answers are found in few probes.
template <typename Pred>
std::size_t LastHolding(std::size_t lo, std::size_t hi, const Pred& Holds) {
  std::size_t good = lo, step = 1;
  std::size_t bad = hi + 1;  // first n known not to hold (hi + 1: none known)
  while (good < hi) {
    const std::size_t probe = good + std::min(step, hi - good);
    if (!Holds(probe)) {
      bad = probe;
      break;
    }
    good = probe;
    step *= 2;
  }
  while (bad - good > 1) {
    const std::size_t mid = good + (bad - good) / 2;
    if (Holds(mid)) {
      good = mid;
    } else {
      bad = mid;
    }
  }
  return good;
}

}  // namespace km
