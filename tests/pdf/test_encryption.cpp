// Encrypted documents end to end: every level, password pair and permission
// set written by the engine, then read back by qpdf, poppler, pikepdf and the
// strict audit, against the same document written without encryption.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
#include "kmUtils3.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;
using U = TkmUserPermissionsType;
using L = TkmPDFEncryptionLevel;

// One encryption level under test: the tag starts file names, and the revision is the R value qpdf
// must report for files written at that level.
struct LevelCase {
  const char* tag;
  L level;
  int revision;
};
// Level order matters only for the output order in the writers test, which expects rc4-40,
// rc4-128, aes-256 in that sequence.
const LevelCase kLevels[] = {{"rc4-40", L::elRC4_40Bit, 2}, {"rc4-128", L::elRC4_128Bit, 3}, {"aes-256", L::elAES_256Bit, 6}};

struct PasswordCase {
  const char* tag;
  std::string user, owner;
};
// Three password pairs: both empty, only an owner password, and both set, so files exist that open
// without a password and files that need one.
const PasswordCase kPasswords[] = {{"none", "", ""}, {"owner", "", "own"}, {"both", "usr", "own"}};

struct PermissionCase {
  const char* tag;
  TkmUserPermissions set;
  int p40, p128;  // the /P each level writes
};
// Worked values: "none" is -64 at revision 2 and -3904 at 3 and 6, and "print" adds 4 to each.
// "print-hr" stays -60 at revision 2, where it writes the same /P as plain print. At the higher
// revisions it adds a further 2048 (-3900 to -1852).
const PermissionCase kPermissions[] = {
    {"all", {U::AllowCopy, U::AllowModify, U::AllowPrint, U::AllowAnnotation, U::AllowFormFill,
             U::AllowAccessibility, U::AllowDocAssembly, U::AllowHighResPrint}, -4, -4},
    {"none", {}, -64, -3904},
    {"print", {U::AllowPrint}, -60, -3900},
    {"print-hr", {U::AllowPrint, U::AllowHighResPrint}, -60, -1852},
};

// What WriteDocument passes to the engine's encryption settings; an empty optional writes the
// plain document.
struct Encryption {
  L level;
  std::string user, owner;
  TkmUserPermissions permissions;
};

// The texts of the document: Latin under RC4 (which writes text strings in
// Windows-1252), Greek and CJK under AES-256.
std::u16string TitleFor(std::optional<L> level) {
  // An empty optional compares unequal to the AES level, so plain documents get the Latin title
  // unless a level is named; the matrix test passes the AES level to write the Greek reference.
  return level == L::elAES_256Bit ? u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u4E2D\u6587" : u"Gr\u00FC\u00DFe";
}

// One page: text, a link and a launch link, a filled rectangle and a picture;
// the information dictionary; fonts embedded as subsets. Encrypted when asked.
void WriteDocument(const std::string& path, const std::optional<Encryption>& enc, std::optional<L> textLevel) {
  // Every call builds a fresh engine, so documents written one after another share no encryption
  // state.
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
  // The Greek line exists only in AES documents, so the plain reference must be written with the
  // same text level to give matching text and pixel digests.
  if (textLevel == L::elAES_256Bit) e->TextOut(60, 180, u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC");
  e->SetBrush(MakeBrush(0x3366CC));
  e->Rectangle(60, 220, 300, 300, true);
  TBitmap picture = Gradient(40, 30);
  e->DrawImage(TkmRect{320, 220, 480, 340}, picture);
  e->EndDoc();
}

// Each test gets a fixed screen resolution, the test font directory as catalog and a fixed epoch;
// AesOutputRepeatsUnderSourceDateEpochOnly relies on the epoch making two AES writes identical.
class PDFEncryption : public ::testing::Test {
 protected:
  ScopedScreenResolution screen{96, 96};
  ScopedFontCatalog catalog{FontCatalog::FromDirectory(test::TestFontDir::Path())};
  ScopedEpoch epoch{"1700000000"};
};

// One encrypted file of the matrix, named "<level>-<passwords>-<permissions>", for example
// "aes-256-both-print"; the three pointers point into the static case tables.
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
  // A header line starts each part, which runs up to the next "==== " or to the end. For "====
  // a\nX\n==== b\nY" the map is {a: "X\n", b: "Y"}. A repeated name keeps the last part.
  std::map<std::string, std::string> parts;
  const std::regex head("==== (\\S+)\n");
  auto it = std::sregex_iterator(out.begin(), out.end(), head);
  for (; it != std::sregex_iterator(); ++it) {
    // The part starts just after the header's newline, so the header itself is never in the part.
    const std::size_t from = static_cast<std::size_t>(it->position() + it->length());
    const std::size_t to = out.find("==== ", from);
    parts[(*it)[1]] = out.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return parts;
}

std::string PasswordArg(const std::string& flag, const std::string& password) {
  // Empty passwords add no flag at all, so readers open such files without one. Otherwise the flag
  // is followed by the quoted password, giving for example " -upw " and the quoted "usr".
  return password.empty() ? std::string() : " " + flag + ShellQuote(password);
}

TEST_F(PDFEncryption, EveryLevelPasswordAndPermissionReadsBackLikeThePlainDocument) {
  // md5sum digests the reader output, so the comparison needs no reference files on disk.
  for (const char* tool : {"qpdf", "pdftotext", "pdftoppm", "md5sum"}) ASSERT_TRUE(HaveProgram(tool)) << tool;
  const std::string audit = std::string(KM_TOOLS_DIR) + "/pdf-audit";
  const std::string dir = MakeScratchDir("pdf-encryption-matrix");

  // The plain documents and their text and pixels.
  const std::string plainLatin = dir + "/plain-latin.pdf", plainGreek = dir + "/plain-greek.pdf";
  // The RC4 level only selects the Latin texts here; nothing is encrypted.
  WriteDocument(plainLatin, std::nullopt, L::elRC4_128Bit);
  WriteDocument(plainGreek, std::nullopt, L::elAES_256Bit);
  std::vector<Written> files;
  // 3 levels × 3 password pairs × 4 permission sets give 36 encrypted files.
  for (const LevelCase& l : kLevels)
    for (const PasswordCase& p : kPasswords)
      for (const PermissionCase& m : kPermissions) {
        // The path is filled in on the next line because it is built from the name.
        Written w{std::string(l.tag) + "-" + p.tag + "-" + m.tag, "", p.user, p.owner, &l, &p, &m};
        w.path = dir + "/" + w.name + ".pdf";
        WriteDocument(w.path, Encryption{l.level, p.user, p.owner, m.set}, l.level);
        files.push_back(w);
      }

  // One shell for every reader call; its output is split per file.
  auto digests = [](const std::string& path, const std::string& pw) {
    // Each call prints two md5sum lines, the text first and the 24 dpi raster second; the
    // digestPair regex below depends on that order.
    return "pdftotext" + PasswordArg("-upw ", pw) + " " + ShellQuote(path) + " - | md5sum; pdftoppm -r 24" +
           PasswordArg("-upw ", pw) + " " + ShellQuote(path) + " | md5sum; ";
  };
  // All reader calls go into one shell run, which keeps it to a single process start for 38
  // documents.
  std::string script = "echo '==== plain-latin'; " + digests(plainLatin, "") + "echo '==== plain-greek'; " +
                       digests(plainGreek, "");
  for (const Written& w : files) {
    const std::string q = ShellQuote(w.path);
    script += "echo '==== " + w.name + "'; ";
    // Opened with the owner password, qpdf prints the whole encryption dictionary, including the R
    // and P lines checked below.
    script += "qpdf --show-encryption --password=" + ShellQuote(w.owner) + " " + q + "; ";
    script += "qpdf --show-encryption --password=" + ShellQuote(w.user) + " " + q + " | grep 'User password'; ";
    // The exit status is echoed as "requires=N" because it would otherwise be lost inside the
    // shared script.
    script += "qpdf --requires-password " + q + "; echo \"requires=$?\"; ";
    // Digests use the user password, which is empty for the "none" and "owner" pairs; those files
    // must still open.
    script += digests(w.path, w.user);
    // OpenWith gives the "owner" pair its owner password, because the user password is empty
    // there. The decrypted copies land next to the originals for the audit further down.
    script += "qpdf --decrypt --password=" + ShellQuote(w.OpenWith()) + " " + q + " " +
              ShellQuote(dir + "/decrypted-" + w.name + ".pdf") + "; echo \"decrypt=$?\"; ";
  }
  // Everything after the first header is keyed by file name; a missing part means the script
  // stopped before that file.
  const std::map<std::string, std::string> out = SplitByFile(RunCommand(script).Output);
  ASSERT_TRUE(out.count("plain-latin") && out.count("plain-greek"));
  std::string decrypted;
  for (const Written& w : files) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(out.count(w.name));
    const std::string& o = out.at(w.name);
    // Revision 2 is the 40-bit level and takes the 40-bit /P; revisions 3 and 6 share p128.
    const int P = w.level->revision == 2 ? w.permissions->p40 : w.permissions->p128;
    EXPECT_NE(o.find("R = " + std::to_string(w.level->revision) + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find("P = " + std::to_string(P) + "\n"), std::string::npos) << o;
    // The owner password recovers the user password of the RC4 levels; the
    // user password is shown as itself at every level.
    EXPECT_NE(o.find("User password = " + w.user + "\n"), std::string::npos) << o;
    // The test reads exit status 3 as "opens without a password" and 0 as "needs one", matching
    // whether the user password is empty.
    EXPECT_NE(o.find(w.user.empty() ? "requires=3" : "requires=0"), std::string::npos) << o;
    EXPECT_NE(o.find("decrypt=0"), std::string::npos) << o;
    // Each encrypted file is compared with the plain document carrying the same texts: Greek for
    // AES, Latin for both RC4 levels.
    const std::string& plain = out.at(w.level->level == L::elAES_256Bit ? "plain-greek" : "plain-latin");
    // Text and pixels: the two digests after the reader calls.
    const std::regex digestPair("([0-9a-f]{32})  -\n([0-9a-f]{32})  -\n");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_search(plain, a, digestPair)) << plain;
    // regex_search takes the first pair of digest lines in the part, which comes after the qpdf
    // lines because the script prints the digests later.
    ASSERT_TRUE(std::regex_search(o, b, digestPair)) << o;
    EXPECT_EQ(a[1], b[1]) << "text differs";
    EXPECT_EQ(a[2], b[2]) << "pixels differ";
    decrypted += " " + ShellQuote(dir + "/decrypted-" + w.name + ".pdf");
  }

  // The strict audit, per password, and over the decrypted copies.
  std::map<std::string, std::string> byPassword;
  // Grouping by OpenWith gives three audit runs of 12 files each: passwords "", "own" and "usr".
  for (const Written& w : files) byPassword[w.OpenWith()] += " " + ShellQuote(w.path);
  for (const auto& [pw, list] : byPassword) {
    const CommandResult r = RunCommand(ShellQuote(audit) + " --password=" + ShellQuote(pw) + list);
    EXPECT_EQ(r.ExitCode, 0) << pw << ": " << r.Output;
  }
  // The decrypted copies and both plain documents go to the audit without a password; they must
  // all pass as unencrypted files.
  const CommandResult clean = RunCommand(ShellQuote(audit) + decrypted + " " + ShellQuote(plainLatin) + " " +
                                         ShellQuote(plainGreek));
  EXPECT_EQ(clean.ExitCode, 0) << clean.Output;

  // pikepdf opens each file with the user and with the owner password and
  // finds the information dictionary and the links intact.
  std::string py = "import pikepdf\nfiles = [\n";
  // Each file becomes a tuple of path, user, owner and an AES flag. The flag decides which title
  // the Python code expects.
  for (const Written& w : files)
    py += "  (" + std::string("'") + w.path + "', '" + w.user + "', '" + w.owner + "', " +
          (w.level->level == L::elAES_256Bit ? "True" : "False") + "),\n";
  // A Python set of {user, owner} opens the "none" files only once, since both passwords are
  // empty; launch targets are expected in the PDF file-name form, not as the Windows path given to
  // TextOut.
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
  // Any failed open or mismatch prints a BAD line, which is shown in full with the title and links
  // it found.
  EXPECT_EQ(result.find("BAD "), std::string::npos) << result;
  std::size_t oks = 0;
  for (std::size_t at = result.find("OK "); at != std::string::npos; at = result.find("OK ", at + 3)) ++oks;
  std::size_t opens = 0;
  // Expected OK lines: 12 files with equal passwords open once and 24 open twice, giving 60.
  for (const Written& w : files) opens += w.user == w.owner ? 1 : 2;
  EXPECT_EQ(oks, opens) << result;
}


// ---- Encryption is decided once per document -----------------------------------------

// Two pages of text; `middle` runs between them.
void WriteTwoPages(TkmPDFEngine& e, const std::function<void()>& middle) {
  // Runs BeginDoc itself, so encryption settings made before the call are the ones the document
  // starts with.
  e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  e.BeginDoc();
  TFont f;
  f.SetName(u"DejaVu Sans");
  f.SetSize(12);
  e.SetFont(f);
  e.TextOut(60, 60, u"first page");
  // `middle` runs after page one has been written and before the next page starts, so its changes
  // fall inside a document already begun.
  middle();
  e.NewPage();
  e.TextOut(60, 60, u"second page");
  e.EndDoc();
}

// The encryption settings are taken at BeginDoc; changes made later, or a new settings object,
// apply only to the next document.
TEST_F(PDFEncryption, SettingsChangedDuringADocumentTakeEffectWithTheNext) {
  const std::string dir = MakeScratchDir("pdf-encryption-once");
  const std::string audit = std::string(KM_TOOLS_DIR) + "/pdf-audit";
  {
    // Switched off, relevelled, re-passworded and even replaced mid-document:
    // the file stays encrypted the way it started.
    auto e = NewLetterEngine<TkmPDFEngine>(dir + "/started-on.pdf");
    // No level is set here, and the check below expects revision 3, the RC4 128-bit one; the
    // mid-document switch to 40-bit and to AES must not show.
    e->GetEncryption().SetEnabled(true);
    e->GetEncryption().SetUserPassword("usr");
    WriteTwoPages(*e, [&] {
      e->GetEncryption().SetEnabled(false);
      e->GetEncryption().SetLevel(L::elRC4_40Bit);
      e->GetEncryption().SetUserPassword("other");
      auto fresh = std::make_unique<TkmPDFEncryptionSettings>();
      fresh->SetEnabled(true);
      fresh->SetLevel(L::elAES_256Bit);
      e->SetEncryption(std::move(fresh));
    });
    // Only the password given before BeginDoc, "usr", must open the file, not "other".
    const CommandResult show = RunCommand("qpdf --show-encryption --password=usr " + ShellQuote(dir + "/started-on.pdf"));
    EXPECT_NE(show.Output.find("R = 3\n"), std::string::npos) << show.Output;
    const CommandResult r = RunCommand(ShellQuote(audit) + " --password=usr " + ShellQuote(dir + "/started-on.pdf"));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // Finding the text of the second page shows the pages written after the change are encrypted
    // the same way and readable.
    EXPECT_NE(RunCommand("pdftotext -upw usr " + ShellQuote(dir + "/started-on.pdf") + " -").Output.find("second page"),
              std::string::npos);
  }
  {
    // Switched on mid-document: the file stays plain, and whole.
    auto e = NewLetterEngine<TkmPDFEngine>(dir + "/started-off.pdf");
    WriteTwoPages(*e, [&] {
      e->GetEncryption().SetEnabled(true);
      e->GetEncryption().SetLevel(L::elAES_256Bit);
    });
    // qpdf exits with 2 for a file without encryption, unlike 0 or 3 for encrypted files in the
    // matrix test.
    EXPECT_EQ(RunCommand("qpdf --requires-password " + ShellQuote(dir + "/started-off.pdf")).ExitCode, 2);  // 2: not encrypted
    // The raw file must hold no /Encrypt entry at all, not merely an unused one.
    EXPECT_EQ(ReadWholeFile(dir + "/started-off.pdf").find("/Encrypt"), std::string::npos);
    const CommandResult r = RunCommand(ShellQuote(audit) + " " + ShellQuote(dir + "/started-off.pdf"));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // The next document follows the settings as they are now.
    WriteTwoPages(*e, [] {});
    // "/V 5/R 6" is the dictionary AES-256 writes, so this shows the second document picked up the
    // settings.
    EXPECT_NE(ReadWholeFile(dir + "/started-off.pdf").find("/V 5/R 6"), std::string::npos);
  }
}

// ---- Refusals at BeginDoc -----------------------------------------------------------

TEST_F(PDFEncryption, PDFAAndPasswordsTheLevelCannotTakeFailBeginDoc) {
  struct Case {
    const char* name;
    TkmPDFVersion version;
    L level;
    std::string user, owner;
    const char* message;
  };
  // The two PDF/A cases are refused whatever the passwords are; the RC4 cases are refused because
  // a password, user or owner, holds characters outside Windows-1252.
  const Case cases[] = {
      {"pdfa-1b", TkmPDFVersion::PDFA_VER1B, L::elAES_256Bit, "", "", "PDF/A does not allow encryption"},
      {"pdfa-3b", TkmPDFVersion::PDFA_VER3B, L::elRC4_128Bit, "usr", "", "PDF/A does not allow encryption"},
      {"rc4-cyrillic", TkmPDFVersion::PDF_VER14, L::elRC4_128Bit, "\xD0\xBF\xD0\xB0\xD1\x80", "", "Windows-1252"},
      {"rc4-cjk-owner", TkmPDFVersion::PDF_VER17, L::elRC4_40Bit, "", "\xE5\xAF\x86", "Windows-1252"},
  };
  const std::string dir = MakeScratchDir("pdf-encryption-refused");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = NewLetterEngine<TkmPDFEngine>(dir + "/" + c.name + ".pdf");
    e->SetPDFVersion(c.version);
    e->GetEncryption().SetEnabled(true);
    e->GetEncryption().SetLevel(c.level);
    e->GetEncryption().SetUserPassword(c.user);
    e->GetEncryption().SetOwnerPassword(c.owner);
    // BeginDoc must throw EkmError; if it returns, the case fails but the status and file checks
    // still run.
    try {
      e->BeginDoc();
      ADD_FAILURE() << "BeginDoc accepted the settings";
    } catch (const EkmError& error) {
      EXPECT_NE(error.Message().find(c.message), std::string::npos) << error.Message();
    }
    // A refused BeginDoc must leave the engine in the error state and create no file.
    EXPECT_EQ(e->GetEngineStatus(), TkmEngineStatus::esError);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.name + ".pdf"));
  }
}

TEST_F(PDFEncryption, AesPasswordsAreUtf8AndRC4OnesWindows1252) {
  struct Case {
    const char* name;
    L level;
    std::string user, owner;
  };
  // The same passwords work as UTF-8 under AES; under RC4 only the Latin pair is given, since only
  // characters Windows-1252 holds are accepted at that level.
  const Case cases[] = {
      {"aes-cyrillic-cjk", L::elAES_256Bit, "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",
       "\xE5\xAF\x86\xE7\xA0\x81"},
      {"rc4-latin", L::elRC4_128Bit, "Gr\xC3\xBC\xC3\x9F" "e", "\xC3\xA9t\xC3\xA9"},
  };
  const std::string dir = MakeScratchDir("pdf-encryption-passwords");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name + ".pdf";
    WriteDocument(path, Encryption{c.level, c.user, c.owner, {U::AllowPrint}}, c.level);
    // Each password of the pair must open the file on its own.
    for (const std::string& pw : {c.user, c.owner}) {
      const CommandResult r = RunCommand("qpdf --check --password=" + ShellQuote(pw) + " " + ShellQuote(path));
      EXPECT_EQ(r.ExitCode, 0) << r.Output;
    }
    EXPECT_NE(RunCommand("qpdf --check --password=wrong " + ShellQuote(path)).ExitCode, 0);
    // pikepdf hands a text password over as UTF-8: RC4 passwords are their
    // Windows-1252 bytes.
    const std::string encode = c.level == L::elAES_256Bit ? "pw" : "pw.encode('cp1252')";
    const std::string py = "import pikepdf\nfor pw in ['" + c.user + "', '" + c.owner + "']:\n"
                           "    with pikepdf.open('" + path + "', password=" + encode + ") as pdf:\n"
                           "        print('opened', len(pdf.pages))\n";
    // Both opens of the one-page document must succeed; one line per password.
    EXPECT_EQ(test::RunPython(py), "opened 1\nopened 1\n");
  }
}

// ---- Text strings -----------------------------------------------------------------

TEST_F(PDFEncryption, TextStringsUnderRC4AreWindows1252WithoutMarkAndLoseOtherCharacters) {
  const std::string dir = MakeScratchDir("pdf-encryption-text");
  struct Case {
    const char* name;
    L level;
    const char* title;  // as pikepdf reads it, UTF-8
    bool mark;
  };
  // The title holds a Latin part and an omega. RC4 turns the omega into '?' and writes no mark,
  // and AES keeps it behind a FE FF mark.
  const Case cases[] = {
      {"rc4-40", L::elRC4_40Bit, "Gr\xC3\xBC\xC3\x9F" "e ?", false},
      {"rc4-128", L::elRC4_128Bit, "Gr\xC3\xBC\xC3\x9F" "e ?", false},
      {"aes-256", L::elAES_256Bit, "Gr\xC3\xBC\xC3\x9F" "e \xCE\xA9", true},
  };
  std::string py = "import pikepdf\n";
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name + ".pdf";
    auto e = NewLetterEngine<TkmPDFEngine>(path);
    e->GetDocInfo().SetTitle(u"Gr\u00FC\u00DFe \u03A9");
    e->GetEncryption().SetEnabled(true);
    e->GetEncryption().SetLevel(c.level);
    e->BeginDoc();
    e->EndDoc();
    // The files are opened without a password since none was set; the first two bytes of the raw
    // title show whether the UTF-16 mark FE FF was written.
    py += "t = pikepdf.open('" + path + "').docinfo.Title\nprint(repr(str(t)), bytes(t)[:2] == b'\\xfe\\xff')\n";
  }
  const std::string out = test::RunPython(py);
  std::string expected;
  for (const Case& c : cases) expected += "'" + std::string(c.title) + "' " + (c.mark ? "True" : "False") + "\n";
  EXPECT_EQ(out, expected);
}

// ---- Reproducible output ----------------------------------------------------------

TEST_F(PDFEncryption, AesOutputRepeatsUnderSourceDateEpochOnly) {
  const std::string dir = MakeScratchDir("pdf-encryption-repeat");
  auto write = [&](const std::string& name) {
    // The same passwords and empty permissions each time, so only the epoch can make the outputs
    // differ.
    WriteDocument(dir + "/" + name, Encryption{L::elAES_256Bit, "usr", "own", {}}, L::elAES_256Bit);
    return ReadWholeFile(dir + "/" + name);
  };
  // The file name seeds the identifier: both runs use the same one.
  const std::string a = write("same.pdf");
  const std::string b = write("same.pdf");
  EXPECT_EQ(a, b);
  // Removing the epoch for the rest of the test lets the two later writes differ, presumably in
  // their random parts.
  ScopedEpoch none(nullptr);
  const std::string c = write("same.pdf");
  const std::string d = write("same.pdf");
  EXPECT_NE(c, d);
  // Only the last write is left on disk; it must still pass a check with the user password.
  EXPECT_EQ(RunCommand("qpdf --check --password=usr " + ShellQuote(dir + "/same.pdf")).ExitCode, 0);
}

// ---- The strings and streams of the writers to come --------------------------------

// An engine that writes, through the vocabulary and the stream call, the kinds
// of values the attachment, annotation, action, form and signature writers
// will: file names, descriptions and dates as literal and text strings, file
// names and paths in hexadecimal, embedded files, a script, a signature
// field's name and a metadata stream.
class FutureWritersEngine : public TkmPDFEngine {
 public:
  // Each constant holds characters that need escaping in a literal string (parentheses, backslash)
  // or non-ASCII text. The test checks they survive encryption in every string form.
  static constexpr const char* kFileName = "inv(1)\\x.xml";
  static constexpr const char* kFileData = "<invoice>42</invoice>\n";
  static constexpr const char* kDate = "D:20231114221320+05'30'";
  static constexpr const char* kPath = "../other (1).pdf";
  static constexpr const char16_t* kScript = u"app.alert('Gr\u00FC\u00DFe \u03A9 \u4E2D');";
  static constexpr const char* kFieldName = "Sig(1)\\a";
  static constexpr const char* kXmp = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                                      "<?xpacket end='w'?>";

 protected:
  // An embedded file: compressed, with its dates among the parameters.
  int WriteEmbeddedFile() {
    // Writes the file data as a compressed stream object and returns its object number for the
    // annotation and the file entry to reference.
    const int n = GetNewObjNo();
    TMemoryStream data;
    data.WriteString(kFileData);
    TkmPDFStreamOptions options;
    options.Compress = true;
    FWriter.WriteStreamObj(n, data, options, [](TkmPDFValues& d, std::int64_t length) {
      d.Key("Type").Space().Name("EmbeddedFile").Key("Subtype").Space().Name("text/xml").Key("Length").Int(length);
      // Params Size is the uncompressed size, 22 bytes for kFileData, while Length is whatever
      // length the stream writer passes to the callback.
      d.Key("Filter").Name("FlateDecode").Key("Params").Space().BeginDict().Key("Size").Int(std::string(kFileData).size());
      d.Key("CreationDate").Literal(kDate).Key("ModDate").Literal(kDate).EndDict().NewLine();
    });
    return n;
  }

  // Writes four annotations for the current page (last in FPageList) and appends their references
  // to FAnnots. It also sets FSignatureField, which GetInteractiveCatalogEntries reads.
  void CollectPageAnnotations() override {
    const int page = FPageList.back()->FObjNo;
    // A file attachment annotation: dates, texts, its file name in hexadecimal.
    const int file = WriteEmbeddedFile();
    const int attachment = GetNewObjNo();
    std::string a;
    // The value builder is given the number of the object it fills, so its strings belong to that
    // object under encryption.
    TkmPDFValues v = FWriter.Values(a, attachment);
    v.Key("Type").Name("Annot").Key("Subtype").Space().Name("FileAttachment").Key("Rect").Space().BeginArray();
    v.Int(10).Int(10).Int(30).Int(30).EndArray().Key("Contents").Space().Text(u"Anhang \u00E4");
    v.Key("T").Space().Text(u"Anna").Key("M").Literal(kDate).Key("FS").Space().BeginDict().Key("Type").Name("Filespec");
    // The file name goes out in hexadecimal, so the raw file must not contain its hex form either,
    // which the test checks with GetHexOfStr.
    v.Key("F").Space().Hex(kFileName).Key("EF").BeginDict().Key("F").Ref(file).EndDict().EndDict().NewLine();
    WriteObj(a, attachment, true);
    // Remote go-to and launch actions with their paths in hexadecimal.
    const int goTo = GetNewObjNo();
    std::string g;
    TkmPDFValues w = FWriter.Values(g, goTo);
    w.Key("Type").Name("Annot").Key("Subtype").Name("Link").Key("Rect").Space().BeginArray().Int(40).Int(10).Int(60);
    w.Int(30).EndArray().Key("A").BeginDict().Key("S").Name("GoToR").Key("F").Space().Hex(kPath).Key("D");
    w.BeginArray().Int(0).Name("Fit").EndArray().Key("NewWindow").Bool(true).EndDict().NewLine();
    WriteObj(g, goTo, true);
    const int launch = GetNewObjNo();
    std::string l;
    TkmPDFValues x = FWriter.Values(l, launch);
    x.Key("Type").Name("Annot").Key("Subtype").Name("Link").Key("Rect").Space().BeginArray().Int(70).Int(10).Int(90);
    x.Int(30).EndArray().Key("A").BeginDict().Key("S").Name("Launch").Key("F").Space().Hex(kPath).EndDict().NewLine();
    WriteObj(l, launch, true);
    // A signature field: its name escaped and encrypted.
    FSignatureField = GetNewObjNo();
    std::string f;
    TkmPDFValues y = FWriter.Values(f, FSignatureField);
    y.Key("Type").Space().Name("Annot").Space().Key("Subtype").Space().Name("Widget").Space().Key("Rect").Space();
    y.BeginArray().Int(100).Int(10).Int(200).Int(40).EndArray().Space().Key("P").Space().Ref(page);
    y.Key("FT").Space().Name("Sig").Space().Key("Ff").Int(0).Space().Key("MK").Space().BeginDict().EndDict().Space();
    // The field name is a literal with parentheses and a backslash; the test reads it back byte
    // for byte.
    y.Key("T").Space().Literal(kFieldName).Space().NewLine();
    WriteObj(f, FSignatureField, true);
    FAnnots += " " + MakeObjRef(attachment) + " " + MakeObjRef(goTo) + " " + MakeObjRef(launch) + " " +
               MakeObjRef(FSignatureField);
  }

  // Writes a second embedded file with its file entry, the name tree over it, a script action and
  // a metadata stream. It sets FNames, FScript and FMetadata for the catalog.
  void WriteInteractiveObjects() override {
    // An attachment: the file entry with name, description and the
    // name tree that finds it by name.
    const int file = WriteEmbeddedFile();
    const int fileEntry = GetNewObjNo();
    std::string s;
    TkmPDFValues v = FWriter.Values(s, fileEntry);
    v.Key("F").Literal(kFileName).Key("Type").Name("Filespec").Key("EF").BeginDict().Key("F").Ref(file);
    // UF is written twice, first as a reference inside EF and then as a text string; pikepdf's
    // a.obj.UF must read back as the file name.
    v.Key("UF").Ref(file).EndDict().NewLine().Key("AFRelationship").Name("Alternative").Key("UF");
    v.Text(u"inv(1)\\x.xml").Space().Key("Desc").Text(u"Rechnung (\u00E4)").NewLine();
    WriteObj(s, fileEntry, true);
    FNames = GetNewObjNo();
    std::string n;
    // The names array holds the file name as key, then the reference to the file entry; qpdf finds
    // the attachment through it.
    FWriter.Values(n, FNames).BeginDict().Key("Names").BeginArray().Literal(kFileName).Space().Ref(fileEntry).EndArray().EndDict();
    WriteObj(n, FNames, true);
    // A document script.
    FScript = GetNewObjNo();
    std::string j;
    // UnicodeText writes the script with a FE FF mark at every level, unlike Text under RC4, as
    // the test's expected "feff" shows.
    FWriter.Values(j, FScript).BeginDict().Key("S").Name("JavaScript").Key("JS").UnicodeText(kScript).EndDict();
    WriteObj(j, FScript, true);
    // The metadata stream, uncompressed.
    FMetadata = GetNewObjNo();
    TMemoryStream xmp;
    xmp.WriteString(kXmp);
    // Empty options leave the metadata uncompressed, so a plain write would expose "xpacket" in
    // the raw file.
    FWriter.WriteStreamObj(FMetadata, xmp, {}, [](TkmPDFValues& d, std::int64_t length) {
      d.Key("Type").Space().Name("Metadata").NewLine().Key("Subtype").Space().Name("XML").NewLine();
      d.Key("Length").Int(length).NewLine();
    });
  }

  // Relies on both writer overrides having run first; until then the four fields are 0 and the
  // entries would reference object 0.
  std::string GetInteractiveCatalogEntries() override {
    std::string s;
    TkmPDFValues v = FWriter.Values(s, 1);
    v.Key("Names").BeginDict().Key("EmbeddedFiles").Ref(FNames).EndDict().Key("OpenAction").Ref(FScript);
    v.Key("Metadata").Ref(FMetadata).Key("AcroForm").BeginDict().Key("Fields").BeginArray().Ref(FSignatureField);
    v.EndArray().EndDict();
    return s;
  }

 private:
  // Object numbers handed from the writer overrides to the catalog entries.
  int FNames = 0, FScript = 0, FMetadata = 0, FSignatureField = 0;
};

TEST_F(PDFEncryption, StringsAndStreamsOfTheWritersToComeAreEncryptedWithTheirObjects) {
  const std::string dir = MakeScratchDir("pdf-encryption-writers");
  const std::string audit = std::string(KM_TOOLS_DIR) + "/pdf-audit";
  using F = FutureWritersEngine;
  std::string py = "import pikepdf, zlib\n";
  for (const LevelCase& l : kLevels) {
    const std::string path = dir + "/" + l.tag + ".pdf";
    // The same subclass is written at each level with user password "usr", so every file is read
    // with that password below.
    auto e = NewLetterEngine<F>(path);
    e->GetEncryption().SetEnabled(true);
    e->GetEncryption().SetLevel(l.level);
    e->GetEncryption().SetUserPassword("usr");
    e->BeginDoc();
    e->EndDoc();
    // Nothing of the plain values is left in the file.
    const std::string raw = ReadWholeFile(path);
    // Each value is checked in its literal, escaped and hexadecimal forms. The script, the XMP
    // packet and the description must not show either.
    for (const std::string& plain : {std::string("inv(1)"), std::string("inv\\(1\\)"), GetHexOfStr(F::kFileName),
                                    std::string("D:2023"), GetHexOfStr("../other"), std::string("Sig\\(1\\)"),
                                    std::string("xpacket"), std::string("Rechnung"), std::string("app.alert")})
      EXPECT_EQ(raw.find(plain), std::string::npos) << l.tag << ": " << plain;
    // The audit must accept the file with the new kinds of objects, not just decrypt it.
    const CommandResult check = RunCommand(ShellQuote(audit) + " --password=usr " + ShellQuote(path));
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    const CommandResult shown =
        RunCommand("qpdf --password=usr --show-attachment=" + ShellQuote(F::kFileName) + " " + ShellQuote(path));
    // qpdf must decrypt the attachment found by its name through the name tree and return exactly
    // the original bytes.
    EXPECT_EQ(shown.Output, F::kFileData) << l.tag;
    py += "p = pikepdf.open('" + path + "', password='usr')\nprint('" + l.tag + "')\n";
    py += R"(a = p.attachments['inv(1)\\x.xml']
print(a.get_file().read_bytes().decode(), str(a.description), str(a.obj.UF))
annots = p.pages[0].Annots
f = annots[0]
print(str(f.Contents), str(f.T), bytes(f.M).decode(), bytes(f.FS.F).decode(), f.FS.EF.F.read_bytes().decode(), bytes(f.FS.EF.F.Params.CreationDate).decode())
print(bytes(annots[1].A.F).decode(), bytes(annots[2].A.F).decode(), bytes(annots[3].T).decode())
print(str(p.Root.OpenAction.JS), bytes(p.Root.OpenAction.JS)[:2].hex())
print(p.Root.Metadata.read_bytes().decode())
)";
  }
  const std::string out = test::RunPython(py);
  // One block per level: attachment data, description and UF, then the annotation's texts, dates
  // and file data. The two link paths and the field name follow, then the script with its mark,
  // then the metadata.
  const std::string each = std::string(F::kFileData) + " Rechnung (\u00E4) inv(1)\\x.xml\n" + "Anhang \u00E4 Anna " +
                           F::kDate + " " + F::kFileName + " " + F::kFileData + " " + F::kDate + "\n" + F::kPath + " " +
                           F::kPath + " " + F::kFieldName + "\n" + "app.alert('Gr\u00FC\u00DFe \u03A9 \u4E2D'); feff\n" +
                           F::kXmp + "\n";
  // All three levels must read back the same block; only the tag line before each differs.
  EXPECT_EQ(out, "rc4-40\n" + each + "rc4-128\n" + each + "aes-256\n" + each);
}

}  // namespace
}  // namespace km
