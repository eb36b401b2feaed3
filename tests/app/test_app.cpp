// The application: the main form under the offscreen platform, the two
// button flows, and the headless command that dev.sh runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Unit1.h"
#include "kmReport.h"
#include "kmReportObjects.h"
#include "kmReportExport.h"
#include "kmShell.h"
#include "pdf_tools.h"

namespace km {
namespace {

namespace fs = std::filesystem;
using testing::HaveProgram;
using testing::MakeScratchDir;
using testing::PdfInfoField;
using testing::ReadWholeFile;
using testing::RunCommand;
using testing::ShellQuote;

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

const std::string kTemplate = std::string(KM_SOURCE_DIR) + "/app/Test.fr3";
const std::string kExport = std::string(KM_BINARY_DIR) + "/app/km_export";

// Runs a test in a scratch folder as the current directory, with fixed
// document dates and a shell that records instead of opening a viewer.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeScratchDir(std::string("app_") + info->name());
    previous_ = fs::current_path();
    fs::current_path(dir_);
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  }
  void TearDown() override {
    fs::current_path(previous_);
    unsetenv("SOURCE_DATE_EPOCH");
  }
  void CopyTemplate() { fs::copy_file(kTemplate, fs::path(dir_) / "Test.fr3"); }
  // Runs the headless command in the test's directory, as `./dev.sh run` does.
  testing::CommandResult RunHeadlessHere() const {
    return RunCommand("cd " + ShellQuote(dir_) + " && " + ShellQuote(kExport) + " --headless");
  }

  std::string dir_;
  fs::path previous_;
  std::vector<std::string> opened_;
  ScopedShellOpener shell_{[this](const std::string& path) {
    opened_.push_back(path);
    return true;
  }};
};

TEST_F(AppTest, MainFormHasTheTwoButtonsWhereTheFormPutsThem) {
  TForm1 form;
  form.show();
  EXPECT_EQ(form.windowTitle(), QString("Form1"));
  EXPECT_EQ(form.size(), QSize(435, 266));
  EXPECT_EQ(form.btn_Preview->text(), QString("Druckvorschau"));
  EXPECT_EQ(form.btn_Preview->geometry(), QRect(24, 24, 97, 25));
  EXPECT_EQ(form.btn_PDF->text(), QString("PDF"));
  EXPECT_EQ(form.btn_PDF->geometry(), QRect(144, 24, 97, 25));
  EXPECT_EQ(form.btn_Preview->nextInFocusChain(), form.btn_PDF);
  EXPECT_EQ(form.font().pixelSize(), 11);
  // The stored settings of the components.
  TkmAppComponents& c = form.Components();
  EXPECT_EQ(c.kmPDFEngine1.GetFileExtension(), "pdf");
  EXPECT_EQ(c.kmPDFEngine1.GetFileDescription(), "Adobe PDF Files");
  EXPECT_EQ(c.kmPDFEngine1.GetReferencePoint(), TkmReferencePoint::rpBand);
  EXPECT_NEAR(c.kmPDFEngine1.GetPage().GetWidth(), 8.2677, 1e-9);
  EXPECT_EQ(c.kmPDFEngine1.GetPDFVersion(), TkmPDFVersion::PDF_VER14);
  EXPECT_EQ(c.kmFRExportInterface1.GetEngine(), nullptr);
  EXPECT_TRUE(c.kmFRExportInterface1.GetRichTextAsImage());
  EXPECT_FALSE(c.kmFRExportInterface1.GetShowSaveDialog());
}

TEST_F(AppTest, PreviewShowsTheEmbeddedTemplateBeforeTheFirstExportAndTestFr3After) {
  CopyTemplate();
  TForm1 form;
  form.show();
  form.btn_Preview->click();
  ASSERT_NE(form.PreviewWindow(), nullptr);
  EXPECT_TRUE(form.PreviewWindow()->isVisible());
  TfrxReport* shown = form.PreviewWindow()->ShownReport();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(form.PreviewWindow()->PageCount(), 1);
  EXPECT_NE(shown->GetPreviewPages().GetPage(0)->FindObject("rv_Belegnummer"), nullptr);
  EXPECT_EQ(shown->GetPreviewPages().GetPage(0)->FindObject("me_Titel"), nullptr);

  form.btn_PDF->click();
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "PDF1.pdf"));
  form.btn_Preview->click();
  EXPECT_EQ(form.PreviewWindow()->PageCount(), 2);
  EXPECT_EQ(form.PreviewWindow()->CurrentPage(), 0);
  EXPECT_NE(shown->GetPreviewPages().GetPage(0)->FindObject("me_Titel"), nullptr);
  EXPECT_NE(shown->GetPreviewPages().GetPage(0)->FindObject("rv_Belegnummer"), nullptr);
  // The export menu lists the PDF filter under the engine's description.
  form.PreviewWindow()->RefreshExportMenu();
  bool listed = false;
  for (QAction* a : form.PreviewWindow()->ExportMenu()->actions())
    listed = listed || a->text() == QString("Adobe PDF Files (*.pdf)");
  EXPECT_TRUE(listed);
}

TEST_F(AppTest, PdfTwiceWritesTheSameFileAndLeavesOneFilter) {
  CopyTemplate();
  const int before = frxExportFilters().Count();
  TForm1 form;
  form.btn_PDF->click();
  const std::string first = ReadWholeFile(dir_ + "/PDF1.pdf");
  ASSERT_FALSE(first.empty());
  form.btn_PDF->click();
  EXPECT_EQ(ReadWholeFile(dir_ + "/PDF1.pdf"), first);
  EXPECT_EQ(frxExportFilters().Count(), before + 1);
  // The engine asked the shell to open the file each time; no viewer ran.
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_EQ(fs::path(opened_.back()).filename(), "PDF1.pdf");
}

TEST_F(AppTest, AMissingTemplateWritesNothingAndReportsNothing) {
  TForm1 form;
  form.btn_PDF->click();
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "PDF1.pdf"));
  EXPECT_TRUE(opened_.empty());
  // The report was cleared: the preview shows no page.
  form.btn_Preview->click();
  EXPECT_EQ(form.PreviewWindow()->PageCount(), 0);
}

TEST_F(AppTest, HeadlessCommandWritesPdf1InTheCurrentDirectory) {
  ASSERT_TRUE(HaveProgram("qpdf") && HaveProgram("pdfinfo"));
  CopyTemplate();
  auto run = RunHeadlessHere();
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string pdf = dir_ + "/PDF1.pdf";
  EXPECT_EQ(run.Output, "Wrote " + fs::absolute(pdf).string() + "\n");
  ASSERT_TRUE(fs::exists(pdf));
  // The form's engine does not embed fonts (EmbedTrueTypeFonts etfNone).
  auto audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " --fonts-may-be-unembedded " +
                          ShellQuote(pdf));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
  auto info = RunCommand("pdfinfo " + ShellQuote(pdf));
  ASSERT_EQ(info.ExitCode, 0) << info.Output;
  EXPECT_EQ(PdfInfoField(info.Output, "Pages"), "2");
  // A4: 210 x 297 mm.
  EXPECT_EQ(PdfInfoField(info.Output, "Page size").substr(0, 20), "595.276 x 841.89 pts");
}

TEST_F(AppTest, HeadlessCommandWithoutTemplateIsSilent) {
  auto run = RunHeadlessHere();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "PDF1.pdf"));
}

TEST_F(AppTest, HeadlessCommandReportsErrorsOnStandardError) {
  // The output cannot be created: a folder that is not empty has its name.
  fs::create_directory(fs::path(dir_) / "PDF1.pdf");
  std::ofstream(fs::path(dir_) / "PDF1.pdf" / "keep") << "x";
  CopyTemplate();
  // Standard error only; standard output is dropped.
  auto run = RunCommand("(cd " + ShellQuote(dir_) + " && " + ShellQuote(kExport) + " --headless 2>&1 >/dev/null)");
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_EQ(run.Output.rfind("km_export: ", 0), 0u) << run.Output;
}


// ---------------------------------------------------------------------------
// PDF1.pdf rendered: the template's frames and lines where the template puts them

// A page as pdftoppm renders it (binary PPM, 8 bits per sample).
struct RenderedPage {
  int Width = 0, Height = 0;
  std::string Rgb;
  // Dark enough for a frame or a line: the template's fills are all lighter
  // (luminance 200 and up), its frame and line colours darker.
  bool Ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return false;
    const std::size_t at = 3 * (static_cast<std::size_t>(y) * Width + x);
    const auto c = [&](int i) { return static_cast<unsigned char>(Rgb[at + i]); };
    return 0.299 * c(0) + 0.587 * c(1) + 0.114 * c(2) < 200;
  }
};

RenderedPage ReadPpm(const std::string& path) {
  RenderedPage page;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> page.Width >> page.Height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255 || page.Width <= 0 || page.Height <= 0) {
    ADD_FAILURE() << "not a binary 8-bit PPM: " << path;
    return {};
  }
  page.Rgb.resize(3 * static_cast<std::size_t>(page.Width) * page.Height);
  in.read(page.Rgb.data(), static_cast<std::streamsize>(page.Rgb.size()));
  if (!in) ADD_FAILURE() << "short PPM: " << path;
  return page;
}

// A straight stretch of a frame side, line or shape outline of the template,
// in report units (pixels at 96 per inch, the page's top-left corner at 0, 0):
// horizontal at y = At for x from From to To, or vertical at x = At.
struct Mark {
  std::string Name;
  bool Horizontal = true;
  double At = 0, From = 0, To = 0;
  bool Dashed = false;
};

// Where the prepared page's frames, lines and shape outlines must show.
// Corners are left out (sides meet there, rounded corners curve away), and
// of an ellipse only the stretch around each extreme point is taken. Rich
// text and picture views are left out: their content reaches the page as a
// picture that reaches up to their frame.
std::vector<Mark> MarksOf(const TfrxPage& page) {
  std::vector<Mark> marks;
  for (const auto& object : page.GetObjects()) {
    const auto* view = dynamic_cast<const TfrxView*>(object.get());
    if (!view || dynamic_cast<const TfrxRichView*>(view) || dynamic_cast<const TfrxPictureView*>(view)) continue;
    const std::string name = view->GetName();
    const double l = view->GetAbsLeft(), t = view->GetAbsTop(), w = view->GetWidth(), h = view->GetHeight();
    const bool dashed = view->GetFrame().Style != TfrxFrameStyle::fsSolid;
    // The sides of the box in typ, each without trimX or trimY at its ends.
    auto sides = [&](TfrxFrameTypes typ, double trimX, double trimY) {
      const double x0 = l + trimX, x1 = l + w - trimX, y0 = t + trimY, y1 = t + h - trimY;
      if (typ.Contains(TfrxFrameType::ftTop)) marks.push_back({name + " top", true, t, x0, x1, dashed});
      if (typ.Contains(TfrxFrameType::ftBottom)) marks.push_back({name + " bottom", true, t + h, x0, x1, dashed});
      if (typ.Contains(TfrxFrameType::ftLeft)) marks.push_back({name + " left", false, l, y0, y1, dashed});
      if (typ.Contains(TfrxFrameType::ftRight)) marks.push_back({name + " right", false, l + w, y0, y1, dashed});
    };
    TfrxFrameTypes all;
    for (TfrxFrameType side :
         {TfrxFrameType::ftLeft, TfrxFrameType::ftRight, TfrxFrameType::ftTop, TfrxFrameType::ftBottom})
      all.Include(side);
    if (dynamic_cast<const TfrxLineView*>(view)) {
      if (w == 0) marks.push_back({name, false, l, t + 4, t + h - 4, dashed});
      if (h == 0) marks.push_back({name, true, t, l + 4, l + w - 4, dashed});
    } else if (const auto* shape = dynamic_cast<const TfrxShapeView*>(view)) {
      switch (shape->GetShape()) {
        case TfrxShapeKind::skRectangle: sides(all, 4, 4); break;
        case TfrxShapeKind::skRoundRectangle: sides(all, w / 4, h / 4); break;
        case TfrxShapeKind::skEllipse: sides(all, w / 2 - w / 20, h / 2 - h / 20); break;
      }
    } else {
      sides(view->GetFrame().Typ, 4, 4);
    }
  }
  return marks;
}

// Looks across the mark at every whole pixel along it: the run of ink nearest
// to the mark's position, within three pixels, is where the page shows it. A
// run longer than three pixels is wider than any line of the template: another
// object crosses the mark there (a side meeting a line), so that pixel is not
// sampled. Returns a description of what is wrong, or nothing.
std::string CheckMark(const RenderedPage& page, const Mark& m) {
  int samples = 0, inked = 0;
  double worst = 0;
  const int centre = static_cast<int>(std::floor(m.At));
  for (int p = static_cast<int>(std::ceil(m.From)); p <= static_cast<int>(std::floor(m.To)); ++p) {
    const auto ink = [&](int at) { return m.Horizontal ? page.Ink(p, at) : page.Ink(at, p); };
    int bestStart = 0, bestEnd = 0;
    for (int q = centre - 3; q <= centre + 3;) {
      if (!ink(q)) {
        ++q;
        continue;
      }
      const int start = q;
      while (q <= centre + 3 && ink(q)) ++q;
      // A run of pixels [start, q) covers the page from start to q.
      if (bestEnd == 0 || std::abs((start + q) / 2.0 - m.At) < std::abs((bestStart + bestEnd) / 2.0 - m.At)) {
        bestStart = start;
        bestEnd = q;
      }
    }
    if (bestEnd - bestStart > 3) continue;
    ++samples;
    if (bestEnd == 0) continue;
    ++inked;
    worst = std::max(worst, std::abs((bestStart + bestEnd) / 2.0 - m.At));
  }
  const double share = samples ? static_cast<double>(inked) / samples : 0;
  std::string problems;
  if (samples == 0) problems += " no pixel to sample;";
  if (!m.Dashed && share < 0.9) problems += " solid but inked at " + std::to_string(share) + ";";
  if (m.Dashed && (share < 0.3 || share > 0.85)) problems += " dashed but inked at " + std::to_string(share) + ";";
  if (worst > 1) problems += " off by " + std::to_string(worst) + " pixels;";
  return problems.empty() ? "" : m.Name + ":" + problems;
}

// What `./dev.sh run` does, in a scratch folder: the headless command writes
// PDF1.pdf, which passes qpdf and the audit, has the template's pages, and
// shows every frame, line and shape outline of the template within a pixel of
// where the report loader puts it, rendered at 96 dots per inch.
TEST_F(AppTest, HeadlessPdfShowsTheTemplatesFramesAndLinesWhereTheTemplatePutsThem) {
  ASSERT_TRUE(HaveProgram("qpdf") && HaveProgram("pdfinfo") && HaveProgram("pdftoppm"));
  CopyTemplate();
  auto run = RunHeadlessHere();
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string pdf = dir_ + "/PDF1.pdf";
  const auto check = RunCommand("qpdf --check " + ShellQuote(pdf));
  EXPECT_EQ(check.ExitCode, 0) << check.Output;
  EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
  // The form's engine does not embed fonts (EmbedTrueTypeFonts etfNone).
  const auto audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " --fonts-may-be-unembedded " +
                                ShellQuote(pdf));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;

  TfrxReport report;
  ASSERT_TRUE(report.LoadFromFile(kTemplate));
  ASSERT_TRUE(report.PrepareReport());
  const int pages = report.GetPreviewPages().Count();
  ASSERT_EQ(pages, 2);
  const auto info = RunCommand("pdfinfo " + ShellQuote(pdf));
  EXPECT_EQ(PdfInfoField(info.Output, "Pages"), std::to_string(pages)) << info.Output;

  const auto render = RunCommand("pdftoppm -r 96 " + ShellQuote(pdf) + " " + ShellQuote(dir_ + "/page"));
  ASSERT_EQ(render.ExitCode, 0) << render.Output;
  std::size_t checked = 0;
  for (int i = 0; i < pages; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const RenderedPage page = ReadPpm(dir_ + "/page-" + std::to_string(i + 1) + ".ppm");
    // A4 at 96 dots per inch.
    EXPECT_EQ(page.Width, 794);
    EXPECT_EQ(page.Height, 1123);
    for (const Mark& m : MarksOf(*report.GetPreviewPages().GetPage(i))) {
      EXPECT_EQ(CheckMark(page, m), "");
      ++checked;
    }
  }
  // Page 1: 27 stretches of frames, lines and outlines; page 2: 6.
  EXPECT_EQ(checked, 33u);
}

// Rich text reaches PDF1.pdf as pictures: the form's export setting draws
// every rich-text view as a bitmap, which the page metafile carries to the
// engine as a bitmap record. Each view of the prepared report, and the
// picture view, is an image drawn over exactly its rectangle (placements read
// by pikepdf from the content stream), and the rendered page shows the text's
// ink inside it, in its colours where the rich text has them.
TEST_F(AppTest, HeadlessPdfShowsTheRichTextViewsAsPicturesWhereTheTemplatePutsThem) {
  ASSERT_TRUE(HaveProgram("pdftoppm") && HaveProgram("pdfimages"));
  CopyTemplate();
  auto run = RunHeadlessHere();
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string pdf = dir_ + "/PDF1.pdf";
  const auto list = RunCommand("pdfimages -list " + ShellQuote(pdf));
  ASSERT_EQ(list.ExitCode, 0) << list.Output;
  const auto placed = RunCommand("/usr/bin/python3 " +
                                 ShellQuote(std::string(KM_SOURCE_DIR) + "/tests/pdf/image_placements.py") + " " +
                                 ShellQuote(pdf));
  ASSERT_EQ(placed.ExitCode, 0) << placed.Output;
  struct Placement {
    int page;
    double left, top, width, height;
  };
  std::vector<Placement> placements;
  {
    std::istringstream lines(placed.Output);
    Placement p{};
    std::string name;
    int pw = 0, ph = 0;
    while (lines >> p.page >> name >> p.left >> p.top >> p.width >> p.height >> pw >> ph) placements.push_back(p);
  }
  // pdfimages lists every drawn image once per use: as many as the placements.
  std::size_t listed = 0;
  {
    std::istringstream lines(list.Output);
    std::string line;
    while (std::getline(lines, line))
      if (line.find(" image ") != std::string::npos) ++listed;
  }
  EXPECT_EQ(listed, placements.size()) << list.Output;

  TfrxReport report;
  ASSERT_TRUE(report.LoadFromFile(kTemplate));
  ASSERT_TRUE(report.PrepareReport());
  ASSERT_TRUE(RunCommand("pdftoppm -r 96 " + ShellQuote(pdf) + " " + ShellQuote(dir_ + "/page")).ExitCode == 0);
  std::size_t views = 0;
  for (int i = 0; i < report.GetPreviewPages().Count(); ++i) {
    const RenderedPage page = ReadPpm(dir_ + "/page-" + std::to_string(i + 1) + ".ppm");
    for (const auto& object : report.GetPreviewPages().GetPage(i)->GetObjects()) {
      const auto* view = dynamic_cast<const TfrxView*>(object.get());
      const bool rich = dynamic_cast<const TfrxRichView*>(object.get()) != nullptr;
      const auto* picture = dynamic_cast<const TfrxPictureView*>(object.get());
      // The page background of each page is a picture view without a picture.
      if (!view || !(rich || (picture && picture->GetPicture().GetGraphic()))) continue;
      ++views;
      const double l = view->GetAbsLeft(), t = view->GetAbsTop(), w = view->GetWidth(), h = view->GetHeight();
      // Report units are pixels at 96 per inch, PDF points 72: within a pixel.
      const bool there = std::any_of(placements.begin(), placements.end(), [&](const Placement& p) {
        return p.page == i + 1 && std::fabs(p.left / 0.75 - l) <= 1 && std::fabs(p.top / 0.75 - t) <= 1 &&
               std::fabs(p.width / 0.75 - w) <= 1 && std::fabs(p.height / 0.75 - h) <= 1;
      });
      EXPECT_TRUE(there) << view->GetName() << " at " << l << "," << t << " " << w << "x" << h << "\n"
                         << placed.Output;
      if (!rich) continue;
      // Ink inside the view, none of it in the bands of the frame.
      int ink = 0, red = 0, blue = 0;
      for (int y = static_cast<int>(t) + 2; y < static_cast<int>(t + h) - 1; ++y)
        for (int x = static_cast<int>(l) + 2; x < static_cast<int>(l + w) - 1; ++x) {
          if (!page.Ink(x, y)) continue;
          ++ink;
          const std::size_t at = 3 * (static_cast<std::size_t>(y) * page.Width + x);
          const int r = static_cast<unsigned char>(page.Rgb[at]), g = static_cast<unsigned char>(page.Rgb[at + 1]),
                    b = static_cast<unsigned char>(page.Rgb[at + 2]);
          red += r > 120 && g < 90 && b < 90;
          blue += b > 120 && r < 90;
        }
      EXPECT_GT(ink, 20) << view->GetName();
      if (view->GetName() == "rv_Formatiert") {
        // "rot" in red, "Straße €" in blue.
        EXPECT_GT(red, 5);
        EXPECT_GT(blue, 20);
      }
    }
  }
  // Fifteen rich-text views and the logo, all on page 1.
  EXPECT_EQ(views, 16u);
}

}  // namespace
}  // namespace km
