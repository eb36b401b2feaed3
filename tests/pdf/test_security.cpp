// The standard security handler: RC4 against RFC 6229, the key algorithms
// against the values qpdf computes for the same passwords and identifier,
// the permission values, the encryption dictionary, the settings object and
// the encryption of strings and streams (decrypted with OpenSSL).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "kmException.h"
#include "kmPDFCrypt3.h"
#include "kmRC4.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;
using U = TkmUserPermissionsType;
using L = TkmPDFEncryptionLevel;

// Reads the text two digits at a time as one byte each, so "0a1b" gives the bytes 0x0a and 0x1b.
// The loop condition drops a final odd digit, and std::stoi throws std::invalid_argument on a pair
// that does not begin with a hex digit.
TkmCryptBytes FromHex(const std::string& hex) {
  TkmCryptBytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes each byte as two lowercase digits, high nibble first, so 0xAB becomes "ab" and an empty
// span gives an empty string.
std::string ToHex(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string ToHex(const std::string& bytes) {
  // Reads the chars as unsigned bytes, so a char such as '\xFF' prints as "ff" and is never
  // sign-extended.
  return ToHex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// ---- RC4 ----------------------------------------------------------------------------

TEST(RC4, KeyStreamsOfRfc6229) {
  // One RFC 6229 vector: a hex key, a byte position in its key stream, and the 16 stream bytes
  // expected there.
  struct Case {
    std::string key;
    std::size_t offset;
    std::string stream;
  };
  const Case cases[] = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
      {"0102030405", 496, "42b7d0cdd918a8a33dd51781c81f4041"},
      {"0102030405", 512, "6459844432a7da923cfb3eb4980661f6"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
      {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
      {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
  };
  for (const Case& c : cases) {
    TkmRC4 rc4;
    rc4.RC4Init(FromHex(c.key));
    // Encrypting zeros leaves the bare key stream, because x XOR 0 = x. The buffer runs 16 bytes
    // past the offset so the checked block is produced.
    std::vector<std::uint8_t> zeros(c.offset + 16, 0);
    // In two pieces: the state carries over from one call to the next.
    rc4.RC4Crypt(std::span(zeros.data(), c.offset / 2));
    // For offset 240 the first call covers 120 bytes and this call covers the remaining 136, so
    // bytes 240 to 255 come out only if the state survived the split. For offset 0 the first span
    // is empty.
    rc4.RC4Crypt(std::span(zeros.data() + c.offset / 2, zeros.size() - c.offset / 2));
    EXPECT_EQ(ToHex(std::span(zeros.data() + c.offset, 16)), c.stream) << c.key << " @" << c.offset;
  }
}

TEST(RC4, KeyLengthsOutsideOneTo256AreRefused) {
  TkmRC4 rc4;
  // Key lengths 0 and 257 sit just outside the accepted range. Lengths 1 and 256, its ends, must
  // pass on the same instance after the refusals.
  for (std::size_t n : {0u, 257u}) {
    const std::vector<std::uint8_t> key(n, 7);
    try {
      rc4.RC4Init(key);
      ADD_FAILURE() << n << " bytes accepted";
    } catch (const EkmError& e) {
      EXPECT_EQ(e.Message(), "RC4: Invalid key length");
    }
  }
  for (std::size_t n : {1u, 256u}) EXPECT_NO_THROW(rc4.RC4Init(std::vector<std::uint8_t>(n, 7)));
}

// ---- Key algorithms against qpdf -------------------------------------------------

// The encryption entries qpdf writes for a plain file with the given
// arguments and its fixed identifier (--static-id), read with pikepdf.
struct QpdfEntries {
  // The first element of the trailer ID, the O and U entries, and the signed P value, all as qpdf
  // wrote them.
  TkmCryptBytes id, O, U;
  int P = 0;
};

QpdfEntries QpdfEncrypt(const std::string& name, const std::string& user, const std::string& owner,
                        const std::string& bits, const std::string& extra) {
  // Each case gets its own scratch directory named after it, so the cases do not overwrite each
  // other's files.
  const std::string dir = MakeScratchDir("qpdf-keys-" + name);
  const std::string py = "import pikepdf\np = pikepdf.new()\np.add_blank_page()\np.save('" + dir + "/plain.pdf')\n";
  test::RunPython(py);
  // --allow-weak-crypto lets qpdf write the RC4 levels, and --static-id fixes the identifier so
  // the entries can be recomputed. Passwords are quoted because they may be empty or hold spaces.
  // The bits and extra arguments stay unquoted so that options such as "--use-aes=n --print=low"
  // split into separate words.
  const CommandResult enc = RunCommand("qpdf --allow-weak-crypto --static-id --encrypt " + ShellQuote(user) + " " +
                                       ShellQuote(owner) + " " + bits + " " + extra + " -- " + ShellQuote(dir + "/plain.pdf") +
                                       " " + ShellQuote(dir + "/enc.pdf"));
  EXPECT_EQ(enc.ExitCode, 0) << enc.Output;
  // Opens the file with the owner password and prints the four values on one line, separated by
  // spaces.
  const std::string out = test::RunPython(
      "import pikepdf\np = pikepdf.open('" + dir + "/enc.pdf', password='" + owner + "')\n"
      "e = p.trailer.Encrypt\n"
      "print(bytes(p.trailer.ID[0]).hex(), bytes(e.O).hex(), bytes(e.U).hex(), int(e.P))\n");
  std::smatch m;
  QpdfEntries q;
  // Matches three hex fields and one integer that may carry a minus sign, since P is negative
  // whenever any high bits are set. If nothing matches, the default-built entries are returned
  // after the failure is recorded.
  if (!std::regex_search(out, m, std::regex("([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) (-?[0-9]+)"))) {
    ADD_FAILURE() << out;
    return q;
  }
  q.id = FromHex(m[1]);
  q.O = FromHex(m[2]);
  q.U = FromHex(m[3]);
  q.P = std::stoi(m[4]);
  return q;
}

TEST(StandardSecurityHandler, OwnerAndUserEntriesOfRevisions2And3MatchQpdf) {
  ASSERT_TRUE(HaveProgram("qpdf"));
  struct Case {
    const char* name;
    std::string user, owner;
    int revision;
    const char* bits;
    const char* extra;
  };
  const Case cases[] = {
      {"r2-both", "usr", "own", 2, "40", "--print=n"},
      {"r2-owner", "", "own", 2, "40", ""},
      {"r3-both", "usr", "own", 3, "128", "--use-aes=n --print=low"},
      {"r3-owner", "", "own", 3, "128", "--use-aes=n"},
      {"r3-long", "a password longer than thirty-two bytes", "own", 3, "128", "--use-aes=n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QpdfEntries q = QpdfEncrypt(c.name, c.user, c.owner, c.bits, c.extra);
    // The key length is 5 bytes for 40 bits and 16 bytes for 128 bits.
    const int length = c.revision == 2 ? 5 : 16;
    // An empty owner password falls back to the user password, the same rule the settings object
    // is checked against further down.
    const TkmPasswordPad ownerPad = PadPassword(c.owner.empty() ? c.user : c.owner);
    const TkmPasswordPad userPad = PadPassword(c.user);
    const TkmPasswordPad O = ComputeOwnerKey(ownerPad, userPad, c.revision, length);
    EXPECT_EQ(ToHex(O), ToHex(q.O));
    // Uses qpdf's own P and identifier, so a mismatch can only come from the key algorithm and not
    // from the inputs.
    const TkmCryptBytes key = ComputeFileKey(userPad, O, q.P, q.id, c.revision, length);
    const TkmPasswordPad Uentry = ComputeUserKey(key, q.id, c.revision);
    // Revision 3 fixes only the first 16 bytes of U; ours ends in zeros.
    const std::size_t fixed = c.revision == 2 ? 32 : 16;
    EXPECT_EQ(ToHex(std::span(Uentry.data(), fixed)), ToHex(std::span(q.U.data(), fixed)));
    // Revision 3 leaves bytes 16 to 31 of our U as zeros; 32 zero hex digits stand for those 16
    // bytes.
    if (c.revision == 3) {
      EXPECT_EQ(ToHex(std::span(Uentry.data() + 16, 16)), std::string(32, '0'));
    }
  }
}

TEST(StandardSecurityHandler, PasswordHashOfRevision6MatchesQpdf) {
  ASSERT_TRUE(HaveProgram("qpdf"));
  const QpdfEntries q = QpdfEncrypt("r6", "usr", "own", "256", "");
  // Revision 6 stores 48 bytes in U and O: a 32-byte hash, then an 8-byte validation salt and an
  // 8-byte key salt.
  ASSERT_EQ(q.U.size(), 48u);
  ASSERT_EQ(q.O.size(), 48u);
  // U = hash(user, validation salt) + salts; O = hash(owner, salt, U) + salts.
  const auto u = ComputeHashR6("usr", std::span(q.U.data() + 32, 8), {});
  EXPECT_EQ(ToHex(u), ToHex(std::span(q.U.data(), 32)));
  const auto o = ComputeHashR6("own", std::span(q.O.data() + 32, 8), q.U);
  EXPECT_EQ(ToHex(o), ToHex(std::span(q.O.data(), 32)));
  // A password that differs from "usr" in one letter must give a different hash.
  EXPECT_NE(ToHex(ComputeHashR6("usx", std::span(q.U.data() + 32, 8), {})), ToHex(std::span(q.U.data(), 32)));
}

// ---- Permissions, padding and the dictionary ---------------------------------------

TEST(StandardSecurityHandler, PermissionValuesOfEachLevel) {
  // The expected P value at 40 bits and at 128 bits. The test applies the 128-bit value to AES-256
  // as well.
  struct Case {
    TkmUserPermissions set;
    int p40, p128;
  };
  const TkmUserPermissions all{U::AllowCopy, U::AllowModify, U::AllowPrint, U::AllowAnnotation, U::AllowFormFill,
                               U::AllowAccessibility, U::AllowDocAssembly, U::AllowHighResPrint};
  // With every flag set both levels give -4. Printing adds 4 at either level (-64 to -60). The
  // 128-bit form clears 3840 more bits than the 40-bit form: adding form filling, accessibility
  // and assembly puts back 256 + 512 + 1024 = 1792 (-3904 to -2112). High resolution puts back
  // 2048, but only together with printing (-3900 to -1852). At 40 bits those four flags change
  // nothing.
  const Case cases[] = {
      {all, -4, -4},
      {{}, -64, -3904},
      {{U::AllowPrint}, -60, -3900},
      {{U::AllowHighResPrint}, -64, -3904},  // high resolution needs printing
      {{U::AllowPrint, U::AllowHighResPrint}, -60, -1852},
      {{U::AllowFormFill, U::AllowAccessibility, U::AllowDocAssembly}, -64, -2112},
      {{U::AllowCopy, U::AllowModify, U::AllowAnnotation}, -8, -3848},
  };
  for (const Case& c : cases) {
    for (L level : {L::elRC4_40Bit, L::elRC4_128Bit, L::elAES_256Bit}) {
      TkmPDFEncryptionSettings s;
      s.SetLevel(level);
      s.SetUserPermissions(c.set);
      // The arguments are the file name, the settings, the date string and the flag that the
      // reproducibility test below ties to repeating keys.
      const TkmPDFEncryption e("doc.pdf", s, "D:20260101000000+00'00'", true);
      EXPECT_EQ(e.GetPermissionValue(), level == L::elRC4_40Bit ? c.p40 : c.p128);
    }
  }
}

TEST(StandardSecurityHandler, PaddingCutsAt32BytesAndTheOwnerFallsBackToTheUser) {
  // An empty password is padded entirely with the fixed padding bytes, so the result equals the
  // padding itself.
  EXPECT_EQ(ToHex(PadPassword("")), "28bf7f20dcef9844d386e1df6054b3f17c49251d70ecaeea260402c5bb9e582a");
  // After the two password bytes the padding starts from its beginning.
  EXPECT_EQ(ToHex(PadPassword("ab")).substr(0, 8), "616228bf");
  const std::string long40(40, 'x');
  // Bytes beyond 32 are cut off, so 40 'x' pad the same as 32 'x'.
  EXPECT_EQ(ToHex(PadPassword(long40)), ToHex(PadPassword(long40.substr(0, 32))));

  TkmPDFEncryptionSettings s;
  s.SetUserPassword("usr");
  const TkmPDFEncryption onlyUser("doc.pdf", s, "D:1", false);
  // Default settings produce revision 3 with a 16-byte key. With no owner password, the owner key
  // is built from the user pad in both places.
  const TkmPasswordPad O = ComputeOwnerKey(PadPassword("usr"), PadPassword("usr"), 3, 16);
  EXPECT_EQ(ToHex(onlyUser.GetOwnerKey()), ToHex(O));
  s.SetUserPassword("");
  const TkmPDFEncryption none("doc.pdf", s, "D:1", false);
  EXPECT_EQ(ToHex(none.GetOwnerKey()), ToHex(ComputeOwnerKey(PadPassword(""), PadPassword(""), 3, 16)));
}

TEST(StandardSecurityHandler, EncryptionDictionaryAndIdentifier) {
  struct Case {
    L level;
    const char* pattern;
  };
  // The dictionary is written as one line ending in CR LF. The 40-bit form has no /Length. At 128
  // bits, U shows 16 bytes of hash followed by 16 zero bytes. AES-256 adds the crypt filter, OE,
  // UE and Perms.
  const Case cases[] = {
      {L::elRC4_40Bit, "/V 1/R 2/P -4/Filter/Standard/O <[0-9A-F]{64}>/U <[0-9A-F]{64}>\r\n"},
      {L::elRC4_128Bit, "/V 2/R 3/P -4/Length 128/Filter/Standard/O <[0-9A-F]{64}>/U <[0-9A-F]{32}0{32}>\r\n"},
      {L::elAES_256Bit,
       "/V 5/R 6/P -4/Length 256/Filter/Standard/CF<</StdCF<</AuthEvent/DocOpen/CFM/AESV3/Length 32>>>>"
       "/StmF/StdCF/StrF/StdCF/O <[0-9A-F]{96}>/U <[0-9A-F]{96}>/OE <[0-9A-F]{64}>/UE <[0-9A-F]{64}>"
       "/Perms <[0-9A-F]{32}>/EncryptMetadata true\r\n"},
  };
  for (const Case& c : cases) {
    TkmPDFEncryptionSettings s;
    s.SetLevel(c.level);
    s.SetOwnerPassword("own");
    const TkmPDFEncryption e("PDF1pdf", s, "D:20261211093015+01'00'", true);
    const std::string d = e.GetEncryptionDictionary();
    EXPECT_TRUE(std::regex_match(d, std::regex(c.pattern))) << d;
    // The identifier: MD5 over file name and creation time.
    TkmMD5 md5;
    // The file name and date are joined with no separator before hashing.
    md5.Update(std::string_view("PDF1pdfD:20261211093015+01'00'"));
    const TkmMD5Digest id = md5.Finalize();
    EXPECT_EQ(ToHex(e.GetFileID()), ToHex(id));
  }
}

TEST(StandardSecurityHandler, IdentifierEntryOfAnUnencryptedDocument) {
  const std::string name = "PDF1", time = "2026-12-11 09:30:15";
  unsigned char md5[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const std::string both = name + time;
  // Computes the expected digest independently with OpenSSL, so the check does not rely on this
  // code's own MD5.
  ASSERT_EQ(EVP_Digest(both.data(), both.size(), md5, &size, EVP_md5(), nullptr), 1);
  std::string hex = ToHex(std::span(md5, size));
  // Both identifier entries are written in uppercase hex, and the same digest appears twice in the
  // array.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(GetIdASstring(name, time), "/ID [<" + hex + "><" + hex + ">]");
  // The explicit length keeps the leading zero byte as data instead of ending the string there.
  EXPECT_EQ(FileIdentifierEntry(std::string("\x00\xAB", 2)), "/ID [<00AB><00AB>]");
}

// ---- Passwords and settings ---------------------------------------------------------

TEST(StandardSecurityHandler, PasswordsAreUtf8AndRC4TakesOnlyWindows1252) {
  // Each password is tried at its level as both the user and the owner password.
  struct Case {
    L level;
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {L::elRC4_128Bit, "Gr\xC3\xBC\xC3\x9F" "e", true},      // ü ß: in Windows-1252
      {L::elRC4_40Bit, "\xE2\x82\xAC", true},                  // the euro sign is 0x80
      {L::elRC4_128Bit, "\xD0\xBF\xD0\xB0\xD1\x80", false},    // Cyrillic
      {L::elRC4_40Bit, "\xE5\xAF\x86\xE7\xA0\x81", false},     // CJK
      {L::elAES_256Bit, "\xD0\xBF\xD0\xB0\xD1\x80", true},
      {L::elAES_256Bit, "\xE5\xAF\x86\xE7\xA0\x81", true},
      {L::elAES_256Bit, "\xFF\xFE", false},                    // not UTF-8
      {L::elRC4_128Bit, "\xE4", false},                        // a Windows-1252 byte, not UTF-8
  };
  for (const Case& c : cases) {
    for (bool owner : {false, true}) {
      TkmPDFEncryptionSettings s;
      s.SetLevel(c.level);
      (owner ? s.SetOwnerPassword(c.password) : s.SetUserPassword(c.password));
      SCOPED_TRACE(ToHex(c.password) + (owner ? " owner" : " user"));
      if (c.accepted) {
        EXPECT_NO_THROW(TkmPDFEncryption("x", s, "D:1", true));
      } else {
        try {
          TkmPDFEncryption e("x", s, "D:1", true);
          ADD_FAILURE() << "accepted";
        } catch (const EkmError& e) {
          // AES-256 reports UTF-8 errors. RC4 reports Windows-1252 unless the input is not valid
          // UTF-8 at all, as with the lone 0xE4. So the UTF-8 check runs before the Windows-1252
          // mapping.
          EXPECT_NE(e.Message().find(c.level == L::elAES_256Bit || c.password == "\xE4" ? "UTF-8" : "Windows-1252"),
                    std::string::npos)
              << e.Message();
        }
      }
    }
  }
  // A Windows-1252 password is used as its Windows-1252 bytes.
  TkmPDFEncryptionSettings s;
  // The password is UTF-8 here. Its file key is recomputed from the single-byte form to show the
  // conversion happens before padding.
  s.SetUserPassword("Gr\xC3\xBC\xC3\x9F" "e");
  const TkmPDFEncryption e("x", s, "D:1", false);
  const TkmPasswordPad pad = PadPassword("Gr\xFC\xDF" "e");
  // The hex round trip copies the owner entry and the identifier into byte vectors for
  // ComputeFileKey.
  const TkmCryptBytes key = ComputeFileKey(pad, FromHex(ToHex(e.GetOwnerKey())), e.GetPermissionValue(),
                                           FromHex(ToHex(e.GetFileID())), 3, 16);
  EXPECT_EQ(ToHex(e.GetFileKey()), ToHex(key));
}

TEST(StandardSecurityHandler, SettingsGuardedByTheOwnerFlag) {
  TkmPDFEncryptionSettings s;
  // A new settings object starts with the owner flag set; otherwise nothing could be configured.
  EXPECT_TRUE(s.GetIsOwner());
  s.SetOwnerPassword("own");
  s.SetUserPassword("usr");
  s.SetIsOwner(false);
  // Without the flag the owner password reads back as empty, while the user password stays
  // visible.
  EXPECT_EQ(s.GetOwnerPassword(), "");
  EXPECT_EQ(s.GetUserPassword(), "usr");
  const std::function<void()> setters[] = {
      [&] { s.SetEnabled(true); }, [&] { s.SetLevel(L::elRC4_40Bit); }, [&] { s.SetOwnerPassword("x"); },
      [&] { s.SetUserPassword("x"); }, [&] { s.SetUserPermissions({}); }};
  for (const auto& set : setters) {
    try {
      set();
      ADD_FAILURE() << "a setter worked without the owner flag";
    } catch (const EkmError& e) {
      EXPECT_EQ(e.Message(), "User cannot change encryption settings");
    }
  }
  // The refused SetEnabled(true) left the default of false in place.
  EXPECT_FALSE(s.GetEnabled());
  // The document is still protected with the owner password that was set.
  const TkmPDFEncryption e("x", s, "D:1", false);
  EXPECT_EQ(ToHex(e.GetOwnerKey()), ToHex(ComputeOwnerKey(PadPassword("own"), PadPassword("usr"), 3, 16)));
}

// ---- Strings and streams -------------------------------------------------------------

std::string AesDecrypt(const TkmCryptBytes& key, const std::string& sealed) {
  // The sealed data is a 16-byte IV followed by the CBC ciphertext. The output buffer of
  // sealed.size() bytes is at least as long as the input after the IV plus one block, which is all
  // the two OpenSSL calls can write.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), in);
  std::string out(sealed.size(), '\0');
  int n = 0, tail = 0;
  EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, in + 16, static_cast<int>(sealed.size()) - 16);
  // This call checks and strips the block padding. Returning 0 here means the key or the padding
  // did not match.
  const int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(ok, 1);
  // Trims the buffer to the bytes actually produced: n from the update plus tail from the final
  // call.
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

TEST(StandardSecurityHandler, StringsAndStreamsDecryptWithTheObjectsKey) {
  // Holds parentheses, a backslash and control bytes, 26 bytes in all, so the cipher works on raw
  // bytes with no escaping.
  const std::string text = "A string (with) \\ bytes \x01\xFF";
  for (L level : {L::elRC4_40Bit, L::elRC4_128Bit, L::elAES_256Bit}) {
    TkmPDFEncryptionSettings s;
    s.SetLevel(level);
    s.SetUserPassword("usr");
    TkmPDFEncryption e("x", s, "D:1", false);
    const std::string sealed = e.EncryptString(text, 12, 0);
    TMemoryStream stream;
    // The trailing "TAIL" must come through unchanged, because only text.size() bytes are handed
    // to EncryptStream.
    stream.WriteString(text + "TAIL");
    e.EncryptStream(stream, static_cast<std::int64_t>(text.size()), 0, 12);
    const std::string sealedStream = stream.ToString();
    ASSERT_EQ(sealedStream.substr(sealedStream.size() - 4), "TAIL");  // only the first bytes
    const std::string streamHead = sealedStream.substr(0, sealedStream.size() - 4);
    if (level == L::elAES_256Bit) {
      // 26 bytes pad up to two 16-byte blocks, and the 16-byte IV in front brings the total to 48.
      EXPECT_EQ(sealed.size(), 16 + 32u);  // IV and two blocks
      EXPECT_EQ(AesDecrypt(e.GetFileKey(), sealed), text);
      EXPECT_EQ(AesDecrypt(e.GetFileKey(), streamHead), text);
      EXPECT_NE(sealed.substr(0, 16), streamHead.substr(0, 16));  // a fresh IV each time
    } else {
      // RC4 is its own inverse under the object's key; another object's key differs.
      EXPECT_EQ(sealed.size(), text.size());
      // Under RC4 the string and the stream start, both given 12 and 0, must give the same bytes.
      EXPECT_EQ(sealed, streamHead);
      EXPECT_EQ(e.EncryptString(sealed, 12, 0), text);
      EXPECT_NE(e.EncryptString(text, 13, 0), sealed);
      // The object key is 10 bytes for the 5-byte file key and 16 bytes for the 16-byte file key.
      EXPECT_EQ(ObjectKey(e.GetFileKey(), 12, 0).size(), level == L::elRC4_40Bit ? 10u : 16u);
    }
    EXPECT_NE(sealed, text);
  }
}

TEST(StandardSecurityHandler, TextStringBytesFollowTheLevel) {
  TkmPDFEncryptionSettings s;
  s.SetLevel(L::elRC4_128Bit);
  const TkmPDFEncryption rc4("x", s, "D:1", false);
  // Windows-1252 without a byte-order mark; other characters are lost.
  EXPECT_EQ(rc4.TextStringBytes(u"Gr\u00FC\u00DFe \u03A9\u20AC"), "Gr\xFC\xDF" "e ?\x80");
  s.SetLevel(L::elAES_256Bit);
  const TkmPDFEncryption aes("x", s, "D:1", false);
  // At AES-256 text is written as UTF-16BE after the FE FF mark, so A becomes 00 41 and Ω becomes
  // 03 A9.
  EXPECT_EQ(aes.TextStringBytes(u"A\u03A9"), std::string("\xFE\xFF\x00" "A\x03\xA9", 6));
}

TEST(StandardSecurityHandler, AesKeysRepeatOnlyWhenReproducible) {
  TkmPDFEncryptionSettings s;
  s.SetLevel(L::elAES_256Bit);
  s.SetUserPassword("usr");
  s.SetOwnerPassword("own");
  TkmPDFEncryption a("x", s, "D:1", true), b("x", s, "D:1", true), c("x", s, "D:1", false), d("x", s, "D:1", false);
  // With the flag true, two objects built from the same input give the same dictionary and even
  // the same AES output. The IV and salts therefore come from the inputs and not from fresh
  // randomness.
  EXPECT_EQ(a.GetEncryptionDictionary(), b.GetEncryptionDictionary());
  EXPECT_EQ(a.EncryptString("same", 5, 0), b.EncryptString("same", 5, 0));
  // With the flag false, the salts and the file key change between objects.
  EXPECT_NE(c.GetEncryptionDictionary(), d.GetEncryptionDictionary());
  EXPECT_NE(c.GetFileKey(), d.GetFileKey());
  // Another password gives other keys even when reproducible.
  s.SetUserPassword("usr2");
  TkmPDFEncryption e("x", s, "D:1", true);
  EXPECT_NE(a.GetFileKey(), e.GetFileKey());
  // The user's hash in U opens the document; the wrong password does not.
  const TkmCryptBytes U = FromHex(ToHex(a.GetUserKey()));
  // Hashing "usr" with the validation salt in bytes 32 to 39 must reproduce the first 32 bytes of
  // U.
  EXPECT_EQ(ToHex(ComputeHashR6("usr", std::span(U.data() + 32, 8), {})), ToHex(std::span(U.data(), 32)));
}

TEST(PDFRandom, SeededBytesRepeatAndUnseededDiffer) {
  // Generators a and b share a seed, c has another seed, and r1 and r2 have none.
  TkmPDFRandom a("seed"), b("seed"), c("other"), r1, r2;
  std::array<std::uint8_t, 40> x{}, y{}, z{}, p{}, q{};
  a.Fill(x);
  b.Fill(y);
  c.Fill(z);
  r1.Fill(p);
  r2.Fill(q);
  EXPECT_EQ(x, y);
  EXPECT_NE(x, z);
  // Two unseeded generators must not give the same 40 bytes.
  EXPECT_NE(p, q);
  a.Fill(y);
  EXPECT_NE(x, y);  // the counter moves on
  EXPECT_TRUE(a.IsSeeded());
  EXPECT_FALSE(r1.IsSeeded());
}

}  // namespace
}  // namespace km
