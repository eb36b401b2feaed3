#pragma once
// The standard security handler: the keys of a protected document, the
// encryption of its strings and streams, and its encryption dictionary.
//
// Three levels (TkmPDFEncryptionLevel):
//  - elRC4_40Bit, elRC4_128Bit: revisions 2 and 3, RC4 with a 5- or 16-byte
//    file key derived from the padded passwords with MD5; every object gets a
//    key of its own from the file key and its number.
//  - elAES_256Bit: revision 6 (/V 5, crypt filters /AESV3): a random 32-byte
//    file key, wrapped under each password with the SHA-2 password hash; every
//    string and stream is AES-256-CBC with a random IV in front and PKCS #7
//    padding. Passwords are UTF-8 (not normalised with SASLprep), at most 127
//    bytes are used.
//
// The engine makes one TkmPDFEncryption when an encrypted document starts
// and uses it for the whole document (TkmCustomPDFEngine::Start).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kmMD5.h"
#include "kmPDFSettings.h"
#include "kmStreams.h"

namespace km {

using TkmCryptBytes = std::vector<std::uint8_t>;
using TkmPasswordPad = std::array<std::uint8_t, 32>;

// Raises EkmError when the level cannot take the password (UTF-8): one that
// is not valid UTF-8, or at the RC4 levels one with a character outside
// Windows-1252.
void CheckEncryptionPassword(const std::string& APassword, TkmPDFEncryptionLevel ALevel);

// ---- Key algorithms of revisions 2 and 3 ---------------------------------------
// The password's first 32 bytes completed with the standard padding string.
TkmPasswordPad PadPassword(std::string_view password);
// The O entry: RC4 under the MD5 of the owner pad (50 more MD5 rounds and 19
// more RC4 passes for revision 3) over the user pad. keyLength 5 or 16.
TkmPasswordPad ComputeOwnerKey(const TkmPasswordPad& ownerPad, const TkmPasswordPad& userPad, int revision,
                               int keyLength);
// The file key: MD5 over the user pad, O, P (4 bytes, little-endian) and the
// first identifier (50 more rounds for revision 3), cut to keyLength bytes.
TkmCryptBytes ComputeFileKey(const TkmPasswordPad& userPad, std::span<const std::uint8_t> ownerKey, std::int32_t P,
                             std::span<const std::uint8_t> fileID, int revision, int keyLength);
// The U entry: revision 2, the padding string under the file key; revision 3,
// the MD5 of the padding string and the identifier under 20 RC4 passes,
// followed by 16 zero bytes.
TkmPasswordPad ComputeUserKey(std::span<const std::uint8_t> fileKey, std::span<const std::uint8_t> fileID,
                              int revision);
// The RC4 key of one object: the first min(key length + 5, 16) bytes of the
// MD5 over the file key, the object number (3 bytes) and the generation (2
// bytes), little-endian.
TkmCryptBytes ObjectKey(std::span<const std::uint8_t> fileKey, int objNo, int genNo);

// ---- The file identifier -----------------------------------------------------------
// The trailer's identifier entry: "/ID [<H><H>]", H the identifier's bytes in
// upper-case hexadecimal, both elements the same; never encrypted.
std::string FileIdentifierEntry(std::string_view AFileID);
// The identifier entry of an unencrypted document: MD5 over the output file
// name (without extension) and the current time as text.
std::string GetIdASstring(const std::string& AFileName, const std::string& AcurrentTime);

// ---- Key algorithms of revision 6 ------------------------------------------------
// The password hash: SHA-256 over password, 8-byte salt and udata (the
// 48-byte U entry for the owner's entries, empty for the user's), then at
// least 64 rounds of AES-128-CBC and SHA-256/384/512. The password is UTF-8,
// at most 127 bytes.
std::array<std::uint8_t, 32> ComputeHashR6(std::string_view password, std::span<const std::uint8_t> salt,
                                           std::span<const std::uint8_t> udata);

// Random bytes for the AES-256 keys, salts and IVs: the system's generator;
// or, when seeded, SHA-256 over the seed and a counter, so that the same
// seed gives the same bytes in the same order.
class TkmPDFRandom {
 public:
  TkmPDFRandom() = default;
  explicit TkmPDFRandom(std::string seed) : seed_(std::move(seed)) {}
  void Fill(std::span<std::uint8_t> out);
  bool IsSeeded() const { return seed_.has_value(); }

 private:
  std::optional<std::string> seed_;
  std::uint64_t counter_ = 0;
};

class TkmBasePDFCrypt {
 public:
  virtual ~TkmBasePDFCrypt() = default;
  TkmPDFEncryptionLevel GetLevel() const { return FLevel; }
  TkmUserPermissions GetUserPermissions() const { return FUserPermissions; }
  // The raw bytes, one character per byte: the identifier (16 bytes), the O
  // and U entries (32 bytes for RC4, 48 for AES-256).
  std::string GetFileID() const { return AsString(FFileID); }
  std::string GetOwnerKey() const { return AsString(FOwnerKey); }
  std::string GetUserKey() const { return AsString(FUserKey); }
  const TkmCryptBytes& GetFileKey() const { return FFileKey; }

 protected:
  static std::string AsString(const TkmCryptBytes& b) { return std::string(b.begin(), b.end()); }

  TkmPDFEncryptionLevel FLevel = TkmPDFEncryptionLevel::elRC4_128Bit;
  TkmCryptBytes FFileID;
  TkmCryptBytes FOwnerKey;
  TkmCryptBytes FUserKey;
  TkmCryptBytes FFileKey;
  TkmUserPermissions FUserPermissions;
  TkmMD5 FMD5Crypt;
};

class TkmPDFEncryption : public TkmBasePDFCrypt {
 public:
  // Copies passwords, level and permissions from the settings, then makes the
  // identifier (MD5 over AFileName and ACreationTime), O, the file key and U.
  // AES-256 takes its file key, salts and IVs from the system's generator,
  // or with AReproducible from a TkmPDFRandom seeded with the identifier and
  // both passwords: the same document then gives the same bytes, and its key
  // is only as strong as its passwords. Raises EkmError for a password that
  // is not UTF-8, and at the RC4 levels for one with a character outside
  // Windows-1252.
  TkmPDFEncryption(const std::string& AFileName, const TkmPDFEncryptionSettings& Settings,
                   const std::string& ACreationTime, bool AReproducible = false);

  // The signed /P value: -64 (40-bit) or -3904 (128-bit and AES-256) plus
  // the bits of the permissions the level knows.
  std::int32_t GetPermissionValue() const;
  std::int32_t PermissionValue() const { return GetPermissionValue(); }

  // Replaces the first ADataSize bytes of the stream by their encryption for
  // object AObjNo, generation AGenNo; the bytes after them stay. Under RC4
  // the length is kept; under AES-256 the IV and the padding make it grow.
  void EncryptStream(TMemoryStream& AStream, std::int64_t ADataSize, int AGenNo, int AObjNo);
  // RC4 levels: ADataSize bytes from ASrc encrypted into ADest (may be ASrc).
  void EncryptBuffer(const std::uint8_t* ASrc, std::uint8_t* ADest, int AGenNo, int AObjNo, std::size_t ADataSize);
  // The encryption of a string's bytes for an object.
  std::string EncryptString(std::string_view ABytes, int AObjNo, int AGenNo);
  // The bytes a text string stands for before encryption: Windows-1252
  // under RC4 (characters outside the code page are lost), the byte-order
  // mark and UTF-16BE under AES-256.
  std::string TextStringBytes(std::u16string_view AText) const;

  // The encryption dictionary's keys, ending in CR LF; its strings are never
  // encrypted.
  std::string GetEncryptionDictionary() const;

  // AES-256 only: the file key wrapped under the owner's and the user's
  // password hash (/OE, /UE, 32 bytes each) and the encrypted permissions
  // (/Perms, 16 bytes).
  const TkmCryptBytes& GetOwnerEncryptedKey() const { return FOwnerEncryptedKey; }
  const TkmCryptBytes& GetUserEncryptedKey() const { return FUserEncryptedKey; }
  const TkmCryptBytes& GetPerms() const { return FPerms; }

 private:
  void MakeRC4Keys();
  void MakeAESKeys();
  std::string EncryptAES(std::span<const std::uint8_t> bytes);

  std::string FOwnerPassword;  // in the level's encoding (Windows-1252 or UTF-8)
  std::string FUserPassword;
  TkmPasswordPad FOwnerPad{};
  TkmPasswordPad FUserPad{};
  TkmCryptBytes FOwnerEncryptedKey;
  TkmCryptBytes FUserEncryptedKey;
  TkmCryptBytes FPerms;
  TkmPDFRandom FRandom;
};

}  // namespace km
