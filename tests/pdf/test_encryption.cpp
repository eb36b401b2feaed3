// Encrypted documents end to end: every level, password pair and permission
// set written by the engine, then read back by qpdf, poppler, pikepdf and the
// strict audit, against the same document written without encryption.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "../platform/kmTestFonts.h"
#include "graphics_tools.h"
#include "image_tools.h"
#include "kmFontCatalog.h"
#include "kmPDFCrypt3.h"
#include "kmPDFEng.h"
#include "kmScreen.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;
using U = TkmUserPermissionsType;
using L = TkmPDFEncryptionLevel;

struct LevelCase {
  const char* tag;
  L level;
  int revision;
};
const LevelCase kLevels[] = {{"rc4-40", L::elRC4_40Bit, 2}, {"rc4-128", L::elRC4_128Bit, 3}, {"aes-256", L::elAES_256Bit, 6}};

struct PasswordCase {
  const char* tag;
  std::string user, owner;
};
const PasswordCase kPasswords[] = {{"none", "", ""}, {"owner", "", "own"}, {"both", "usr", "own"}};

struct PermissionCase {
  const char* tag;
  TkmUserPermissions set;
  int p40, p128;  // the /P each level writes
};
const PermissionCase kPermissions[] = {
    {"all", {U::AllowCopy, U::AllowModify, U::AllowPrint, U::AllowAnnotation, U::AllowFormFill,
             U::AllowAccessibility, U::AllowDocAssembly, U::AllowHighResPrint}, -4, -4},
    {"none", {}, -64, -3904},
    {"print", {U::AllowPrint}, -60, -3900},
    {"print-hr", {U::AllowPrint, U::AllowHighResPrint}, -60, -1852},
};

struct Encryption {
  L level;
  std::string user, owner;
  TkmUserPermissions permissions;
};

// The texts of the document: Latin under RC4 (which writes text strings in
// Windows-1252), Greek and CJK under AES-256.
std::u16string TitleFor(std::optional<L> level) {
  return level == L::elAES_256Bit ? u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u4E2D\u6587" : u"Gr\u00FC\u00DFe";
}

// One page: text, a link and a launch link, a filled rectangle and a picture;
// the information dictionary; fonts embedded as subsets. Encrypted when asked.
void WriteDocument(const std::string& path, const std::optional<Encryption>& enc, std::optional<L> textLevel) {
  auto e = NewLetterEngine<TkmPDFEngine>(path);
  e->SetClock({});  // the epoch of the test dates the file
  e->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  e->GetDocInfo().SetTitle(TitleFor(textLevel));
  e->GetDocInfo().SetAuthor(u"Anna (B) \\ Berg");
  if (enc) {
    TkmPDFEncryptionSettings& s = e->GetEncryption();
    s.SetEnabled(true);
    s.SetLevel(enc->level);
    s.SetUserPassword(enc->user);
    s.SetOwnerPassword(enc->owner);
    s.SetUserPermissions(enc->permissions);
  }
  e->BeginDoc();
  TFont f;
  f.SetName(u"DejaVu Sans");
  f.SetSize(12);
  f.SetColor(clBlack);
  e->SetFont(f);
  e->TextOut(60, 60, u"Encrypted page text");
  e->TextOut(60, 100, u"see www.example.com now");
  e->TextOut(60, 140, u"open c:\\docs\\a (1).pdf");
  if (textLevel == L::elAES_256Bit) e->TextOut(60, 180, u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC");
  e->SetBrush(MakeBrush(0x3366CC));
  e->Rectangle(60, 220, 300, 300, true);
  TBitmap picture = Gradient(40, 30);
  e->DrawImage(TkmRect{320, 220, 480, 340}, picture);
  e->EndDoc();
}

class PDFEncryption : public ::testing::Test {
 protected:
  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(test::TestFontDir::Path())};
  ScopedEpoch epoch{"1700000000"};
};

struct Written {
  std::string name, path, user, owner;
  const LevelCase* level;
  const PasswordCase* passwords;
  const PermissionCase* permissions;
  // The password that opens it for reading: the user password, or the owner
  // password when the user's is empty (any password then opens it).
  std::string OpenWith() const { return user.empty() ? owner : user; }
};

// The output of a shell script that prints "==== name" before each file's part.
std::map<std::string, std::string> SplitByFile(const std::string& out) {
  std::map<std::string, std::string> parts;
  const std::regex head("==== (\\S+)\n");
  auto it = std::sregex_iterator(out.begin(), out.end(), head);
  for (; it != std::sregex_iterator(); ++it) {
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::size_t to = out.find("==== ", from);
    parts[(*it)[1]] = out.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return parts;
}

std::string PasswordArg(const std::string& flag, const std::string& password) {
  return password.empty() ? std::string() : " " + flag + ShellQuote(password);
}

TEST_F(PDFEncryption, EveryLevelPasswordAndPermissionReadsBackLikeThePlainDocument) {
  for (const char* tool : {"qpdf", "pdftotext", "pdftoppm", "md5sum"}) ASSERT_TRUE(HaveProgram(tool)) << tool;
  const std::string audit = std::string(KM_TOOLS_DIR) + "/pdf-audit";
  const std::string dir = MakeScratchDir("pdf-encryption-matrix");

  // The plain documents and their text and pixels.
  const std::string plainLatin = dir + "/plain-latin.pdf", plainGreek = dir + "/plain-greek.pdf";
  WriteDocument(plainLatin, std::nullopt, L::elRC4_128Bit);
  WriteDocument(plainGreek, std::nullopt, L::elAES_256Bit);
  std::vector<Written> files;
  for (const LevelCase& l : kLevels)
    for (const PasswordCase& p : kPasswords)
      for (const PermissionCase& m : kPermissions) {
        Written w{std::string(l.tag) + "-" + p.tag + "-" + m.tag, "", p.user, p.owner, &l, &p, &m};
        w.path = dir + "/" + w.name + ".pdf";
        WriteDocument(w.path, Encryption{l.level, p.user, p.owner, m.set}, l.level);
        files.push_back(w);
      }

  // One shell for every reader call; its output is split per file.
  auto digests = [](const std::string& path, const std::string& pw) {
    return "pdftotext" + PasswordArg("-upw ", pw) + " " + ShellQuote(path) + " - | md5sum; pdftoppm -r 24" +
           PasswordArg("-upw ", pw) + " " + ShellQuote(path) + " | md5sum; ";
  };
  std::string script = "echo '==== plain-latin'; " + digests(plainLatin, "") + "echo '==== plain-greek'; " +
                       digests(plainGreek, "");
  for (const Written& w : files) {
    const std::string q = ShellQuote(w.path);
    script += "echo '==== " + w.name + "'; ";
    script += "qpdf --show-encryption --password=" + ShellQuote(w.owner) + " " + q + "; ";
    script += "qpdf --show-encryption --password=" + ShellQuote(w.user) + " " + q + " | grep 'User password'; ";
    script += "qpdf --requires-password " + q + "; echo \"requires=$?\"; ";
    script += digests(w.path, w.user);
    script += "qpdf --decrypt --password=" + ShellQuote(w.OpenWith()) + " " + q + " " +
              ShellQuote(dir + "/decrypted-" + w.name + ".pdf") + "; echo \"decrypt=$?\"; ";
  }
  const std::map<std::string, std::string> out = SplitByFile(RunCommand(script).Output);
  ASSERT_TRUE(out.count("plain-latin") && out.count("plain-greek"));
  std::string decrypted;
  for (const Written& w : files) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(out.count(w.name));
    const std::string& o = out.at(w.name);
    const int P = w.level->revision == 2 ? w.permissions->p40 : w.permissions->p128;
    EXPECT_NE(o.find("R = " + std::to_string(w.level->revision) + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find("P = " + std::to_string(P) + "\n"), std::string::npos) << o;
    // The owner password recovers the user password of the RC4 levels; the
    // user password is shown as itself at every level.
    EXPECT_NE(o.find("User password = " + w.user + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find(w.user.empty() ? "requires=3" : "requires=0"), std::string::npos) << o;
    EXPECT_NE(o.find("decrypt=0"), std::string::npos) << o;
    const std::string& plain = out.at(w.level->level == L::elAES_256Bit ? "plain-greek" : "plain-latin");
    // Text and pixels: the two digests after the reader calls.
    const std::regex digestPair("([0-9a-f]{32})  -\n([0-9a-f]{32})  -\n");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(plain, a, digestPair)) << plain;
    ASSERT_TRUE(std::regex_search(o, b, digestPair)) << o;
    EXPECT_EQ(a[1], b[1]) << "text differs";
    EXPECT_EQ(a[2], b[2]) << "pixels differ";
    decrypted += " " + ShellQuote(dir + "/decrypted-" + w.name + ".pdf");
  }

  // The strict audit, per password, and over the decrypted copies.
  std::map<std::string, std::string> byPassword;
  for (const Written& w : files) byPassword[w.OpenWith()] += " " + ShellQuote(w.path);
  for (const auto& [pw, list] : byPassword) {
    const CommandResult r = RunCommand(ShellQuote(audit) + " --password=" + ShellQuote(pw) + list);
    EXPECT_EQ(r.ExitCode, 0) << pw << ": " << r.Output;
  }
  const CommandResult clean = RunCommand(ShellQuote(audit) + decrypted + " " + ShellQuote(plainLatin) + " " +
                                         ShellQuote(plainGreek));
  EXPECT_EQ(clean.ExitCode, 0) << clean.Output;

  // pikepdf opens each file with the user and with the owner password and
  // finds the information dictionary and the links intact.
  std::string py = "import pikepdf\nfiles = [\n";
  for (const Written& w : files)
    py += "  (" + std::string("'") + w.path + "', '" + w.user + "', '" + w.owner + "', " +
          (w.level->level == L::elAES_256Bit ? "True" : "False") + "),\n";
  py += R"(]
greek = '\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u4e2d\u6587'
for path, user, owner, aes in files:
    for pw in {user, owner}:
        with pikepdf.open(path, password=pw) as pdf:
            info = pdf.docinfo
            title = str(info['/Title'])
            want = greek if aes else 'Gr\u00fc\u00dfe'
            uris = []
            launches = []
            for a in pdf.pages[0].get('/Annots', []):
                act = a['/A']
                if '/URI' in act: uris.append(bytes(act['/URI']).decode('latin-1'))
                if '/F' in act: launches.append(bytes(act['/F']).decode('latin-1'))
            ok = (title == want and str(info['/Author']) == 'Anna (B) \\ Berg'
                  and str(info['/Producer']) == 'Scrivane VCL 5.0.0.484'
                  and uris == ['www.example.com'] and launches == ['/c/docs/a (1).pdf'])
            print(('OK ' if ok else 'BAD ') + path + ' ' + repr(pw) + ' ' + repr((title, uris, launches)))
)";
  const std::string result = test::RunPython(py);
  EXPECT_EQ(result.find("BAD "), std::string::npos) << result;
  std::size_t oks = 0;
  for (std::size_t at = result.find("OK "); at != std::string::npos; at = result.find("OK ", at + 3)) ++oks;
  std::size_t opens = 0;
  for (const Written& w : files) opens += w.user == w.owner ? 1 : 2;
  EXPECT_EQ(oks, opens) << result;
}

}  // namespace
}  // namespace km
