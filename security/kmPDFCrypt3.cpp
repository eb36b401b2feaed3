// The standard security handler: passwords, permissions, the RC4 levels and
// the encryption of strings and streams. The AES-256 key algorithms are in
// kmPDFCryptAES.cpp.

#include "kmPDFCrypt3.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "kmCodePage.h"
#include "kmException.h"
#include "kmPDFValues.h"
#include "kmRC4.h"

namespace km {

namespace {

// The standard padding string that completes each password to 32 bytes. PadPassword and
// ComputeUserKey read it directly, and ComputeOwnerKey reads it through the pads, so changing any
// byte changes every O, U and file key.
constexpr TkmPasswordPad kPadding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                     0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                     0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Any level other than elAES_256Bit counts as RC4. This one test chooses between the RC4 and the
// AES-256 paths in key making, encryption, text strings and the dictionary.
bool IsRC4(TkmPDFEncryptionLevel level) { return level != TkmPDFEncryptionLevel::elAES_256Bit; }

// Revision 2 for 40-bit RC4, 3 for 128-bit RC4, and 6 otherwise. The key algorithms branch on
// revision >= 3, and the dictionary derives /V from this value.
int Revision(TkmPDFEncryptionLevel level) {
  switch (level) {
    case TkmPDFEncryptionLevel::elRC4_40Bit: return 2;
    case TkmPDFEncryptionLevel::elRC4_128Bit: return 3;
    case TkmPDFEncryptionLevel::elAES_256Bit: break;
  }
  return 6;
}

// File key length in bytes: 5, 16 or 32. The dictionary writes it times 8 as /Length, which gives
// 128 or 256 bits.
int KeyLength(TkmPDFEncryptionLevel level) {
  switch (level) {
    case TkmPDFEncryptionLevel::elRC4_40Bit: return 5;
    case TkmPDFEncryptionLevel::elRC4_128Bit: return 16;
    case TkmPDFEncryptionLevel::elAES_256Bit: break;
  }
  return 32;
}

// Ends the running MD5 and copies its 16-byte digest into a byte vector.
TkmCryptBytes Digest(TkmMD5& md5) {
  const TkmMD5Digest d = md5.Finalize();
  return TkmCryptBytes(d.begin(), d.end());
}

// A password as the level takes it: UTF-8 checked, then Windows-1252 bytes
// for RC4. A character RC4 cannot take would silently become "?", which
// protects the document with another password than the one the user knows.
std::string LevelPassword(const std::string& utf8, TkmPDFEncryptionLevel level) {
  // Invalid UTF-8 is detected by a round trip. A text that does not come back byte for byte from
  // UTF-16 is refused.
  const std::u16string wide = Utf8ToWide(utf8);
  if (WideToUtf8(wide) != utf8) throw EkmError("PDF encryption: the password is not valid UTF-8");
  // AES-256 keeps the UTF-8 bytes as given. Only RC4 goes on to the code-page check and the
  // conversion.
  if (!IsRC4(level)) return utf8;
  for (char16_t c : wide)
    if (!IsAnsiChar(c))
      throw EkmError(
          "PDF encryption: RC4 takes only passwords of Windows-1252 characters; use AES-256 for other characters");
  return WideToAnsi(wide);
}

}  // namespace

// Runs the same check the constructor runs and discards the converted password. A caller can
// therefore refuse a password before any document starts.
void CheckEncryptionPassword(const std::string& APassword, TkmPDFEncryptionLevel ALevel) {
  LevelPassword(APassword, ALevel);
}

std::string FileIdentifierEntry(std::string_view AFileID) {
  std::string s;
  TkmPDFValues(s).Key("ID").Space().BeginArray().Hex(AFileID).Hex(AFileID).EndArray();
  return s;
}

// Hashes the name, then the time, with the same inputs and order as the constructor's identifier.
// For equal name and time, both give the same 16 bytes.
std::string GetIdASstring(const std::string& AFileName, const std::string& AcurrentTime) {
  TkmMD5 md5;
  md5.Update(AFileName);
  md5.Update(AcurrentTime);
  const TkmMD5Digest id = md5.Finalize();
  return FileIdentifierEntry(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

// A 3-byte password gives those 3 bytes followed by the first 29 padding bytes. A 40-byte password
// is cut to 32 bytes with no padding. An empty password gives the padding string itself.
TkmPasswordPad PadPassword(std::string_view password) {
  TkmPasswordPad pad = kPadding;
  const std::size_t n = std::min<std::size_t>(password.size(), 32);
  std::memcpy(pad.data(), password.data(), n);
  // Fills pad[n..31] with kPadding[0..31-n]. This overwrites the tail that the initial copy of
  // kPadding left there, so the padding always restarts at its first byte.
  std::copy(kPadding.begin(), kPadding.end() - static_cast<std::ptrdiff_t>(n), pad.begin() + static_cast<std::ptrdiff_t>(n));
  return pad;
}

TkmPasswordPad ComputeOwnerKey(const TkmPasswordPad& ownerPad, const TkmPasswordPad& userPad, int revision,
                               int keyLength) {
  TkmMD5 md5;
  md5.Update(ownerPad);
  TkmMD5Digest digest = md5.Finalize();
  // Revision 3 rehashes all 16 digest bytes 50 times. The RC4 key below takes only the first n of
  // them: 5 for revision 2, keyLength otherwise.
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) digest = md5.GetHash(digest);
  const auto n = static_cast<std::size_t>(revision >= 3 ? keyLength : 5);
  TkmPasswordPad result = userPad;
  TkmRC4 rc4;
  rc4.RC4Init(std::span(digest.data(), n));
  rc4.RC4Crypt(result);
  // Revision 3 adds 19 passes over the previous output. Pass i uses the same n key bytes, each
  // XORed with i (1..19).
  if (revision >= 3) {
    for (int i = 1; i <= 19; ++i) {
      TkmCryptBytes key(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(n));
      for (auto& b : key) b = static_cast<std::uint8_t>(b ^ i);
      rc4.RC4Init(key);
      rc4.RC4Crypt(result);
    }
  }
  return result;
}

TkmCryptBytes ComputeFileKey(const TkmPasswordPad& userPad, std::span<const std::uint8_t> ownerKey, std::int32_t P,
                             std::span<const std::uint8_t> fileID, int revision, int keyLength) {
  TkmMD5 md5;
  md5.Update(userPad);
  md5.Update(ownerKey);
  // P enters the hash as its 32-bit two's-complement pattern, lowest byte first. For example,
  // -3904 (0xFFFFF0C0) gives C0 F0 FF FF.
  const auto p = static_cast<std::uint32_t>(P);
  const std::uint8_t le[4] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                              static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
  md5.Update(le, 4);
  md5.Update(fileID);
  TkmMD5Digest digest = md5.Finalize();
  const auto n = static_cast<std::size_t>(revision >= 3 ? keyLength : 5);
  // Unlike the owner key, each of the 50 rounds rehashes only the first n bytes. Then n bytes of
  // the last digest are kept.
  if (revision >= 3)
    for (int i = 0; i < 50; ++i) digest = md5.GetHash(std::span(digest.data(), n));
  return TkmCryptBytes(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(n));
}

TkmPasswordPad ComputeUserKey(std::span<const std::uint8_t> fileKey, std::span<const std::uint8_t> fileID,
                              int revision) {
  TkmPasswordPad result{};
  TkmRC4 rc4;
  // Revision 2 is the padding string under one RC4 pass with the file key, with all 32 bytes
  // encrypted.
  if (revision < 3) {
    result = kPadding;
    rc4.RC4Init(fileKey);
    rc4.RC4Crypt(result);
    return result;
  }
  TkmMD5 md5;
  md5.Update(kPadding);
  md5.Update(fileID);
  const TkmMD5Digest digest = md5.Finalize();
  std::copy(digest.begin(), digest.end(), result.begin());
  const std::span<std::uint8_t> head(result.data(), 16);
  // Twenty passes over the 16 digest bytes. Pass 0 uses the file key itself (XOR with 0), and
  // passes 1..19 use the key XORed with the pass number.
  for (int i = 0; i <= 19; ++i) {
    TkmCryptBytes key(fileKey.begin(), fileKey.end());
    for (auto& b : key) b = static_cast<std::uint8_t>(b ^ i);
    rc4.RC4Init(key);
    rc4.RC4Crypt(head);
  }
  return result;  // the last 16 bytes stay zero
}

TkmCryptBytes ObjectKey(std::span<const std::uint8_t> fileKey, int objNo, int genNo) {
  TkmMD5 md5;
  md5.Update(fileKey);
  const auto o = static_cast<std::uint32_t>(objNo);
  const auto g = static_cast<std::uint32_t>(genNo);
  const std::uint8_t tail[5] = {static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(o >> 8),
                                static_cast<std::uint8_t>(o >> 16), static_cast<std::uint8_t>(g),
                                static_cast<std::uint8_t>(g >> 8)};
  md5.Update(tail, 5);
  const TkmMD5Digest digest = md5.Finalize();
  // A 5-byte file key gives a 10-byte object key. A 16-byte key would give 21, but is capped at
  // the digest's 16. Only the low 3 bytes of the object number and the low 2 of the generation
  // enter the hash.
  const std::size_t n = std::min<std::size_t>(fileKey.size() + 5, 16);
  return TkmCryptBytes(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(n));
}

TkmPDFEncryption::TkmPDFEncryption(const std::string& AFileName, const TkmPDFEncryptionSettings& Settings,
                                   const std::string& ACreationTime, bool AReproducible) {
  // Level and permissions are set first because MakeRC4Keys and MakeAESKeys read them, and
  // GetPermissionValue feeds both the RC4 file key and /Perms.
  FLevel = Settings.FLevel;
  FUserPermissions = Settings.FUserPermissions;
  // Both passwords are converted and checked before anything else, so a bad one throws before any
  // identifier or key exists.
  FOwnerPassword = LevelPassword(Settings.FOwnerPassword, FLevel);
  FUserPassword = LevelPassword(Settings.FUserPassword, FLevel);
  // The identifier is MD5 over the file name, then the creation time.
  FMD5Crypt.Update(AFileName);
  FMD5Crypt.Update(ACreationTime);
  FFileID = Digest(FMD5Crypt);
  // The seed is a fixed label, each password's byte count and a colon before its bytes, then the
  // 16 identifier bytes. Without AReproducible, FRandom stays unseeded and draws from the system.
  if (AReproducible) {
    // Lengths keep the fields apart ("ab" + "c" differs from "a" + "bc").
    std::string seed = "kmdoc standard security handler";
    for (const std::string* field : {&FOwnerPassword, &FUserPassword}) {
      seed += std::to_string(field->size()) + ":" + *field;
    }
    seed.append(FFileID.begin(), FFileID.end());
    FRandom = TkmPDFRandom(std::move(seed));
  }
  if (IsRC4(FLevel))
    MakeRC4Keys();
  else
    MakeAESKeys();
}

void TkmPDFEncryption::MakeRC4Keys() {
  const int revision = Revision(FLevel), length = KeyLength(FLevel);
  // An empty owner password takes the user's, so O is then derived from the user password.
  FOwnerPad = PadPassword(FOwnerPassword.empty() ? FUserPassword : FOwnerPassword);
  FUserPad = PadPassword(FUserPassword);
  const TkmPasswordPad owner = ComputeOwnerKey(FOwnerPad, FUserPad, revision, length);
  FOwnerKey.assign(owner.begin(), owner.end());
  // The order is required: the file key hashes O and P, and U is made from the file key. So O
  // comes first, then the file key, then U.
  FFileKey = ComputeFileKey(FUserPad, FOwnerKey, GetPermissionValue(), FFileID, revision, length);
  const TkmPasswordPad user = ComputeUserKey(FFileKey, FFileID, revision);
  FUserKey.assign(user.begin(), user.end());
}

std::int32_t TkmPDFEncryption::GetPermissionValue() const {
  using U = TkmUserPermissionsType;
  // 40-bit RC4 knows only the four low permission bits. Every other level also takes the bits 256
  // to 2048.
  const bool full = FLevel != TkmPDFEncryptionLevel::elRC4_40Bit;
  // Reserved bits start set and permission bits clear: 0xFFFFF0C0 is -3904 and 0xFFFFFFC0 is -64.
  // For example, 128-bit with print and copy gives 0xFFFFF0D4, which is -3884.
  std::uint32_t p = full ? 0xFFFFF0C0u : 0xFFFFFFC0u;
  const TkmUserPermissions& u = FUserPermissions;
  if (u.Contains(U::AllowPrint)) p |= 4;
  if (u.Contains(U::AllowModify)) p |= 8;
  if (u.Contains(U::AllowCopy)) p |= 16;
  if (u.Contains(U::AllowAnnotation)) p |= 32;
  if (full) {
    if (u.Contains(U::AllowFormFill)) p |= 256;
    if (u.Contains(U::AllowAccessibility)) p |= 512;
    if (u.Contains(U::AllowDocAssembly)) p |= 1024;
    // High-resolution printing is granted only together with printing.
    if (u.Contains(U::AllowHighResPrint) && u.Contains(U::AllowPrint)) p |= 2048;
  }
  return static_cast<std::int32_t>(p);
}

void TkmPDFEncryption::EncryptBuffer(const std::uint8_t* ASrc, std::uint8_t* ADest, int AGenNo, int AObjNo,
                                     std::size_t ADataSize) {
  // Only RC4 keeps the length, so only RC4 can encrypt into a buffer of the input's size.
  if (!IsRC4(FLevel)) throw std::logic_error("EncryptBuffer: AES changes the length; use EncryptString");
  TkmRC4 rc4;
  rc4.RC4Init(ObjectKey(FFileKey, AObjNo, AGenNo));
  rc4.RC4Crypt(ASrc, ADest, ADataSize);
}

std::string TkmPDFEncryption::EncryptString(std::string_view ABytes, int AObjNo, int AGenNo) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(ABytes.data());
  if (!IsRC4(FLevel)) return EncryptAES(std::span(bytes, ABytes.size()));
  std::string out(ABytes.size(), '\0');
  // The argument orders differ: EncryptBuffer takes the generation before the object number, while
  // EncryptString takes the object number first.
  EncryptBuffer(bytes, reinterpret_cast<std::uint8_t*>(out.data()), AGenNo, AObjNo, ABytes.size());
  return out;
}

void TkmPDFEncryption::EncryptStream(TMemoryStream& AStream, std::int64_t ADataSize, int AGenNo, int AObjNo) {
  // Clamped into 0..stream size: a negative ADataSize encrypts nothing, and one past the end
  // encrypts the whole stream.
  const auto size = static_cast<std::size_t>(std::clamp<std::int64_t>(ADataSize, 0, AStream.GetSize()));
  if (IsRC4(FLevel)) {
    // RC4 encrypts in place, and the stream's size is unchanged.
    EncryptBuffer(AStream.Memory(), AStream.Memory(), AGenNo, AObjNo, size);
    return;
  }
  // The encrypted head and the untouched tail are both copied out before Clear empties the memory
  // they are read from. The stream is then left at position 0.
  const std::string head = EncryptAES(std::span(AStream.Memory(), size));
  const std::string rest(reinterpret_cast<const char*>(AStream.Memory()) + size,
                         static_cast<std::size_t>(AStream.GetSize()) - size);
  AStream.Clear();
  AStream.WriteString(head);
  AStream.WriteString(rest);
  AStream.SetPosition(0);
}

std::string TkmPDFEncryption::TextStringBytes(std::u16string_view AText) const {
  return IsRC4(FLevel) ? WideToAnsi(AText) : WideToUtf16BEWithMark(AText);
}

std::string TkmPDFEncryption::GetEncryptionDictionary() const {
  std::string s;
  TkmPDFValues v(s);  // the handler's own entries are never encrypted
  const int revision = Revision(FLevel);
  // /V follows the revision: 2 gives 1, 3 gives 2, and 6 gives 5.
  const int version = revision == 2 ? 1 : revision == 3 ? 2 : 5;
  v.Key("V").Int(version).Key("R").Int(revision).Key("P").Int(GetPermissionValue());
  // 40-bit leaves /Length out. 128-bit writes 128 and AES-256 writes 256.
  if (FLevel != TkmPDFEncryptionLevel::elRC4_40Bit) v.Key("Length").Int(KeyLength(FLevel) * 8);
  v.Key("Filter").Name("Standard");
  // Under AES-256, both strings and streams go through the one crypt filter StdCF, using AESV3 and
  // a 32-byte key.
  if (!IsRC4(FLevel)) {
    v.Key("CF").BeginDict().Key("StdCF").BeginDict().Key("AuthEvent").Name("DocOpen").Key("CFM").Name("AESV3");
    v.Key("Length").Int(32).EndDict().EndDict().Key("StmF").Name("StdCF").Key("StrF").Name("StdCF");
  }
  v.Key("O").Space().Hex(GetOwnerKey()).Key("U").Space().Hex(GetUserKey());
  // /EncryptMetadata true matches the 'T' that MakeAESKeys seals into /Perms. The two must change
  // together.
  if (!IsRC4(FLevel)) {
    v.Key("OE").Space().Hex(AsString(FOwnerEncryptedKey)).Key("UE").Space().Hex(AsString(FUserEncryptedKey));
    v.Key("Perms").Space().Hex(AsString(FPerms)).Key("EncryptMetadata").Bool(true);
  }
  v.NewLine();
  return s;
}

}  // namespace km
