#pragma once
// The entry of every libFuzzer target under its own name (built from the
// target's source in both trees), so that tests can replay kept inputs.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace km::test {

struct ReplayTarget {
  const char* name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

const std::vector<ReplayTarget>& ReplayTargets();

}  // namespace km::test
