#pragma once
// The RC4 stream cipher. Encryption and decryption are the same operation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace km {

class TkmRC4 {
 public:
  // Sets up the cipher state for a key of 1 to 256 bytes; other lengths raise
  // EkmError("RC4: Invalid key length").
  void RC4Init(std::span<const std::uint8_t> key);
  // XORs the bytes with the next bytes of the key stream, in place.
  void RC4Crypt(std::span<std::uint8_t> bytes);
  // The same from one buffer into another of the same size (they may be the same).
  void RC4Crypt(const std::uint8_t* src, std::uint8_t* dest, std::size_t size);

 private:
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

}  // namespace km
