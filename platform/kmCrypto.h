#pragma once
// The cryptographic services of OpenSSL 3 the system uses: the SHA-2
// digests, AES encryption and the system's random generator. (MD5 and RC4
// are the system's own code.) Failures of the library raise EkmError.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace km {

enum class TkmShaKind { sha256, sha384, sha512 };

// The digest of the bytes: 32, 48 or 64 bytes.
std::vector<std::uint8_t> ShaDigest(TkmShaKind kind, std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);

// AES in CBC mode with a key of 16 or 32 bytes (AES-128, AES-256) and a
// 16-byte IV. With `pad`, PKCS #7 padding is added (the result is the next
// multiple of 16 above the input's size); without, the input's size must be
// a multiple of 16 and the result has the same size. The IV is not part of
// the result.
std::vector<std::uint8_t> AesCbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                                        std::span<const std::uint8_t> data, bool pad);
// AES-256 of one 16-byte block (ECB).
std::array<std::uint8_t, 16> Aes256EncryptBlock(std::span<const std::uint8_t, 32> key,
                                                std::span<const std::uint8_t, 16> block);

// Fills the bytes from the system's cryptographically secure generator.
void RandomBytes(std::span<std::uint8_t> out);

}  // namespace km
