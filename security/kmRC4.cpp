/*
 * Implements the RC4 stream cipher. RC4Init builds the 256-byte permutation from the key and
 * resets both indices; each RC4Crypt call continues the key stream where the last one stopped, so
 * RC4Init must come first.
 */
#include "kmRC4.h"

#include <utility>

#include "kmException.h"

namespace km {

void TkmRC4::RC4Init(std::span<const std::uint8_t> key) {
  if (key.empty() || key.size() > 256) throw EkmError("RC4: Invalid key length");
  for (int k = 0; k < 256; ++k) s_[k] = static_cast<std::uint8_t>(k);
  std::uint8_t j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    j = static_cast<std::uint8_t>(j + s_[k] + key[k % key.size()]);
    std::swap(s_[k], s_[j]);
  }
  i_ = 0;
  j_ = 0;
}

void TkmRC4::RC4Crypt(const std::uint8_t* src, std::uint8_t* dest, std::size_t size) {
  // Works on local copies of the indices; storing them back lets the next call pick up the same
  // key stream.
  std::uint8_t i = i_, j = j_;
  for (std::size_t k = 0; k < size; ++k) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s_[i]);
    std::swap(s_[i], s_[j]);
    dest[k] = static_cast<std::uint8_t>(src[k] ^ s_[static_cast<std::uint8_t>(s_[i] + s_[j])]);
  }
  i_ = i;
  j_ = j;
}

void TkmRC4::RC4Crypt(std::span<std::uint8_t> bytes) { RC4Crypt(bytes.data(), bytes.data(), bytes.size()); }

}  // namespace km
