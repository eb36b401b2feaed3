// The AES-256 level of the standard security handler (revision 6): the
// password hash, the wrapped file key, the encrypted permissions, and the
// encryption of strings and streams with a random IV.

#include <algorithm>
#include <cstring>

#include "kmCrypto.h"
#include "kmPDFCrypt3.h"

namespace km {

namespace {

// Passwords of revision 6 are used up to 127 bytes.
std::string_view Truncated(std::string_view password) { return password.substr(0, std::min<std::size_t>(password.size(), 127)); }

// Appends raw bytes. The string_view overload below takes the password's characters as bytes.
void Append(TkmCryptBytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void Append(TkmCryptBytes& out, std::string_view bytes) {
  out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
             reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

// The file key under a password hash: AES-256-CBC, zero IV, no padding.
TkmCryptBytes WrapKey(const std::array<std::uint8_t, 32>& hash, const TkmCryptBytes& fileKey) {
  // A zero IV and no padding. The 32-byte file key is exactly two AES blocks, so the wrapped key
  // is 32 bytes.
  const std::array<std::uint8_t, 16> zero{};
  return AesCbcEncrypt(hash, zero, fileKey, false);
}

}  // namespace

std::array<std::uint8_t, 32> ComputeHashR6(std::string_view password, std::span<const std::uint8_t> salt,
                                           std::span<const std::uint8_t> udata) {
  // Passwords are cut to 127 bytes before the first SHA-256 and every round. Two passwords that
  // share their first 127 bytes therefore hash alike.
  password = Truncated(password);
  TkmCryptBytes input;
  Append(input, password);
  Append(input, salt);
  Append(input, udata);
  TkmCryptBytes K;
  {
    const std::array<std::uint8_t, 32> first = Sha256(input);
    K.assign(first.begin(), first.end());
  }
  TkmCryptBytes K1;
  // Each round encrypts 64 copies of password, K and udata. The key is K's first 16 bytes and the
  // IV its next 16. The 64 copies make the length a multiple of 64, so no padding is needed.
  for (int round = 1;; ++round) {
    TkmCryptBytes block;
    Append(block, password);
    Append(block, K);
    Append(block, udata);
    K1.clear();
    for (int i = 0; i < 64; ++i) K1.insert(K1.end(), block.begin(), block.end());
    const TkmCryptBytes E = AesCbcEncrypt(std::span(K.data(), 16), std::span<const std::uint8_t, 16>(K.data() + 16, 16),
                                          K1, false);
    // The first 16 bytes of E as a number modulo 3: 256 leaves 1 modulo 3, so
    // the sum of the bytes has the same remainder.
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += E[static_cast<std::size_t>(i)];
    // The remainder picks the next hash, so K is 32, 48 or 64 bytes long from round to round.
    const TkmShaKind kinds[] = {TkmShaKind::sha256, TkmShaKind::sha384, TkmShaKind::sha512};
    K = ShaDigest(kinds[sum % 3], E);
    // Runs at least 64 rounds, then stops once E's last byte is at most round - 32. For example,
    // round 64 stops when that byte is 32 or less.
    if (round >= 64 && E.back() <= round - 32) break;
  }
  std::array<std::uint8_t, 32> result{};
  // Whatever hash ended the loop, only the first 32 bytes are kept.
  std::copy(K.begin(), K.begin() + 32, result.begin());
  return result;
}

void TkmPDFRandom::Fill(std::span<std::uint8_t> out) {
  if (!seed_) {
    RandomBytes(out);
    return;
  }
  // Each block is SHA-256 over the seed and the counter's 8 bytes, lowest first. The counter
  // carries over between calls, so successive Fills continue one stream. A 20-byte request still
  // uses up a whole block.
  while (!out.empty()) {
    TkmCryptBytes input(seed_->begin(), seed_->end());
    for (int i = 0; i < 8; ++i) input.push_back(static_cast<std::uint8_t>(counter_ >> (8 * i)));
    ++counter_;
    const std::array<std::uint8_t, 32> block = Sha256(input);
    const std::size_t n = std::min(out.size(), block.size());
    std::memcpy(out.data(), block.data(), n);
    out = out.subspan(n);
  }
}

void TkmPDFEncryption::MakeAESKeys() {
  // An empty owner password takes the user's, as at the RC4 levels.
  const std::string& owner = FOwnerPassword.empty() ? FUserPassword : FOwnerPassword;
  FFileKey.resize(32);
  // FRandom is drawn in this order: file key, user salts, owner salts, the four /Perms bytes, then
  // one IV per string or stream. A seeded generator repeats its output only while this order
  // stays.
  FRandom.Fill(FFileKey);
  std::array<std::uint8_t, 16> userSalts{}, ownerSalts{};
  FRandom.Fill(userSalts);
  FRandom.Fill(ownerSalts);
  // Each 16 random bytes split into an 8-byte validation salt and an 8-byte key salt. All 16
  // follow the 32-byte hash, which makes U and O 48 bytes each.
  const std::span<const std::uint8_t> userValidation(userSalts.data(), 8), userKeySalt(userSalts.data() + 8, 8);
  const std::span<const std::uint8_t> ownerValidation(ownerSalts.data(), 8), ownerKeySalt(ownerSalts.data() + 8, 8);

  const std::array<std::uint8_t, 32> u = ComputeHashR6(FUserPassword, userValidation, {});
  FUserKey.assign(u.begin(), u.end());
  Append(FUserKey, userSalts);
  FUserEncryptedKey = WrapKey(ComputeHashR6(FUserPassword, userKeySalt, {}), FFileKey);

  // The owner's hashes take the finished 48-byte U as udata, so U must be complete first.
  const std::array<std::uint8_t, 32> o = ComputeHashR6(owner, ownerValidation, FUserKey);
  FOwnerKey.assign(o.begin(), o.end());
  Append(FOwnerKey, ownerSalts);
  FOwnerEncryptedKey = WrapKey(ComputeHashR6(owner, ownerKeySalt, FUserKey), FFileKey);

  // The permissions, "T" (metadata is encrypted too), "adb" and four random
  // bytes, under the file key.
  std::array<std::uint8_t, 16> perms{};
  const auto p = static_cast<std::uint32_t>(GetPermissionValue());
  for (int i = 0; i < 4; ++i) perms[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
  for (int i = 4; i < 8; ++i) perms[static_cast<std::size_t>(i)] = 0xFF;
  perms[8] = 'T';
  perms[9] = 'a';
  perms[10] = 'd';
  perms[11] = 'b';
  FRandom.Fill(std::span(perms.data() + 12, 4));
  const std::array<std::uint8_t, 16> sealed =
      Aes256EncryptBlock(std::span<const std::uint8_t, 32>(FFileKey.data(), 32), perms);
  FPerms.assign(sealed.begin(), sealed.end());
}

std::string TkmPDFEncryption::EncryptAES(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 16> iv{};
  FRandom.Fill(iv);
  // The random IV goes in front of the padded ciphertext. For example, 5 input bytes give 16 IV
  // bytes plus one 16-byte block, 32 bytes in all.
  const TkmCryptBytes sealed = AesCbcEncrypt(FFileKey, iv, bytes, true);
  std::string out(iv.begin(), iv.end());
  out.append(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  return out;
}

}  // namespace km
