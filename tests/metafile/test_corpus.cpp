// Real metafiles nobody here wrote: every file of the shared corpus, and the
// fixture written with libEMF, goes through the interpreter; the damaged ones
// end cleanly. Every one also plays into a PDF that the strict audit accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>

#include "../pdf/pdf_tools.h"
#include "MetafileTestKit.h"
#include "kmByteReader.h"
#include "kmEmfReader.h"
#include "kmEmfTypes.h"
#include "kmPDFEng.h"

namespace km::test {
namespace {

namespace fs = std::filesystem;
using km::testing::RunCommand;
using km::testing::ShellQuote;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> CorpusFiles(const std::string& folder) {
  const fs::path dir = fs::path(KM_CORPUS_DIR) / "emf" / folder;
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

const fs::path kLibEmfFixture = KM_LIBEMF_FIXTURE;

// Items never carry a non-finite number (Describe prints those as "nan").
void ExpectSaneItems(const std::vector<std::string>& items, const std::string& file) {
  static const std::regex number("(^|[ ,])-?nan([ ,]|$)");
  for (const std::string& line : items) EXPECT_FALSE(std::regex_search(line, number)) << file << ": " << line;
}

TEST(MetafileCorpus, RealAndReferenceFilesInterpretCompletely) {
  std::vector<fs::path> files = CorpusFiles("real");
  const auto reference = CorpusFiles("reference");
  files.insert(files.end(), reference.begin(), reference.end());
  ASSERT_GE(files.size(), 100u) << "the shared corpus is missing under " << KM_CORPUS_DIR;
  std::size_t withItems = 0;
  for (const fs::path& file : files) {
    ItemsFixture fx;
    const auto items = fx.Run(ReadBytes(file));
    ExpectSaneItems(items, file.filename().string());
    EXPECT_NE(fx.LastResult.Status, TEmfReadStatus::rsNotEmf) << file;
    ASSERT_FALSE(items.empty()) << file;
    EXPECT_EQ(items.back(), "EOF") << file;
    if (items.size() > 1) ++withItems;
  }
  // Nearly every real file draws shapes, paths or clips, not only text and bitmaps.
  EXPECT_GE(withItems, files.size() * 3 / 4);
}

TEST(MetafileCorpus, DamagedFilesEndCleanly) {
  const auto files = CorpusFiles("corrupted");
  ASSERT_FALSE(files.empty()) << "the shared corpus is missing under " << KM_CORPUS_DIR;
  for (const fs::path& file : files) {
    ItemsFixture fx;
    const auto items = fx.Run(ReadBytes(file));
    ExpectSaneItems(items, file.filename().string());
    // Either the walk stopped with a reason, or what could be read ended with an end item.
    if (fx.LastResult.Status != TEmfReadStatus::rsComplete) {
      EXPECT_FALSE(fx.LastResult.Error.empty()) << file;
    }
    if (!items.empty()) {
      EXPECT_EQ(items.back(), "EOF") << file;
    }
  }
}

// The libEMF fixture: a red-outlined blue rectangle, an ellipse, a polyline
// and a line, recorded by an independent producer at the screen resolution.
TEST(MetafileCorpus, IndependentProducerFixture) {
  ASSERT_TRUE(fs::exists(kLibEmfFixture)) << kLibEmfFixture;
  ItemsFixture fx;
  const auto items = fx.Run(ReadBytes(kLibEmfFixture));
  EXPECT_EQ(fx.LastResult.Status, TEmfReadStatus::rsComplete);
  const std::vector<std::string> shapes(items.begin(), items.begin() + std::min<std::size_t>(items.size(), 4));
  EXPECT_EQ(shapes, (std::vector<std::string>{"Rectangle 10,10 111,61 P0000C8/3 BDC0000",
                                              "Ellipse 120,10 180,70 P0000C8/3 BDC0000",
                                              "PolyLine 10,100 60,140 110,100 160,140 P0000C8/3",
                                              "Line 0,0 50,50 P0000C8/3"}));
}

// All points of the shape-like items, in item order.
std::vector<TkmPoint> ItemPoints(const TkmItemList& items) {
  std::vector<TkmPoint> points;
  for (const auto& item : items) {
    if (auto* s = dynamic_cast<const TkmShapeItem*>(item.get())) {
      const auto& p = s->GetPoints();
      // A rounded rectangle's third point is its corner size, not a position.
      points.insert(points.end(), p.begin(), p.begin() + (s->GetShapeType() == TkmShapeType::stRoundRect ? 2 : p.size()));
    } else if (auto* pp = dynamic_cast<const TkmPolyPolygonItem*>(item.get())) {
      points.insert(points.end(), pp->GetPointArray().begin(), pp->GetPointArray().end());
    } else if (auto* ps = dynamic_cast<const TkmPolyShapeItem*>(item.get())) {
      for (const auto& shape : ps->GetShapes()) points.insert(points.end(), shape->GetPoints().begin(), shape->GetPoints().end());
    }
  }
  return points;
}

// The reference set draws one picture in each of the eight mapping modes
// (with y flipped in the fixed modes, and other windows and viewports): every
// mode must put every shape where the plain text mode puts it.
TEST(MetafileCorpus, EveryMappingModeDrawsTheSamePicture) {
  const fs::path dir = fs::path(KM_CORPUS_DIR) / "emf" / "reference";
  ItemsFixture base;
  base.Run(ReadBytes(dir / "test_mm_text_ref.emf"));
  const std::vector<TkmPoint> expected = ItemPoints(base.Items());
  ASSERT_GT(expected.size(), 20u);
  for (const char* mode : {"lometric", "himetric", "loenglish", "hienglish", "twips", "isotropic", "anisotropic"}) {
    SCOPED_TRACE(mode);
    ItemsFixture fx;
    fx.Run(ReadBytes(dir / ("test_mm_" + std::string(mode) + "_ref.emf")));
    const std::vector<TkmPoint> points = ItemPoints(fx.Items());
    ASSERT_EQ(points.size(), expected.size());
    double worst = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
      worst = std::max({worst, std::fabs(points[i].X - expected[i].X), std::fabs(points[i].Y - expected[i].Y)});
    // The drawing spans 14031 x 9921 device pixels. The coarsest mode's unit,
    // 0.01 inch, is 12 of them on this 1200-dpi reference device; rounding the
    // positions and the window origin to it costs up to one unit.
    EXPECT_LT(worst, 12.5);
  }
}

// A drawing whose frame lies above the device origin (y up), with a header
// that keeps its description where the micrometre sizes could be: every
// point lands inside the frame, i.e. on the page.
TEST(MetafileCorpus, ShapesLandInsideTheirFrame) {
  const fs::path file = fs::path(KM_CORPUS_DIR) / "emf" / "real" / "emf-test-152.emf";
  ItemsFixture fx;
  fx.Run(ReadBytes(file));
  const std::vector<TkmPoint> points = ItemPoints(fx.Items());
  ASSERT_GT(points.size(), 10u);
  // The frame: (2313, -22219)-(10188, -16094) in 0.01 mm, 3.2 device pixels per mm.
  for (const TkmPoint& p : points) {
    EXPECT_GE(p.X, -2.0);
    EXPECT_LE(p.X, 254.0);
    EXPECT_GE(p.Y, -2.0);
    EXPECT_LE(p.Y, 198.0);
  }
}

// Where the pictures land: every bitmap record carries the device rectangle
// its writer drew into (rclBounds, inclusive, clipped to the clip region).
// Each image item made of a corpus file fills the bounds of a record, or
// contains them when the record was clipped. Pattern tiles lie inside the
// bounds of their blit.
TEST(MetafileCorpus, PicturesFillTheBoundsTheirWritersRecorded) {
  std::vector<fs::path> files = CorpusFiles("real");
  const auto reference = CorpusFiles("reference");
  files.insert(files.end(), reference.begin(), reference.end());
  std::size_t images = 0, filled = 0, skippedFiles = 0;
  for (const fs::path& file : files) {
    const std::vector<std::uint8_t> bytes = ReadBytes(file);
    std::vector<TkmRect> pictures, blits;
    bool unbounded = false;
    double frameX = 0, frameY = 0;
    TEmfReader reader(bytes);
    TEmfRecord rec;
    while (reader.Next(rec)) {
      const ByteReader r = rec.Reader();
      if (rec.Type == emf::EMR_HEADER) {
        const TEmfHeader h = ParseEmfHeader(rec);
        frameX = h.Frame.Left * static_cast<double>(h.Device.cx) / h.Millimeters.cx / 100.0;
        frameY = h.Frame.Top * static_cast<double>(h.Device.cy) / h.Millimeters.cy / 100.0;
        continue;
      }
      std::size_t cb = 0;
      switch (rec.Type) {
        case emf::EMR_BITBLT: case emf::EMR_STRETCHBLT: case emf::EMR_MASKBLT: case emf::EMR_ALPHABLEND: cb = 88; break;
        case emf::EMR_STRETCHDIBITS: case emf::EMR_SETDIBITSTODEVICE: cb = 52; break;
        default: continue;
      }
      if (!r.Has(cb, 12)) continue;
      const TkmRect bounds = kmRect(r.I32(8) - frameX, r.I32(12) - frameY, r.I32(16) + 1 - frameX, r.I32(20) + 1 - frameY);
      if (bounds.Right <= bounds.Left || bounds.Bottom <= bounds.Top) {
        // A writer that records no bounds ((0, 0, -1, -1)) leaves nothing to
        // compare with: the file's pictures are not checked here.
        unbounded = true;
        continue;
      }
      (r.U32(cb) != 0 && r.U32(cb + 8) != 0 ? pictures : blits).push_back(bounds);
    }
    if (unbounded) {
      ++skippedFiles;
      continue;
    }
    ItemsFixture fx;
    fx.Run(bytes);
    constexpr double e = 1.5;  // the bounds are whole device pixels
    auto fills = [&](const TkmRect& a, const TkmRect& b) {
      return std::fabs(a.Left - b.Left) <= e && std::fabs(a.Top - b.Top) <= e && std::fabs(a.Right - b.Right) <= e &&
             std::fabs(a.Bottom - b.Bottom) <= e;
    };
    auto contains = [&](const TkmRect& outer, const TkmRect& inner) {
      return inner.Left >= outer.Left - e && inner.Top >= outer.Top - e && inner.Right <= outer.Right + e &&
             inner.Bottom <= outer.Bottom + e;
    };
    for (const auto& item : fx.Items()) {
      const auto* image = dynamic_cast<const TkmImageItem*>(item.get());
      if (!image) continue;
      const TkmRect at = kmRect(image->GetX(), image->GetY(), image->GetX() + image->GetWidth(),
                                image->GetY() + image->GetHeight());
      if (std::any_of(blits.begin(), blits.end(), [&](const TkmRect& b) { return contains(b, at); })) continue;
      ++images;
      const bool exact = std::any_of(pictures.begin(), pictures.end(), [&](const TkmRect& b) { return fills(at, b); });
      const bool clipped =
          std::any_of(pictures.begin(), pictures.end(), [&](const TkmRect& b) { return contains(at, b); });
      if (exact) ++filled;
      EXPECT_TRUE(exact || clipped) << file.filename() << ": image at " << at.Left << "," << at.Top << " - "
                                    << at.Right << "," << at.Bottom;
    }
  }
  EXPECT_LT(skippedFiles, 20u);
  EXPECT_GT(images, 200u);
  EXPECT_GT(filled, images * 9 / 10);
  std::cout << images << " pictures, " << filled << " filling their bounds exactly, " << skippedFiles
            << " files without bounds\n";
}

// Every corpus metafile, one per page, played into a PDF.
TEST(MetafileCorpus, EveryFilePlaysIntoAnAuditedPdf) {
  std::vector<fs::path> files = {kLibEmfFixture};
  for (const char* folder : {"real", "reference", "corrupted"}) {
    const auto more = CorpusFiles(folder);
    files.insert(files.end(), more.begin(), more.end());
  }
  ASSERT_GT(files.size(), 100u);
  const std::string dir = km::testing::MakeScratchDir("metafile-corpus");
  TkmPDFEngine e;
  e.GetPreferences().SetShowSetupDialog(false);
  e.GetPreferences().SetOpenAfterCreate(false);
  e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  e.SetFileName(dir + "/corpus.pdf");
  e.BeginDoc();
  bool first = true;
  for (const fs::path& file : files) {
    if (!first) e.NewPage();
    first = false;
    TMetafile mf;
    try {
      mf.LoadFromBytes(ReadBytes(file));
    } catch (const EkmError&) {
      continue;  // not a metafile at all: the page stays empty
    }
    e.PlayMetafile(mf);
  }
  e.EndDoc();
  const std::string pdf = dir + "/corpus.pdf";
  ASSERT_TRUE(fs::exists(pdf));
  const auto check = RunCommand("qpdf --check " + ShellQuote(pdf));
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  const auto audit = RunCommand(std::string(KM_TOOLS_DIR) + "/pdf-audit " + ShellQuote(pdf));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
}

// Text that real programs wrote into their metafiles comes out of the PDF as
// text: each file is played onto a page of its own size, and pdftotext finds
// strings that the file's text records hold. Blanks are not compared: a
// string drawn with the advances of a font we do not have (a monospaced
// face shown in its stand-in) keeps its characters' places, and pdftotext
// may see word gaps there.
TEST(MetafileCorpus, TextOfRealFilesIsExtractable) {
  struct Case {
    const char* file;
    std::vector<std::string> strings;
  };
  const std::vector<Case> cases = {
      {"emf-ea-EA-test-file-020.emf", {"\u00ABFeatureType\u00BB", "Veglenke", "veglenkeid: Integer"}},
      {"emf-ea-EA-test-file-102.emf", {"pipeline scraper", "physical object"}},
      {"emf-test-002.emf", {"Coordonn\u00E9es", "Standardisation", "PARI"}},
      {"emf-test-018.emf", {"Dendrogramme", "M\u00E9th. de Ward", "Euclidiennes"}},
      {"emf-test-064.emf", {"Variables actives seules", "75,17%"}},
      {"emf-test-042.emf", {"UL", "UR", "LL", "LR"}},
      {"emf-test-068.emf", {"DEPARTEMENTS", "LAIT"}},
      {"emf-test-156.emf", {"WIND ROSE PLOT", "MILWAUKEE", "NORTH"}},
      {"emf-test-164.emf", {"X-axis", "Y-axis"}},                   // ANSI records
      {"emf-test-176.emf", {"ABC", "jkl", "MNO"}},                  // ANSI records
      {"emf-test-182.emf", {"SATA"}},
      {"emf-test-184.emf", {"\u0410\u0411\u0412\u0413\u0414\u0415\u0416", "cyrillique"}},
  };
  ASSERT_TRUE(km::testing::HaveProgram("pdftotext")) << "pdftotext (poppler-utils) is needed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = fs::path(KM_CORPUS_DIR) / "emf" / "real" / c.file;
    ASSERT_TRUE(fs::exists(file)) << "the shared corpus is missing under " << KM_CORPUS_DIR;
    const std::string dir = km::testing::MakeScratchDir(std::string("metafile-text-") + c.file);
    TMetafile mf;
    mf.LoadFromBytes(ReadBytes(file));
    {
      TkmPDFEngine e;
      e.GetPreferences().SetShowSetupDialog(false);
      e.GetPreferences().SetOpenAfterCreate(false);
      e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
      e.SetMeasurementUnit(TkmUnitType::muInches);
      e.GetPage().SetPaperSize(TkmPaperSize::Custom);
      e.GetPage().SetWidth(std::max(mf.GetWidth(), 96) / 96.0);
      e.GetPage().SetHeight(std::max(mf.GetHeight(), 96) / 96.0);
      e.SetFileName(dir + "/text");
      e.BeginDoc();
      e.PlayMetafile(mf);
      e.EndDoc();
    }
    const std::string pdf = dir + "/text.pdf";
    const auto audit = RunCommand(std::string(KM_TOOLS_DIR) + "/pdf-audit " + ShellQuote(pdf));
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
    const auto text = RunCommand("pdftotext -raw " + ShellQuote(pdf) + " -");
    ASSERT_EQ(text.ExitCode, 0) << text.Output;
    auto compact = [](std::string t) {
      t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == ' ' || ch == '\n'; }), t.end());
      return t;
    };
    const std::string found = compact(text.Output);
    for (const std::string& s : c.strings) EXPECT_NE(found.find(compact(s)), std::string::npos) << s << "\n" << text.Output;
  }
}

}  // namespace
}  // namespace km::test
