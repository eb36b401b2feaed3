/*
 * Provides SHA-2 digests, AES encryption and random bytes through OpenSSL, reaching each function
 * only through the table that Crypto() returns. All encryption goes through Run, which drives one
 * cipher context from init to final. AesCbcEncrypt and Aes256EncryptBlock differ only in the
 * cipher, key size and padding they pass to it. Every failing OpenSSL call ends in Fail, which
 * throws EkmError naming the call.
 */
#include "kmCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "kmException.h"
#include "kmSharedLibrary.h"

namespace km {

namespace {

// The functions of libcrypto used here, found the first time one is needed
// (see kmSharedLibrary.h): a document that is not encrypted does not load
// OpenSSL. Each member is the OpenSSL function of the same name.
struct TCryptoApi {
  decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
  decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
  decltype(&::EVP_CIPHER_CTX_set_padding) EVP_CIPHER_CTX_set_padding = nullptr;
  decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
  decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
  decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
  decltype(&::EVP_aes_128_cbc) EVP_aes_128_cbc = nullptr;
  decltype(&::EVP_aes_256_cbc) EVP_aes_256_cbc = nullptr;
  decltype(&::EVP_aes_256_ecb) EVP_aes_256_ecb = nullptr;
  decltype(&::EVP_Digest) EVP_Digest = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::EVP_sha384) EVP_sha384 = nullptr;
  decltype(&::EVP_sha512) EVP_sha512 = nullptr;
  decltype(&::RAND_bytes) RAND_bytes = nullptr;
};

// The binder sets each member from the exported symbol of its name. LoadedOnce takes the library
// name, a label and this binder, and every caller here uses the table it returns.
const TCryptoApi& Crypto() {
  const auto bind = [](const TSharedLibrary& crypto, TCryptoApi& a) {
    crypto.Bind(a.EVP_CIPHER_CTX_new, "EVP_CIPHER_CTX_new");
    crypto.Bind(a.EVP_CIPHER_CTX_free, "EVP_CIPHER_CTX_free");
    crypto.Bind(a.EVP_CIPHER_CTX_set_padding, "EVP_CIPHER_CTX_set_padding");
    crypto.Bind(a.EVP_EncryptInit_ex, "EVP_EncryptInit_ex");
    crypto.Bind(a.EVP_EncryptUpdate, "EVP_EncryptUpdate");
    crypto.Bind(a.EVP_EncryptFinal_ex, "EVP_EncryptFinal_ex");
    crypto.Bind(a.EVP_aes_128_cbc, "EVP_aes_128_cbc");
    crypto.Bind(a.EVP_aes_256_cbc, "EVP_aes_256_cbc");
    crypto.Bind(a.EVP_aes_256_ecb, "EVP_aes_256_ecb");
    crypto.Bind(a.EVP_Digest, "EVP_Digest");
    crypto.Bind(a.EVP_sha256, "EVP_sha256");
    crypto.Bind(a.EVP_sha384, "EVP_sha384");
    crypto.Bind(a.EVP_sha512, "EVP_sha512");
    crypto.Bind(a.RAND_bytes, "RAND_bytes");
  };
  return LoadedOnce<TCryptoApi>(KM_CRYPTO_SONAME, "encryption", bind);
}

// Frees the context when the pointer leaves scope, so each Fail thrown after EVP_CIPHER_CTX_new
// still releases it.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { Crypto().EVP_CIPHER_CTX_free(p); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

[[noreturn]] void Fail(const char* what) { throw EkmError(std::string("OpenSSL: ") + what + " failed"); }

// The switch has no default: sha256 and any value outside the enum reach the SHA-256 return after
// it.
const EVP_MD* Digest(TkmShaKind kind) {
  switch (kind) {
    case TkmShaKind::sha384: return Crypto().EVP_sha384();
    case TkmShaKind::sha512: return Crypto().EVP_sha512();
    case TkmShaKind::sha256: break;
  }
  return Crypto().EVP_sha256();
}

// One run of a cipher over the data; the key's and IV's sizes must be the cipher's.
std::vector<std::uint8_t> Run(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv,
                              std::span<const std::uint8_t> data, bool pad) {
  CipherCtxPtr ctx(Crypto().EVP_CIPHER_CTX_new());
  if (!ctx) Fail("EVP_CIPHER_CTX_new");
  if (Crypto().EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key, iv) != 1) Fail("EVP_EncryptInit_ex");
  Crypto().EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  // One block beyond the input leaves room for the padding block that EVP_EncryptFinal_ex may
  // write: 20 bytes with padding become 32, inside the 36 allocated.
  std::vector<std::uint8_t> out(data.size() + 16);
  int n = 0, tail = 0;
  // EVP_EncryptUpdate takes its length as an int, so larger input is refused before the cast.
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) Fail("AES input size");
  if (Crypto().EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1)
    Fail("EVP_EncryptUpdate");
  if (Crypto().EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &tail) != 1) Fail("EVP_EncryptFinal_ex");
  // Only the bytes the two calls wrote are kept: n from the update and tail from the final step.
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

}  // namespace

std::vector<std::uint8_t> ShaDigest(TkmShaKind kind, std::span<const std::uint8_t> bytes) {
  // Sized for the largest digest, then cut to the size OpenSSL reports: 32, 48 or 64 bytes.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (Crypto().EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, Digest(kind), nullptr) != 1)
    Fail("EVP_Digest");
  out.resize(size);
  return out;
}

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  unsigned int size = 0;
  const TCryptoApi& crypto = Crypto();
  // A reported size other than 32 counts as a failure, since the result is a fixed 32-byte array.
  if (crypto.EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, crypto.EVP_sha256(), nullptr) != 1 ||
      size != 32)
    Fail("EVP_Digest");
  return out;
}

std::vector<std::uint8_t> AesCbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> iv,
                                        std::span<const std::uint8_t> data, bool pad) {
  const EVP_CIPHER* cipher = nullptr;
  // Only 16- and 32-byte keys select a cipher; any other size leaves it null and fails.
  if (key.size() == 16) cipher = Crypto().EVP_aes_128_cbc();
  if (key.size() == 32) cipher = Crypto().EVP_aes_256_cbc();
  if (cipher == nullptr) Fail("AES key size");
  // Without padding, a partial final block is rejected before OpenSSL is called; 20 bytes fails
  // here.
  if (!pad && data.size() % 16 != 0) Fail("AES without padding on a partial block");
  return Run(cipher, key.data(), iv.data(), data, pad);
}

std::array<std::uint8_t, 16> Aes256EncryptBlock(std::span<const std::uint8_t, 32> key,
                                                std::span<const std::uint8_t, 16> block) {
  // ECB takes no IV, and one unpadded 16-byte block encrypts to exactly 16 bytes, which fill the
  // result.
  const std::vector<std::uint8_t> out = Run(Crypto().EVP_aes_256_ecb(), key.data(), nullptr, block, false);
  std::array<std::uint8_t, 16> result{};
  std::copy(out.begin(), out.end(), result.begin());
  return result;
}

void RandomBytes(std::span<std::uint8_t> out) {
  // An empty span returns without calling Crypto(), so it needs no library.
  if (out.empty()) return;
  if (Crypto().RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) Fail("RAND_bytes");
}

}  // namespace km
