/*
 * Tests the TrueType layer: reading a font's table directory and cmap, building subsets and
 * whole-face files for embedding, table checksums, and rejecting damaged input. Each test loads
 * font bytes through Bytes, calls the functions under test, and checks the result against an
 * independent reader: fontTools run through RunPython, or FreeType through LoadWithFreeType.
 * Output that fontTools must parse goes to a temporary file from WriteTemp, which each test
 * removes once Python has run. The malformed-input tests edit copies of the bytes with Put16 and
 * Put32 at offsets found in the undamaged face's directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../platform/kmTestFonts.h"
#include "kmFontFace.h"
#include "kmFontHandles.h"
#include "kmTrueType.h"
#include "kmTrueTypeSubset.h"

namespace km {
namespace {

using test::RunPython;
using test::TestFontDir;

// Installed system fonts, read from their fixed paths instead of the test font directory.
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// Reads each path once and keeps the bytes in a static map, so tests can share one large file; the
// returned reference stays valid because std::map never moves its nodes.
const std::vector<std::uint8_t>& Bytes(const std::string& path) {
  static std::map<std::string, std::vector<std::uint8_t>> cache;
  auto it = cache.find(path);
  if (it == cache.end()) it = cache.emplace(path, ReadFileBytes(path)).first;
  EXPECT_FALSE(it->second.empty()) << path;
  return it->second;
}

// The file goes beside the test font directory, named after that directory plus "_" and name; the
// caller deletes it when done.
std::string WriteTemp(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  std::string path = TestFontDir::Path() + "/../" + std::filesystem::path(TestFontDir::Path()).filename().string() +
                     "_" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// Loads font bytes with FreeType; returns the glyph count, or -1 when it
// fails. Also loads every glyph of `glyphs` and reports one without an outline.
// (A subset has no 'name' table, so FreeType gives it no family name.)
long LoadWithFreeType(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint16_t>& glyphs = {}) {
  FtLibraryShared lib = FreeTypeLibrary();
  FT_Face raw = nullptr;
  // FreeType reads the caller's buffer in place, so bytes must outlive the face; here the face is
  // released before the function returns.
  if (FT_New_Memory_Face(lib.get(), bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &raw) != 0) return -1;
  FtFacePtr face(raw);
  for (std::uint16_t g : glyphs) {
    // FT_LOAD_NO_SCALE loads the raw outline in font units; a glyph that a subset emptied would
    // give zero points below.
    EXPECT_EQ(FT_Load_Glyph(face.get(), g, FT_LOAD_NO_SCALE), 0) << "glyph " << g;
    EXPECT_GT(face->glyph->outline.n_points, 0) << "glyph " << g;
  }
  // A subset keeps the original glyph numbering, so its count should match the source font's
  // count.
  return face->num_glyphs;
}

TEST(TrueTypeDirectory, MatchesFontToolsForAFontAndEveryFaceOfACollection) {
  // Python prints one line per face, the single font first and then each collection face, each
  // line as tag:offset:length sorted by tag.
  std::string out = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "from fontTools.ttLib.ttCollection import TTCollection\n"
      "def show(font):\n"
      "  r=font.reader\n"
      "  print(' '.join('%s:%d:%d' % (t, r.tables[t].offset, r.tables[t].length) for t in sorted(r.tables.keys())))\n"
      "show(TTFont('" + kLiberation + "'))\n"
      "for f in TTCollection('" + kZenHei + "').fonts: show(f)\n");
  std::istringstream lines(out);
  // Builds the same tag:offset:length line from ReadFace so the two strings can be compared
  // directly.
  auto mine = [](const std::string& path, int index) {
    std::optional<TkmSfntFace> face = ReadFace(Bytes(path), index);
    EXPECT_TRUE(face.has_value());
    std::vector<TkmTableRecord> tables = face ? face->Tables : std::vector<TkmTableRecord>{};
    // Tags are packed big-endian, so numeric order matches the byte-by-byte string order that
    // Python sorts by.
    std::sort(tables.begin(), tables.end(), [](auto& a, auto& b) { return a.Tag < b.Tag; });
    std::string s;
    for (const TkmTableRecord& r : tables) {
      if (!s.empty()) s += ' ';
      // Unpacks the tag from its high byte down, for example 0x676C7966 gives "glyf".
      for (int k = 3; k >= 0; --k) s += static_cast<char>(r.Tag >> (8 * k));
      s += ":" + std::to_string(r.Offset) + ":" + std::to_string(r.Length);
    }
    return s;
  };
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(mine(kLiberation, 0), line);
  // The collection holds three faces, so index 3 below is the first index out of range.
  ASSERT_EQ(FaceCount(Bytes(kZenHei)), 3);
  for (int i = 0; i < 3; ++i) {
    std::getline(lines, line);
    EXPECT_EQ(mine(kZenHei, i), line) << "face " << i;
  }
  EXPECT_FALSE(ReadFace(Bytes(kZenHei), 3));
  EXPECT_FALSE(ReadFace(Bytes(kLiberation), 1));
  EXPECT_FALSE(ReadFace(Bytes(kLiberation), -1));
  // A single font has its directory at the start of the file, unlike a collection face.
  EXPECT_EQ(FaceDirectoryOffset(Bytes(kLiberation), 0), 0u);
}

TEST(TrueTypeCharMap, UnicodeMapMatchesFontTools) {
  // Takes the first Windows Unicode subtable, (3,0) or (3,1), and prints code:glyph pairs sorted
  // by code, leaving out 0xFFFF.
  std::string out = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "for path in ['" + kLiberation + "', '" + TestFontDir::File("KmTestSymbol.ttf") + "']:\n"
      "  f=TTFont(path)\n"
      "  t=[s for s in f['cmap'].tables if s.platformID==3 and s.platEncID in (0,1)][0]\n"
      "  g=f.getGlyphOrder(); ids={n:i for i,n in enumerate(g)}\n"
      "  print(' '.join('%d:%d' % (c, ids[n]) for c,n in sorted(t.cmap.items()) if c!=0xFFFF))\n");
  std::istringstream lines(out);
  for (const std::string& path : {kLiberation, TestFontDir::File("KmTestSymbol.ttf")}) {
    // Comparing sorted lists keeps the check independent of the order in which ReadUnicodeCharMap
    // returns entries.
    std::vector<TkmCharGlyph> map = ReadUnicodeCharMap(Bytes(path), 0);
    // fontTools leaves out codes that map to glyph 0; so does this comparison.
    std::string mine;
    std::vector<TkmCharGlyph> sorted = map;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.Char < b.Char; });
    for (const TkmCharGlyph& e : sorted) {
      if (e.Glyph == 0) continue;
      if (!mine.empty()) mine += ' ';
      mine += std::to_string(e.Char) + ":" + std::to_string(e.Glyph);
    }
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(mine, line) << path;
    EXPECT_FALSE(map.empty());
  }
}

TEST(TrueTypeCharMap, GlyphToCharacterTableFindsTheFirstCharacterOfAGlyph) {
  std::vector<std::uint8_t> cmap = ReadTable(Bytes(kLiberation), 0, TkmTag("cmap"));
  std::vector<TkmCharGlyph> table = BuildGlyphCharTable(cmap);
  ASSERT_FALSE(table.empty());
  std::vector<TkmCharGlyph> map = ReadUnicodeCharMap(Bytes(kLiberation), 0);
  // Linear search of the map; a character with no entry gives glyph 0.
  auto glyph_of = [&](char16_t c) {
    for (auto& e : map) if (e.Char == c) return e.Glyph;
    return std::uint16_t(0);
  };
  EXPECT_EQ(CharOfGlyph(table, glyph_of(u'A')), u'A');
  EXPECT_EQ(CharOfGlyph(table, glyph_of(u'\u20ac')), u'\u20ac');
  // Glyph 65535 is not in the table, and CharOfGlyph gives 0 for it.
  EXPECT_EQ(CharOfGlyph(table, 65535), 0);
  // The table has one entry per code of every segment, 0xFFFF included.
  EXPECT_EQ(table.back().Char, 0xFFFF);
  // A symbol font has only a (3,0) map, which serves as well.
  std::vector<TkmCharGlyph> symbol = BuildGlyphCharTable(ReadTable(Bytes(TestFontDir::File("KmTestSymbol.ttf")), 0, TkmTag("cmap")));
  // Glyph 2 of the symbol font maps back to U+F041, a private-use code as used by symbol cmaps.
  EXPECT_EQ(CharOfGlyph(symbol, 2), 0xF041);
}

TEST(TrueTypeSubset, NestedCompositesKeepAllTheirParts) {
  const auto& font = Bytes(TestFontDir::File("KmTestComposite.ttf"));
  // Glyph order: .notdef space dot ring ringdot triple unused last
  std::vector<std::uint16_t> wanted = {5, 7};
  // Glyph 0 is always kept, and the composites 5 and 7 pull in the glyphs their components reach,
  // nested ones included; 1 (space) and 6 (unused) are dropped.
  std::optional<std::vector<std::uint16_t>> keep = GlyphsToKeep(font, 0, wanted);
  ASSERT_TRUE(keep);
  EXPECT_EQ(*keep, (std::vector<std::uint16_t>{0, 2, 3, 4, 5, 7}));
  std::vector<std::uint8_t> subset = SubsetTrueType(font, 0, wanted);
  ASSERT_FALSE(subset.empty());
  // All 8 glyph slots remain, and each glyph kept directly or through a component still has an
  // outline.
  EXPECT_EQ(LoadWithFreeType(subset, {2, 3, 4, 5, 7}), 8);
  std::string path = WriteTemp(subset, "composite_subset.ttf");
  // Checks that the whole file sums to the OpenType constant 0xB1B0AFBA, the table set, and, glyph
  // by glyph by position, the contour count and whether the coordinates match the original.
  std::string out = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "import struct\n"
      "o=TTFont('" + TestFontDir::File("KmTestComposite.ttf") + "'); s=TTFont('" + path + "')\n"
      "data=open('" + path + "','rb').read()\n"
      "data+=b'\\0'*(-len(data)%4)\n"
      "print(sum(struct.unpack('>%dI' % (len(data)//4), data)) & 0xFFFFFFFF == 0xB1B0AFBA)\n"
      "print(' '.join(sorted(s.reader.keys())))\n"
      "on=o.getGlyphOrder(); sn=s.getGlyphOrder()\n"  // without 'post' fontTools names glyphs itself
      "for n,m in zip(on, sn):\n"
      "  print(n, s['glyf'][m].numberOfContours, list(s['glyf'][m].getCoordinates(s['glyf'])[0]) == list(o['glyf'][n].getCoordinates(o['glyf'])[0]))\n");
  std::filesystem::remove(path);
  // "unused" was not kept, so it becomes an empty glyph whose coordinates differ; space is empty
  // in both fonts.
  EXPECT_EQ(out,
            "True\n"
            "cmap glyf head hhea hmtx loca maxp\n"
            ".notdef 1 True\n"
            "space 0 True\n"
            "dot 1 True\n"
            "ring -1 True\n"
            "ringdot -1 True\n"
            "triple -1 True\n"
            "unused 0 False\n"
            "last 1 True\n");
}

TEST(TrueTypeSubset, SubsetOfARealFontLoadsAndIsSmall) {
  const auto& font = Bytes(kDejaVu);
  std::vector<TkmCharGlyph> map = ReadUnicodeCharMap(font, 0);
  std::vector<std::uint16_t> glyphs;
  for (char16_t c : std::u16string(u"Hello,\u00c5ngstr\u00f6m\u01fa!")) {
    for (auto& e : map) {
      if (e.Char == c) glyphs.push_back(e.Glyph);
    }
  }
  // One glyph per character of the 16-character sample; the repeated l gives the same glyph twice.
  ASSERT_EQ(glyphs.size(), 16u);
  bool is_subset = false;
  // With true the function may subset, and it reports through is_subset whether it did.
  std::vector<std::uint8_t> subset = FontFileForEmbedding(font, 0, glyphs, true, &is_subset);
  ASSERT_TRUE(is_subset);
  // Example: a subset must be under a fifth of the source size.
  EXPECT_LT(subset.size() * 5, font.size());  // the outlines are the bulk of DejaVu Sans
  EXPECT_EQ(LoadWithFreeType(subset, glyphs), LoadWithFreeType(font));
  std::string path = WriteTemp(subset, "dejavu_subset.ttf");
  // fontTools: every kept glyph draws the same outline as in the original, and
  // every table checksum in the directory is right.
  std::string ids;
  for (std::uint16_t g : glyphs) ids += std::to_string(g) + ",";
  // A glyph is bad if its coordinates differ or it has no contours, and a table is bad if its
  // directory checksum is wrong; head bytes 8 to 11, checkSumAdjustment, are zeroed before summing
  // as the format requires.
  std::string out = RunPython(
      "from fontTools.ttLib import TTFont\n"
      "from fontTools.ttLib.sfnt import calcChecksum\n"
      "o=TTFont('" + kDejaVu + "'); s=TTFont('" + path + "')\n"
      "order=o.getGlyphOrder(); bad=[]\n"
      "for g in [" + ids + "]:\n"
      "  n=order[g]; a=o['glyf'][n]; b=s['glyf'][s.getGlyphOrder()[g]]\n"
      "  if list(a.getCoordinates(o['glyf'])[0]) != list(b.getCoordinates(s['glyf'])[0]) or a.numberOfContours==0: bad.append(n)\n"
      "for tag,entry in s.reader.tables.items():\n"
      "  d=s.reader[tag]\n"
      "  if tag=='head': d=d[:8]+b'\\0\\0\\0\\0'+d[12:]\n"
      "  if calcChecksum(d)!=entry.checkSum: bad.append(tag)\n"
      "print('bad', bad)\n");
  std::filesystem::remove(path);
  EXPECT_EQ(out, "bad []\n");
}

TEST(TrueTypeSubset, LastGlyphOfTheFontKeepsItsOutline) {
  const auto& font = Bytes(TestFontDir::File("KmTestComposite.ttf"));
  std::vector<std::uint16_t> last = {7};
  // Glyph 7 is the last glyph, so its end is the final loca entry, the boundary case for reading
  // loca.
  std::vector<std::uint8_t> subset = SubsetTrueType(font, 0, last);
  EXPECT_EQ(LoadWithFreeType(subset, {7}), 8);
}

TEST(TrueTypeEmbedding, CollectionFaceIsWrittenAsASingleFontFile) {
  const auto& ttc = Bytes(kZenHei);
  // Face 1 of the collection, rewritten with its own single-font directory.
  std::vector<std::uint8_t> whole = WholeFontFile(ttc, 1);
  ASSERT_FALSE(whole.empty());
  EXPECT_FALSE(IsFontCollection(whole));
  // Embedding compares a subset with this size before it writes the face.
  EXPECT_EQ(ExtractedFaceSize(ttc, 1), whole.size());
  EXPECT_EQ(LoadWithFreeType(whole), LoadWithFreeType(ExtractFace(ttc, 1)));
  {
    FT_Face raw = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(FreeTypeLibrary().get(), whole.data(), FT_Long(whole.size()), 0, &raw), 0);
    FtFacePtr loaded(raw);
    // Face 1 has its own family name, which shows the right face was taken.
    EXPECT_STREQ(loaded->family_name, "WenQuanYi Zen Hei Mono");
  }
  // Every table of the face comes through byte for byte.
  std::optional<TkmSfntFace> face = ReadFace(ttc, 1);
  ASSERT_TRUE(face);
  for (const TkmTableRecord& r : face->Tables) {
    std::vector<std::uint8_t> mine = ReadTable(whole, 0, r.Tag), theirs = ReadTable(ttc, 1, r.Tag);
    // head bytes 8 to 11 hold checkSumAdjustment, which is recomputed for the new file, so they
    // are ignored in both copies.
    if (r.Tag == TkmTag("head")) {  // checkSumAdjustment belongs to the new file
      ASSERT_GE(mine.size(), 12u);
      std::fill(mine.begin() + 8, mine.begin() + 12, 0);
      std::fill(theirs.begin() + 8, theirs.begin() + 12, 0);
    }
    EXPECT_EQ(mine, theirs) << r.Tag;
  }
  // A single font is embedded as it is.
  EXPECT_EQ(WholeFontFile(Bytes(kLiberation), 0), Bytes(kLiberation));
  // A subset of a collection face is taken from that face's own directory.
  std::vector<std::uint16_t> glyphs = {100, 5000};
  // Glyph 5000 belongs only to a large face, so the glyph count checked below shows face 2 was
  // read, not face 0.
  std::vector<std::uint8_t> subset = SubsetTrueType(ttc, 2, glyphs);
  EXPECT_GT(LoadWithFreeType(subset, glyphs), 5000);
  EXPECT_LT(subset.size(), whole.size());
}

// The checksums the font's maker wrote into its directory are the oracle:
// every table but "head" (whose checksum covers an adjustment that changes
// when the file does) sums to its recorded value. Lengths that are not a
// whole number of words are padded with zeros.
TEST(TrueTypeEmbedding, TableChecksumsMatchTheFontsOwnDirectory) {
  for (const std::string& path : {kLiberation, kZenHei}) {
    const auto& font = Bytes(path);
    std::optional<TkmSfntFace> face = ReadFace(font, 0);
    ASSERT_TRUE(face) << path;
    // Counts tables whose length is not a multiple of four, so the test shows the zero-padding
    // path ran at least once.
    int odd = 0;
    for (const TkmTableRecord& r : face->Tables) {
      if (r.Tag == TkmTag("head")) continue;
      odd += r.Length % 4 != 0 ? 1 : 0;
      EXPECT_EQ(TableChecksum(ReadTable(font, 0, r.Tag)), r.Checksum) << path << " " << r.Tag;
    }
    EXPECT_GT(odd, 0) << path << ": no table of a length that needs padding";
  }
  const std::vector<std::uint8_t> five = {1, 2, 3, 4, 5};
  // Big-endian words, the tail padded with zeros: 01 02 03 04 and 05 00 00 00.
  EXPECT_EQ(TableChecksum(five), 0x01020304u + 0x05000000u);
  EXPECT_EQ(TableChecksum({}), 0u);
}

TEST(TrueTypeEmbedding, FaceWithoutTrueTypeOutlinesIsNeverEmbeddedAsTrueType) {
  const auto& cff = Bytes(TestFontDir::File("KmTestCff.otf"));
  std::vector<std::uint16_t> glyphs = {2};
  // An OpenType face with CFF outlines gives an empty result from every embedding path, whole file
  // included.
  EXPECT_FALSE(HasTrueTypeOutlines(cff, 0));
  EXPECT_TRUE(SubsetTrueType(cff, 0, glyphs).empty());
  EXPECT_TRUE(WholeFontFile(cff, 0).empty());
  EXPECT_TRUE(FontFileForEmbedding(cff, 0, glyphs, true).empty());
}

// Damage made to a copy of the composite test font, each of which must give
// an empty result (subset) rather than a read outside the data.
struct Damage {
  // Shows in the failure message of a case.
  const char* name;
  // Edits the byte copy in place; the face passed in is the directory of the undamaged font, so
  // offsets come from the original.
  std::function<void(std::vector<std::uint8_t>&, const TkmSfntFace&)> apply;
};

// Writes big-endian, as all sfnt fields are stored.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v >> 16));
  Put16(b, at + 2, static_cast<std::uint16_t>(v));
}
// Table records follow the 12-byte offset table, 16 bytes each: tag, checksum, offset and length
// at +0, +4, +8 and +12.
std::size_t RecordOf(const TkmSfntFace& face, const char (&tag)[5]) {
  for (std::size_t i = 0; i < face.Tables.size(); ++i) {
    if (face.Tables[i].Tag == TkmTag(tag)) return 12 + 16 * i;
  }
  return 0;
}
// Dereferences the lookup directly, so it is only used with tags the composite font has.
const TkmTableRecord& TableOf(const TkmSfntFace& face, const char (&tag)[5]) { return *face.Find(TkmTag(tag)); }

TEST(TrueTypeMalformed, DamagedFontsGiveEmptyResultsWithoutReadingOutside) {
  const auto& good = Bytes(TestFontDir::File("KmTestComposite.ttf"));
  std::optional<TkmSfntFace> face = ReadFace(good, 0);
  ASSERT_TRUE(face);
  // Each case breaks one field so that an unchecked reader would go past the data or loop over
  // wrong ranges.
  std::vector<Damage> cases = {
      {"table offset past the end", [](auto& b, auto& f) { Put32(b, RecordOf(f, "glyf") + 8, 0xFFFFFFF0u); }},
      {"table length past the end", [](auto& b, auto& f) { Put32(b, RecordOf(f, "glyf") + 12, 0x7FFFFFFFu); }},
      {"table count past the end", [](auto& b, auto&) { Put16(b, 4, 0xFFFF); }},
      {"loca entry past glyf", [](auto& b, auto& f) {
         // long or short, the last entry becomes huge
         auto& loca = TableOf(f, "loca");
         // Setting the last two bytes to 0xFF makes the final entry huge in either loca format.
         for (std::size_t i = loca.Offset + loca.Length - 2; i < loca.Offset + loca.Length; ++i) b[i] = 0xFF;
       }},
      {"loca entries decreasing", [](auto& b, auto& f) {
         auto& loca = TableOf(f, "loca");
         // With 8 glyphs loca has 9 entries: 36 bytes in the long format, 18 in the short.
         bool is_long = loca.Length >= 4 * 9;
         // Entry 6 becomes 0xFFFF (doubled in the short format), above the entries after it.
         if (is_long) Put32(b, loca.Offset + 4 * 6, 0xFFFF); else Put16(b, loca.Offset + 2 * 6, 0xFFFF);
       }},
      {"numGlyphs beyond loca", [](auto& b, auto& f) { Put16(b, TableOf(f, "maxp").Offset + 4, 60000); }},
      {"bad indexToLocFormat", [](auto& b, auto& f) { Put16(b, TableOf(f, "head").Offset + 50, 7); }},
      {"head too short", [](auto& b, auto& f) { Put32(b, RecordOf(f, "head") + 12, 20); }},
      {"component index past the glyph count", [](auto& b, auto& f) {
         // glyph 3 (ring) is composite: its first component index follows the flags
         std::optional<std::vector<std::uint16_t>> dummy;
         auto& glyf = TableOf(f, "glyf");
         auto& loca = TableOf(f, "loca");
         bool is_long = loca.Length >= 4 * 9;
         // Reads loca entry 3, the start of glyph 3 in glyf; short offsets are stored halved, so
         // they are doubled.
         std::size_t start = is_long ? (b[loca.Offset + 12] << 24 | b[loca.Offset + 13] << 16 | b[loca.Offset + 14] << 8 | b[loca.Offset + 15])
                                     : 2 * (b[loca.Offset + 6] << 8 | b[loca.Offset + 7]);
         // A glyph header is 10 bytes and a component's flags take 2, so the component glyph index
         // is at +12; 999 is far beyond the 8 glyphs.
         Put16(b, glyf.Offset + start + 12, 999);
       }},
      {"components run past the glyph", [](auto& b, auto& f) {
         auto& glyf = TableOf(f, "glyf");
         auto& loca = TableOf(f, "loca");
         bool is_long = loca.Length >= 4 * 9;
         std::size_t start = is_long ? (b[loca.Offset + 12] << 24 | b[loca.Offset + 13] << 16 | b[loca.Offset + 14] << 8 | b[loca.Offset + 15])
                                     : 2 * (b[loca.Offset + 6] << 8 | b[loca.Offset + 7]);
         // Word arguments and a 2x2 matrix lengthen each component record, and MORE_COMPONENTS
         // keeps parsing going past the glyph's end.
         Put16(b, glyf.Offset + start + 10, 0x0020 | 0x0001 | 0x0080);  // MORE_COMPONENTS, words, 2x2
       }},
  };
  std::vector<std::uint16_t> glyphs = {3, 5, 7};
  for (const Damage& d : cases) {
    std::vector<std::uint8_t> bad = good;
    d.apply(bad, *face);
    EXPECT_TRUE(SubsetTrueType(bad, 0, glyphs).empty()) << d.name;
    // Starts true so the check shows that embedding clears it when the subset fails.
    bool is_subset = true;
    std::vector<std::uint8_t> fallback = FontFileForEmbedding(bad, 0, glyphs, true, &is_subset);
    EXPECT_FALSE(is_subset) << d.name;
  }
  // Every truncation of the file is handled as well.
  for (std::size_t size = 0; size < good.size(); size += 7) {
    // Prefixes of the file in steps of 7 bytes, from empty upward.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + size);
    EXPECT_TRUE(SubsetTrueType(cut, 0, glyphs).empty()) << size;
    // The result is not checked; the call must only stay within the shortened data.
    ReadUnicodeCharMap(cut, 0);
  }
}

TEST(TrueTypeMalformed, CollectionsAndCharMapsAreCheckedToo) {
  // 'ttcf', version 1.0, a face count of 0x7FFFFFFF and one offset: the count's offset array would
  // need far more than 16 bytes.
  std::vector<std::uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 12};
  EXPECT_EQ(FaceCount(ttc), 0);
  EXPECT_FALSE(ReadFace(ttc, 0));
  // A face offset inside the header points at garbage: no directory.
  std::vector<std::uint8_t> ttc2 = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x00};
  // The one face offset reads as 0xFFFFFF00 against 16 bytes of data, so every call on that face
  // gives an empty or zero result.
  EXPECT_FALSE(ReadFace(ttc2, 0));
  EXPECT_TRUE(ExtractFace(ttc2, 0).empty());
  EXPECT_EQ(ExtractedFaceSize(ttc2, 0), 0u);
  EXPECT_TRUE(WholeFontFile(ttc2, 0).empty());

  // A format 4 subtable whose segment count reaches past the table.
  std::vector<std::uint8_t> cmap = {0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 12,
                                    0, 4, 0, 32, 0, 0, 0xFF, 0xFE, 0, 0, 0, 0, 0, 0};
  // One (3,1) subtable at offset 12: format 4, length 32, segCountX2 0xFFFE, which asks for 32767
  // segments in a 26-byte buffer.
  EXPECT_TRUE(BuildGlyphCharTable(cmap).empty());
  // Overlapping segments would multiply the work: refused.
  std::vector<std::uint8_t> overlap = {0, 0, 0, 1, 0, 3, 0, 1, 0, 0, 0, 12,
                                       0, 4, 0, 40, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0,
                                       0xFF, 0xFE, 0xFF, 0xFE, 0, 0,       // end codes
                                       0, 0, 0, 0,                         // start codes
                                       0, 0, 0, 0, 0, 0, 0, 0};            // deltas, range offsets
  // Two segments whose end codes are both 0xFFFE and start codes both 0, so each covers the whole
  // range from 0.
  EXPECT_TRUE(BuildGlyphCharTable(overlap).empty());
  // An odd subtable offset is refused.
  std::vector<std::uint8_t> odd = cmap;
  // Byte 11 is the low byte of the subtable offset, 12 becoming 13.
  odd[11] = 13;
  EXPECT_TRUE(BuildGlyphCharTable(odd).empty());
}

}  // namespace
}  // namespace km
