// The emf2pdf command as a user runs it: exit statuses, the summary line,
// standard input and output, page sizes, --each, damaged inputs, atomic
// output, reproducible bytes and the progress bar on a terminal. Every PDF
// is read back by independent tools (pdfinfo, pdf-audit).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_tools.h"

namespace km {
namespace {

namespace fs = std::filesystem;
using testing::CommandResult;
using testing::HaveProgram;
using testing::MakeScratchDir;
using testing::PdfInfoField;
using testing::ReadWholeFile;
using testing::RunCommand;
using testing::ShellQuote;

const std::string kEmf2Pdf = KM_EMF2PDF;
const std::string kAudit = std::string(KM_TOOLS_DIR) + "/pdf-audit";
constexpr const char* kEpoch = "1700000000";
// Under the sanitizers the command's standard error must hold only its own
// lines: LeakSanitizer's list of suppressions used is switched off.
const std::string kQuietSanitizer = "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" ";

std::vector<std::string> CorpusFiles(const std::string& folder) {
  const fs::path dir = fs::path(KM_CORPUS_DIR) / "emf" / folder;
  std::vector<std::string> files;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The header's frame (rclFrame, 0.01 mm) in points, read here on its own.
std::pair<double, double> FramePoints(const std::string& path) {
  const auto b = Bytes(path);
  if (b.size() < 40) return {0, 0};
  auto i32 = [&](std::size_t at) { return static_cast<std::int32_t>(U32(b, at)); };
  return {(static_cast<double>(i32(32)) - i32(24)) * 72 / 2540, (static_cast<double>(i32(36)) - i32(28)) * 72 / 2540};
}

// True when the file's records are framed soundly: an EMF header, every
// record size a multiple of 4 of at least 8 inside the data, up to EMR_EOF.
bool RecordsWalk(const std::string& path) {
  const auto b = Bytes(path);
  if (b.size() < 88 || U32(b, 0) != 1 || U32(b, 40) != 0x464D4520) return false;
  std::size_t pos = 0;
  while (pos + 8 <= b.size()) {
    const std::uint32_t type = U32(b, pos), size = U32(b, pos + 4);
    if (size < 8 || size % 4 != 0 || size > b.size() - pos) return false;
    if (type == 14) return true;
    pos += size;
  }
  return false;
}

// The share (by area) of a file's drawing, its header's bounds, that lies
// outside its frame, measured on its reference device; read here on its own.
double OutsideFrame(const std::string& path) {
  const auto b = Bytes(path);
  if (b.size() < 88) return 0;
  auto i32 = [&](std::size_t at) { return static_cast<double>(static_cast<std::int32_t>(U32(b, at))); };
  if (i32(80) <= 0 || i32(84) <= 0 || i32(72) <= 0 || i32(76) <= 0) return 0;
  const double px = i32(72) / i32(80), py = i32(76) / i32(84);  // pixels per mm
  const double l = i32(8) / px, t = i32(12) / py, r = (i32(16) + 1) / px, btm = (i32(20) + 1) / py;
  const double fl = i32(24) / 100, ft = i32(28) / 100, fr = i32(32) / 100, fb = i32(36) / 100;
  if (r <= l || btm <= t) return 0;
  const double inside = std::max(0.0, std::min(r, fr) - std::max(l, fl)) * std::max(0.0, std::min(btm, fb) - std::max(t, ft));
  return 1 - inside / ((r - l) * (btm - t));
}

// The warnings a run over these files must give: one for each file of which
// more than 5% of the drawing lies outside its frame, which the page cuts.
std::set<std::string> ExpectedCutWarnings(const std::vector<std::string>& files) {
  std::set<std::string> names;
  for (const std::string& f : files)
    if (OutsideFrame(f) > 0.05) names.insert(f);
  return names;
}

// The files named by the warnings about a drawing cut by its frame.
std::set<std::string> CutWarnings(const std::string& err) {
  static const std::regex warning(R"(^emf2pdf: (.*): warning: \d+% of the drawing lies outside its frame and is cut; )"
                                  R"(--page bounds shows all of it$)");
  std::set<std::string> names;
  std::istringstream in(err);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_match(line, m, warning)) names.insert(m[1]);
  return names;
}

std::string Join(const std::vector<std::string>& files) {
  std::string s;
  for (const auto& f : files) s += " " + ShellQuote(f);
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// "Page N size: W x H pts" of pdfinfo -box, page by page.
std::vector<std::pair<double, double>> PageSizes(const std::string& pdf) {
  const CommandResult r = RunCommand("pdfinfo -f 1 -l 100000 -box " + ShellQuote(pdf));
  std::vector<std::pair<double, double>> sizes;
  static const std::regex size(R"(^Page +\d+ size: +([0-9.]+) x ([0-9.]+) pts)");
  for (const std::string& line : Lines(r.Output)) {
    std::smatch m;
    if (std::regex_search(line, m, size)) sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
  }
  return sizes;
}

int PageCount(const std::string& pdf) {
  const std::string pages = PdfInfoField(RunCommand("pdfinfo " + ShellQuote(pdf)).Output, "Pages");
  return pages.empty() ? -1 : std::stoi(pages);
}

struct RunResult {
  int Exit = -1;
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Runs the command in a test's folder, standard output and error caught apart.
class Emf2PdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HaveProgram("pdfinfo")) << "pdfinfo (poppler-utils) is needed";
    ASSERT_TRUE(fs::exists(kAudit)) << kAudit;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeScratchDir(std::string("emf2pdf_") + info->name());
    io_ = MakeScratchDir(std::string("emf2pdf_io_") + info->name());
  }

  // `redirect` may feed standard input ("< file"); `env` holds further
  // variables for the command ("NAME=value ...").
  RunResult Emf2Pdf(const std::string& args, const std::string& redirect = "", const std::string& epoch = kEpoch,
                    const std::string& env = "") const {
    const std::string out = io_ + "/stdout", err = io_ + "/stderr";
    const CommandResult r = RunCommand("(cd " + ShellQuote(dir_) + " && " + kQuietSanitizer + env + " " +
                                       "SOURCE_DATE_EPOCH=" + epoch + " " + ShellQuote(kEmf2Pdf) + " " + args + " " +
                                       redirect + " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + ")");
    return RunResult{r.ExitCode, ReadWholeFile(out), ReadWholeFile(err)};
  }

  static void ExpectAudited(const std::vector<std::string>& pdfs) {
    const CommandResult audit = RunCommand(kAudit + Join(pdfs));
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_, io_;
};

const std::regex kSummary(R"(^(\d+) files?, (\d+) pages?, (\d+) failed, \d+\.\d s$)");

// The numbers of the summary line, which must be the last line of standard error.
std::vector<int> Summary(const std::string& err) {
  const auto lines = Lines(err);
  std::smatch m;
  if (lines.empty() || !std::regex_match(lines.back(), m, kSummary)) {
    ADD_FAILURE() << "no summary line at the end of:\n" << err;
    return {-1, -1, -1};
  }
  return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
}

// Every real metafile, one call: a page each, in order, every page the size
// of its file's frame, the whole PDF audit-clean.
TEST_F(Emf2PdfTest, RealCorpusBecomesOnePdfWithPagesOfTheFrameSize) {
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 100u) << "the shared corpus is missing under " << KM_CORPUS_DIR;
  const RunResult r = Emf2Pdf(Join(files) + " -o all.pdf");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const int n = static_cast<int>(files.size());
  EXPECT_EQ(Summary(r.Err), (std::vector<int>{n, n, 0}));
  // Besides the summary, a warning for each file whose frame cuts its drawing.
  const std::set<std::string> cut = ExpectedCutWarnings(files);
  EXPECT_FALSE(cut.empty());
  EXPECT_EQ(CutWarnings(r.Err), cut) << r.Err;
  EXPECT_EQ(Lines(r.Err).size(), 1u + cut.size()) << r.Err;
  EXPECT_TRUE(r.Out.empty());
  const std::string pdf = dir_ + "/all.pdf";
  const auto sizes = PageSizes(pdf);
  ASSERT_EQ(sizes.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto [w, h] = FramePoints(files[i]);
    EXPECT_NEAR(sizes[i].first, w, 1.0) << files[i];
    EXPECT_NEAR(sizes[i].second, h, 1.0) << files[i];
  }
  ExpectAudited({pdf});
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"all.pdf"});
}

// --each --out-dir: one PDF per input, named after it, in a folder the
// command makes; one page each, of the frame's size.
TEST_F(Emf2PdfTest, EachWritesOnePdfPerInputIntoTheFolder) {
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 100u) << "the shared corpus is missing under " << KM_CORPUS_DIR;
  const RunResult r = Emf2Pdf("--each --out-dir out/pdf" + Join(files));
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const int n = static_cast<int>(files.size());
  EXPECT_EQ(Summary(r.Err), (std::vector<int>{n, n, 0}));
  std::vector<std::string> expected, written, pdfs;
  for (const auto& f : files) expected.push_back(fs::path(f).stem().string() + ".pdf");
  std::sort(expected.begin(), expected.end());
  for (const auto& entry : fs::directory_iterator(dir_ + "/out/pdf")) {
    written.push_back(entry.path().filename().string());
    pdfs.push_back(entry.path().string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
  for (std::size_t i = 0; i < files.size(); i += 13) {
    const std::string pdf = dir_ + "/out/pdf/" + fs::path(files[i]).stem().string() + ".pdf";
    const auto sizes = PageSizes(pdf);
    ASSERT_EQ(sizes.size(), 1u) << pdf;
    const auto [w, h] = FramePoints(files[i]);
    EXPECT_NEAR(sizes[0].first, w, 1.0) << pdf;
    EXPECT_NEAR(sizes[0].second, h, 1.0) << pdf;
  }
  ExpectAudited(pdfs);
}

// The damaged corpus: every damaged file named once with a reason, the
// batch goes on, the PDF holds the readable ones, exit status 1.
TEST_F(Emf2PdfTest, DamagedFilesAreNamedAndTheRestConverted) {
  const auto files = CorpusFiles("corrupted");
  ASSERT_GE(files.size(), 10u) << "the shared corpus is missing under " << KM_CORPUS_DIR;
  const RunResult r = Emf2Pdf(Join(files) + " -o readable.pdf");
  EXPECT_EQ(r.Exit, 1) << r.Err;
  const auto summary = Summary(r.Err);
  const int n = static_cast<int>(files.size());
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(summary[0], n);
  EXPECT_EQ(summary[1] + summary[2], n);
  EXPECT_GT(summary[2], 0);
  // One line per failed file, "emf2pdf: FILE: reason", no file twice.
  auto lines = Lines(r.Err);
  lines.pop_back();
  EXPECT_EQ(static_cast<int>(lines.size()), summary[2]) << r.Err;
  std::set<std::string> named;
  static const std::regex line(R"(^emf2pdf: (.+): (not an enhanced metafile|truncated|damaged)\b.*$)");
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_TRUE(named.insert(m[1]).second) << "named twice: " << m[1];
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), std::string(m[1]))) << m[1];
  }
  // Every file whose record structure is broken is among them.
  for (const std::string& f : files) {
    if (!RecordsWalk(f)) {
      EXPECT_TRUE(named.count(f)) << f << " is damaged but was not named";
    }
  }
  const std::string pdf = dir_ + "/readable.pdf";
  EXPECT_EQ(PageCount(pdf), summary[1]);
  ExpectAudited({pdf});
}

// "-" reads the metafile from standard input and writes the PDF to standard
// output: the same bytes as from and to files; messages stay on standard error.
TEST_F(Emf2PdfTest, StandardInputAndOutput) {
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 3u);
  const RunResult file = Emf2Pdf(ShellQuote(files[0]) + " -o file.pdf");
  ASSERT_EQ(file.Exit, 0) << file.Err;
  const RunResult piped = Emf2Pdf("- -o -", "< " + ShellQuote(files[0]));
  ASSERT_EQ(piped.Exit, 0) << piped.Err;
  EXPECT_EQ(Summary(piped.Err), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(piped.Out, ReadWholeFile(dir_ + "/file.pdf"));
  EXPECT_TRUE(piped.Out.starts_with("%PDF-"));

  // Standard input between two files: three pages in that order.
  const RunResult mixed = Emf2Pdf(ShellQuote(files[1]) + " - " + ShellQuote(files[2]) + " -o -", "< " + ShellQuote(files[0]));
  ASSERT_EQ(mixed.Exit, 0) << mixed.Err;
  std::ofstream(dir_ + "/mixed.pdf", std::ios::binary) << mixed.Out;
  const auto sizes = PageSizes(dir_ + "/mixed.pdf");
  ASSERT_EQ(sizes.size(), 3u);
  const std::string order[] = {files[1], files[0], files[2]};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sizes[i].first, FramePoints(order[i]).first, 1.0) << i;
  ExpectAudited({dir_ + "/file.pdf", dir_ + "/mixed.pdf"});

  // Damaged data on standard input is named as such.
  const auto damaged = CorpusFiles("corrupted");
  ASSERT_FALSE(damaged.empty());
  const RunResult bad = Emf2Pdf("- -o -", "< " + ShellQuote(damaged[0]));
  EXPECT_EQ(bad.Exit, 1);
  EXPECT_TRUE(bad.Err.starts_with("emf2pdf: standard input: ")) << bad.Err;
  EXPECT_TRUE(bad.Out.empty());
}

// With SOURCE_DATE_EPOCH the same inputs and options give the same bytes;
// another epoch gives other bytes (the date is in the file).
TEST_F(Emf2PdfTest, SameBytesForTheSameEpoch) {
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 8u);
  const std::vector<std::string> some(files.begin(), files.begin() + 8);
  const std::string args = "--title 'Charts' --compression normal" + Join(some);
  ASSERT_EQ(Emf2Pdf(args + " -o a.pdf").Exit, 0);
  ASSERT_EQ(Emf2Pdf(args + " -o b.pdf").Exit, 0);
  ASSERT_EQ(Emf2Pdf(args + " -o c.pdf", "", "1600000000").Exit, 0);
  const std::string a = ReadWholeFile(dir_ + "/a.pdf");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, ReadWholeFile(dir_ + "/b.pdf"));
  EXPECT_NE(a, ReadWholeFile(dir_ + "/c.pdf"));
}

// Exit statuses and messages of the failures a user meets.
TEST_F(Emf2PdfTest, ExitStatusesAndMessages) {
  const auto files = CorpusFiles("real");
  ASSERT_FALSE(files.empty());
  const std::string good = ShellQuote(files[0]);
  // A Windows metafile (placeable header), a text, an empty file, half an EMF, a folder.
  {
    std::ofstream wmf(dir_ + "/old.wmf", std::ios::binary);
    const unsigned char header[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x10, 0, 0x60, 0,
                                    0, 0, 0, 0, 0x4D, 0x5A, 1, 0, 9, 0, 0, 3, 0x20, 0, 0, 0,
                                    0, 0, 3, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
    wmf.write(reinterpret_cast<const char*>(header), sizeof header);
  }
  std::ofstream(dir_ + "/notes.emf") << "not a picture\n";
  std::ofstream(dir_ + "/empty.emf").close();
  {
    const auto bytes = Bytes(files[0]);
    std::ofstream half(dir_ + "/half.emf", std::ios::binary);
    half.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() / 2));
  }
  fs::create_directories(dir_ + "/folder.emf");
  fs::create_directories(dir_ + "/target.pdf");
  std::ofstream(dir_ + "/old.pdf") << "the previous file";

  struct Case {
    std::string args;
    int exit;
    std::string message;   // in standard error
    std::string written;   // a PDF that must exist afterwards, with `pages` pages
    int pages;
  };
  const std::vector<Case> cases = {
      {"", 2, "emf2pdf: no input metafile\nTry 'emf2pdf --help' for more information.\n", "", 0},
      {"--frobnicate " + good + " -o x.pdf", 2, "unknown option '--frobnicate'", "", 0},
      {good + " -o missing/x.pdf", 3, "emf2pdf: missing/x.pdf: cannot write: Cannot create file \"missing/x.pdf\": the folder \"missing\" does not exist", "", 0},
      {good + " -o target.pdf", 3, "emf2pdf: target.pdf: cannot write: Cannot create file \"target.pdf\": a folder of that name exists", "", 0},
      {"old.wmf " + good + " -o w.pdf", 1, "emf2pdf: old.wmf: not an enhanced metafile (WMF is not supported)",
       "w.pdf", 1},
      {good + " notes.emf -o n.pdf", 1, "emf2pdf: notes.emf: not an enhanced metafile\n", "n.pdf", 1},
      {"empty.emf " + good + " -o e.pdf", 1, "emf2pdf: empty.emf: empty file", "e.pdf", 1},
      {"half.emf " + good + " " + good + " -o h.pdf", 1, "emf2pdf: half.emf: ", "h.pdf", 2},
      {"missing.emf " + good + " -o m.pdf", 1, "emf2pdf: missing.emf: cannot read: No such file or directory",
       "m.pdf", 1},
      {"folder.emf " + good + " -o f.pdf", 1, "emf2pdf: folder.emf: cannot read: it is a folder", "f.pdf", 1},
      {good + " -o ok.pdf", 0, "1 file, 1 page, 0 failed", "ok.pdf", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Emf2Pdf(c.args);
    EXPECT_EQ(r.Exit, c.exit) << r.Err;
    EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
    if (!c.written.empty()) {
      EXPECT_EQ(PageCount(dir_ + "/" + c.written), c.pages);
      ExpectAudited({dir_ + "/" + c.written});
    }
  }
  // Half a metafile is damaged or truncated, depending on where it was cut.
  const RunResult half = Emf2Pdf("half.emf -o h2.pdf");
  EXPECT_TRUE(std::regex_search(half.Err, std::regex("^emf2pdf: half\\.emf: (damaged|truncated): "))) << half.Err;
  EXPECT_FALSE(fs::exists(dir_ + "/x.pdf"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/target.pdf"));
  EXPECT_TRUE(fs::is_empty(dir_ + "/target.pdf"));

  // Nothing readable: no PDF, and an earlier file of that name is left alone.
  const RunResult none = Emf2Pdf("notes.emf empty.emf -o old.pdf");
  EXPECT_EQ(none.Exit, 1);
  EXPECT_EQ(Summary(none.Err), (std::vector<int>{2, 0, 2}));
  EXPECT_EQ(ReadWholeFile(dir_ + "/old.pdf"), "the previous file");
  // No temporary file is left behind by any of the runs.
  for (const std::string& name : FolderEntries()) EXPECT_FALSE(name.starts_with(".")) << name;
}

// A frame beyond what a PDF page can be (14,400 points a side) or below 3
// points gives a page scaled into those limits with its proportions kept,
// and a warning on standard error; the picture is still converted. (The
// test's name avoids the word "warning": pdf-audit reads it in the path.)
TEST_F(Emf2PdfTest, FramesOutsideThePageLimitsAreScaledAndReported) {
  const auto files = CorpusFiles("real");
  ASSERT_FALSE(files.empty());
  auto withFrame = [&](const std::string& name, std::int32_t right, std::int32_t bottom) {
    auto bytes = Bytes(files[0]);
    const std::int32_t frame[4] = {0, 0, right, bottom};  // rclFrame, 0.01 mm
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) bytes[24 + 4 * i + k] = static_cast<std::uint8_t>(frame[i] >> (8 * k));
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  withFrame("huge.emf", 1000000, 500000);  // 10 m x 5 m
  withFrame("tiny.emf", 50, 100);          // 0.5 mm x 1 mm
  const RunResult r = Emf2Pdf("huge.emf tiny.emf -o limits.pdf");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Summary(r.Err), (std::vector<int>{2, 2, 0}));
  EXPECT_NE(r.Err.find("emf2pdf: huge.emf: warning: the frame of 28346.5 x 14173.2 pt lies outside the PDF page "
                       "limits; the page is 14400.0 x 7200.0 pt"),
            std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("emf2pdf: tiny.emf: warning: "), std::string::npos) << r.Err;
  const auto sizes = PageSizes(dir_ + "/limits.pdf");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_NEAR(sizes[0].first, 14400, 0.01);
  EXPECT_NEAR(sizes[0].second, 7200, 0.01);
  EXPECT_NEAR(sizes[1].first, 3, 0.01);
  EXPECT_NEAR(sizes[1].second, 6, 0.01);
  ExpectAudited({dir_ + "/limits.pdf"});
}

// Some programs record a frame that does not cover their drawing (the bounds
// do): a page of the frame cuts it, which standard error says; --page bounds
// makes the page the union of frame and bounds, the drawing on it.
TEST_F(Emf2PdfTest, DrawingsBeyondTheirFrameAreReportedAndShownWithPageBounds) {
  ASSERT_TRUE(HaveProgram("pdftoppm"));
  const std::string file = (fs::path(KM_CORPUS_DIR) / "emf" / "real" / "emf-ea-EA-test-file-002.emf").string();
  const auto b = Bytes(file);
  ASSERT_GT(b.size(), 88u);
  auto i32 = [&](std::size_t at) { return static_cast<double>(static_cast<std::int32_t>(U32(b, at))); };
  // The union of the frame (0.01 mm) and the bounds (pixels of the reference device), in points.
  const double pxPerMMX = i32(72) / i32(80), pxPerMMY = i32(76) / i32(84), pt = 72 / 25.4;
  const double top = std::min(i32(28) / 100, i32(12) / pxPerMMY), bottom = std::max(i32(36) / 100, (i32(20) + 1) / pxPerMMY);
  const double left = std::min(i32(24) / 100, i32(8) / pxPerMMX), right = std::max(i32(32) / 100, (i32(16) + 1) / pxPerMMX);
  ASSERT_LT(top, -100) << "the file's drawing lies above its frame";

  const RunResult byFrame = Emf2Pdf(ShellQuote(file) + " -o frame.pdf");
  EXPECT_EQ(byFrame.Exit, 0) << byFrame.Err;
  EXPECT_NE(byFrame.Err.find("emf-ea-EA-test-file-002.emf: warning: 98% of the drawing lies outside its frame and is "
                             "cut; --page bounds shows all of it"),
            std::string::npos)
      << byFrame.Err;
  const RunResult byBounds = Emf2Pdf(ShellQuote(file) + " --page bounds -o bounds.pdf");
  EXPECT_EQ(byBounds.Exit, 0) << byBounds.Err;
  EXPECT_EQ(byBounds.Err.find("warning"), std::string::npos) << byBounds.Err;
  const auto sizes = PageSizes(dir_ + "/bounds.pdf");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_NEAR(sizes[0].first, (right - left) * pt, 1.0);
  EXPECT_NEAR(sizes[0].second, (bottom - top) * pt, 1.0);
  ExpectAudited({dir_ + "/frame.pdf", dir_ + "/bounds.pdf"});
  // The drawing is on the page: the upper half has ink (the frame's part is below it).
  const CommandResult gray = RunCommand("pdftoppm -r 20 -gray -singlefile " + ShellQuote(dir_ + "/bounds.pdf") + " " +
                                        ShellQuote(dir_ + "/bounds"));
  ASSERT_EQ(gray.ExitCode, 0) << gray.Output;
  const std::string pgm = ReadWholeFile(dir_ + "/bounds.pgm");
  std::istringstream in(pgm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  ASSERT_EQ(magic, "P5");
  std::vector<char> pixels(static_cast<std::size_t>(w) * h);
  in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  std::size_t inkAbove = 0;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w; ++x) inkAbove += static_cast<unsigned char>(pixels[static_cast<std::size_t>(y) * w + x]) < 200;
  EXPECT_GT(inkAbove, 200u);
}

// Runs at the same time writing the same PDF never share a temporary file:
// the result is one whole PDF and nothing else is left in the folder.
TEST_F(Emf2PdfTest, ConcurrentRunsWriteWholeFiles) {
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 6u);
  const std::vector<std::string> some(files.begin(), files.begin() + 6);
  std::string script = "cd " + ShellQuote(dir_) + " && pids=''; for i in 1 2 3 4; do " + ShellQuote(kEmf2Pdf) +
                       " -q" + Join(some) + " -o same.pdf 2>/dev/null & pids=\"$pids $!\"; done; rc=0; " +
                       "for p in $pids; do wait $p || rc=1; done; exit $rc";
  const CommandResult r = RunCommand("sh -c " + ShellQuote(script));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"same.pdf"});
  EXPECT_EQ(PageCount(dir_ + "/same.pdf"), 6);
  ExpectAudited({dir_ + "/same.pdf"});
}

// --page: every page has the paper's size, whatever the frame.
TEST_F(Emf2PdfTest, PaperSizes) {
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 4u);
  const std::vector<std::string> some(files.begin(), files.begin() + 4);
  struct Case {
    std::string options;
    double w, h;
  };
  const std::vector<Case> cases = {{"--page A4", 595.28, 841.89},
                                   {"--page Letter --fit", 612, 792},
                                   {"--page 100x150mm --fit", 283.46, 425.20}};
  std::vector<std::string> pdfs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].options);
    const std::string pdf = "paper" + std::to_string(i) + ".pdf";
    const RunResult r = Emf2Pdf(cases[i].options + Join(some) + " -o " + pdf);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const auto sizes = PageSizes(dir_ + "/" + pdf);
    ASSERT_EQ(sizes.size(), some.size());
    for (const auto& [w, h] : sizes) {
      EXPECT_NEAR(w, cases[i].w, 0.01);
      EXPECT_NEAR(h, cases[i].h, 0.01);
    }
    pdfs.push_back(dir_ + "/" + pdf);
  }
  ExpectAudited(pdfs);
}

// Encrypted output: the level, permissions and passwords qpdf reads back,
// the same text as the plain PDF with the user password, the same bytes for
// the same epoch, and RC4 passwords outside Windows-1252 refused before any
// file is written.
TEST_F(Emf2PdfTest, EncryptedOutput) {
  ASSERT_TRUE(HaveProgram("qpdf") && HaveProgram("pdftotext"));
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 2u);
  const std::string inputs = Join({files[0], files[1]});
  ASSERT_EQ(Emf2Pdf(inputs + " -o plain.pdf").Exit, 0);
  // password: the one that opens it (empty for none), as the option gives it
  // and as readers take it (the Windows-1252 bytes for RC4).
  struct Case {
    std::string options, pdf, password, bytes;
    std::string R, P;
    int needsPassword;  // qpdf --requires-password: 0 a password is needed, 3 not
  };
  const std::vector<Case> cases = {
      {"--encrypt aes-256 --user-password usr --owner-password own --allow print", "aes.pdf", "usr", "usr", "6",
       "-3900", 0},
      {"--encrypt rc4-128 --owner-password own --allow print,high-res-print", "rc4.pdf", "", "", "3", "-1852", 3},
      {"--encrypt rc4-40 --user-password 'Gr\xC3\xBC\xC3\x9F" "e' --allow none", "rc4-40.pdf",
       "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e", "2", "-64", 0},
  };
  const std::string plainText = RunCommand("pdftotext " + ShellQuote(dir_ + "/plain.pdf") + " -").Output;
  ASSERT_FALSE(plainText.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult r = Emf2Pdf(c.options + inputs + " -o " + c.pdf);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::string pdf = ShellQuote(dir_ + "/" + c.pdf);
    const std::string pw = c.password.empty() ? "" : " --password=" + ShellQuote(c.password);
    const CommandResult shown = RunCommand("qpdf --show-encryption" + pw + " " + pdf);
    EXPECT_NE(shown.Output.find("R = " + c.R + "\nP = " + c.P + "\n"), std::string::npos) << shown.Output;
    const bool user = shown.Output.find("User password = " + c.password + "\n") != std::string::npos ||
                      shown.Output.find("Supplied password is user password") != std::string::npos;
    EXPECT_TRUE(user) << shown.Output;
    EXPECT_EQ(RunCommand("qpdf --requires-password " + pdf).ExitCode, c.needsPassword);
    const std::string upw = c.bytes.empty() ? "" : " -upw " + ShellQuote(c.bytes);
    EXPECT_EQ(RunCommand("pdftotext" + upw + " " + pdf + " -").Output, plainText);
    // The audit reads qpdf's report as UTF-8, which shows an RC4 password in
    // Windows-1252: such a file is audited through its decrypted copy.
    const bool ascii = std::all_of(c.password.begin(), c.password.end(), [](char ch) { return ch > 0; });
    if (ascii) {
      const CommandResult audit = RunCommand(kAudit + pw + " " + pdf);
      EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
    }
    const std::string decrypted = ShellQuote(dir_ + "/decrypted-" + c.pdf);
    ASSERT_EQ(RunCommand("qpdf --decrypt" + pw + " " + pdf + " " + decrypted).ExitCode, 0);
    const CommandResult audit = RunCommand(kAudit + " " + decrypted);
    EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
    // The epoch makes even AES-256's keys and IVs repeat.
    ASSERT_EQ(Emf2Pdf(c.options + inputs + " -o again.pdf").Exit, 0);
    EXPECT_EQ(ReadWholeFile(dir_ + "/again.pdf"), ReadWholeFile(dir_ + "/" + c.pdf));
  }
  const RunResult refused = Emf2Pdf("--encrypt rc4-128 --user-password '\xD0\xBF\xD0\xB0\xD1\x80'" + inputs + " -o no.pdf");
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_NE(refused.Err.find("--user-password: PDF encryption: RC4 takes only passwords of Windows-1252 characters"),
            std::string::npos)
      << refused.Err;
  EXPECT_FALSE(fs::exists(dir_ + "/no.pdf"));
}

// cairo (with the X11 libraries Debian builds it with), HarfBuzz and
// OpenSSL's libcrypto take a few milliseconds to load, much of a small
// conversion: the command loads each only for a file that needs it. The dynamic loader's own log
// (LD_DEBUG, into files of its own) names every library the process loaded.
TEST_F(Emf2PdfTest, LoadsCairoHarfBuzzAndLibcryptoOnlyForFilesThatNeedThem) {
  const std::string real = std::string(KM_CORPUS_DIR) + "/emf/real/";
  struct Case {
    std::string name, args;
    bool cairo, harfbuzz, crypto;
  };
  const std::vector<Case> cases = {
      // Latin text and lines.
      {"lines and text", ShellQuote(real + "emf-test-146.emf") + " -o plain.pdf", false, false, false},
      // A bitmap, drawn onto a picture of its own before it is written.
      {"a bitmap", ShellQuote(real + "emf-test-000.emf") + " -o bitmap.pdf", true, false, false},
      // Text in a script that is shaped.
      {"shaped text", ShellQuote(real + "emf-test-068.emf") + " -o shaped.pdf", false, true, false},
      {"encrypted", ShellQuote(real + "emf-test-146.emf") + " -o locked.pdf --encrypt aes-256 --owner-password o",
       false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = io_ + "/ld-" + std::to_string(&c - cases.data());
    const RunResult r = Emf2Pdf(c.args, "", kEpoch, "LD_DEBUG=files LD_DEBUG_OUTPUT=" + ShellQuote(log));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(io_))
      if (entry.path().filename().string().starts_with(fs::path(log).filename().string() + "."))
        loaded += ReadWholeFile(entry.path().string());
    ASSERT_NE(loaded.find("file=libc.so.6"), std::string::npos) << "no loader log in " << io_;
    auto has = [&](const char* library) { return loaded.find(std::string("file=") + library) != std::string::npos; };
    EXPECT_EQ(has("libcairo.so."), c.cairo);
    EXPECT_EQ(has("libharfbuzz.so."), c.harfbuzz);
    EXPECT_EQ(has("libcrypto.so."), c.crypto);
  }
  ExpectAudited({dir_ + "/plain.pdf", dir_ + "/bitmap.pdf", dir_ + "/shaped.pdf"});
  const CommandResult locked = RunCommand(kAudit + " --password=o " + ShellQuote(dir_ + "/locked.pdf"));
  EXPECT_EQ(locked.ExitCode, 0) << locked.Output;
}

// PDF/A of the real metafiles: valid at each level, with the bookmarks of the
// inputs and (3b) the attached files, byte for byte.
TEST_F(Emf2PdfTest, PdfaOutputWithAttachmentsAndBookmarks) {
  ASSERT_TRUE(HaveProgram("qpdf") && HaveProgram("mutool"));
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 3u);
  const std::string inputs = Join({files[0], files[1], files[2]});
  const std::string pdfaCheck = ShellQuote(std::string(KM_TOOLS_DIR) + "/pdfa-check");
  {
    std::ofstream(dir_ + "/data.xml") << "<invoice total=\"12.50\"/>\n";
    std::ofstream(dir_ + "/k=v.txt") << "a name with an equals sign\n";
  }
  for (const char* level : {"1b", "2b", "3b"}) {
    SCOPED_TRACE(level);
    const std::string pdf = std::string("pdfa-") + level + ".pdf";
    const std::string attach = std::string(level) == "3b" ? " --attach 'data.xml=The data' --attach k=v.txt" : "";
    const RunResult r = Emf2Pdf(std::string("--pdfa ") + level + attach + inputs + " -o " + pdf);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::string path = ShellQuote(dir_ + "/" + pdf);
    ExpectAudited({dir_ + "/" + pdf});
    // pdfa-check knows PDF/A-1b only; for 3b it forgives the catalog's
    // embedded files but not each file dictionary's /EF, which PDF/A-3 allows.
    const CommandResult check = RunCommand(pdfaCheck + " " + path);
    std::string left;
    for (const std::string& line : Lines(check.Output)) {
      if (line.find(" : ") == std::string::npos || line.find("valid") != std::string::npos) continue;
      if (std::string(level) == "3b" && line.rfind("1.2.9 : ", 0) == 0 &&
          line.find("EmbeddedFile entry is present in a File") != std::string::npos)
        continue;
      if (line.rfind("7.11.2 : ", 0) == 0 || (std::string(level) == "3b" && line.rfind("1.4.7 : ", 0) == 0)) continue;
      left += line + "\n";
    }
    EXPECT_EQ(left, "") << check.Output;
    if (attach.empty()) {
      EXPECT_EQ(check.ExitCode, 0) << check.Output;
    }
    // Several inputs: a bookmark per input, at its page.
    const CommandResult outline = RunCommand("mutool show " + path + " outline");
    for (int k = 0; k < 3; ++k)
      EXPECT_NE(outline.Output.find(fs::path(files[static_cast<std::size_t>(k)]).filename().string()),
                std::string::npos)
          << outline.Output;
    if (!attach.empty()) {
      EXPECT_EQ(RunCommand("qpdf --show-attachment=data.xml " + path).Output, ReadWholeFile(dir_ + "/data.xml"));
      EXPECT_EQ(RunCommand("qpdf --show-attachment=k=v.txt " + path).Output, ReadWholeFile(dir_ + "/k=v.txt"));
      EXPECT_NE(RunCommand("qpdf --list-attachments --verbose " + path).Output.find("The data"), std::string::npos);
    }
  }
  // --outline gives a single input its bookmark; --no-outline takes them away.
  ASSERT_EQ(Emf2Pdf("--outline " + ShellQuote(files[0]) + " -o one.pdf").Exit, 0);
  EXPECT_NE(RunCommand("mutool show " + ShellQuote(dir_ + "/one.pdf") + " outline").Output.find(
                fs::path(files[0]).filename().string()),
            std::string::npos);
  ASSERT_EQ(Emf2Pdf("--no-outline" + inputs + " -o none.pdf").Exit, 0);
  EXPECT_EQ(ReadWholeFile(dir_ + "/none.pdf").find("/Outlines"), std::string::npos);
  // What PDF/A cannot have is refused before anything is written.
  const RunResult refused = Emf2Pdf("--pdfa 2b --attach data.xml" + inputs + " -o no.pdf");
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_NE(refused.Err.find("--attach needs --pdfa 3b"), std::string::npos) << refused.Err;
  EXPECT_FALSE(fs::exists(dir_ + "/no.pdf"));
}

// The progress bar appears on a terminal for several files, never on a pipe,
// for one file or with --quiet; the summary line always.
TEST_F(Emf2PdfTest, ProgressBarOnlyOnATerminal) {
  ASSERT_TRUE(HaveProgram("script")) << "script (util-linux) runs the command under a pseudo-terminal";
  const auto files = CorpusFiles("real");
  ASSERT_GE(files.size(), 12u);
  const std::vector<std::string> some(files.begin(), files.begin() + 12);
  auto underTerminal = [&](const std::string& args) {
    const std::string command = "cd " + ShellQuote(dir_) + " && " + kQuietSanitizer +
                                "SOURCE_DATE_EPOCH=" + kEpoch + " " + ShellQuote(kEmf2Pdf) + " " + args;
    return RunCommand("script -qec " + ShellQuote(command) + " /dev/null");
  };
  static const std::regex bar(R"(\[[#.]{20}\] +\d+/12 files +\d+\.\d files/s)");
  const CommandResult shown = underTerminal(Join(some) + " -o tty.pdf");
  EXPECT_EQ(shown.ExitCode, 0) << shown.Output;
  EXPECT_TRUE(std::regex_search(shown.Output, bar)) << shown.Output;
  EXPECT_NE(shown.Output.find("12 files, 12 pages, 0 failed, "), std::string::npos) << shown.Output;
  // The current file's name is shown.
  EXPECT_NE(shown.Output.find(fs::path(some[0]).filename().string()), std::string::npos) << shown.Output;

  const CommandResult quiet = underTerminal("--quiet" + Join(some) + " -o quiet.pdf");
  EXPECT_EQ(quiet.ExitCode, 0) << quiet.Output;
  EXPECT_FALSE(std::regex_search(quiet.Output, bar)) << quiet.Output;
  EXPECT_NE(quiet.Output.find("12 files, 12 pages, 0 failed, "), std::string::npos) << quiet.Output;

  const CommandResult one = underTerminal(ShellQuote(some[0]) + " -o one.pdf");
  EXPECT_EQ(one.ExitCode, 0) << one.Output;
  EXPECT_EQ(one.Output.find("files/s"), std::string::npos) << one.Output;

  const RunResult piped = Emf2Pdf(Join(some) + " -o pipe.pdf");
  EXPECT_EQ(piped.Exit, 0);
  EXPECT_EQ(CutWarnings(piped.Err), ExpectedCutWarnings(some)) << piped.Err;
  EXPECT_EQ(Lines(piped.Err).size(), 1u + ExpectedCutWarnings(some).size()) << piped.Err;
  EXPECT_EQ(piped.Err.find('\r'), std::string::npos);
  EXPECT_EQ(Summary(piped.Err), (std::vector<int>{12, 12, 0}));
}

// --help lists every option and the manual page made at build time lists the
// same ones; groff reads the page without a warning.
TEST_F(Emf2PdfTest, HelpAndManualPageAgree) {
  const RunResult help = Emf2Pdf("--help");
  EXPECT_EQ(help.Exit, 0);
  EXPECT_TRUE(help.Out.starts_with("Usage: emf2pdf ")) << help.Out;
  std::set<std::string> inHelp, inMan;
  static const std::regex option(R"((^|[ ,\[])--([a-z][a-z-]*))");
  for (std::sregex_iterator it(help.Out.begin(), help.Out.end(), option), end; it != end; ++it)
    inHelp.insert((*it)[2]);
  for (const char* name : {"output", "each", "out-dir", "page", "fit", "pdf-version", "compression", "fonts",
                           "title", "author", "subject", "keywords", "creator", "jpeg-quality", "quiet", "help"})
    EXPECT_TRUE(inHelp.count(name)) << name;

  ASSERT_TRUE(HaveProgram("groff")) << "groff (groff-base) reads the manual page";
  const std::string man = KM_EMF2PDF_MAN;
  ASSERT_TRUE(fs::exists(man)) << man;
  const CommandResult warnings = RunCommand("groff -man -ww -z " + ShellQuote(man));
  EXPECT_EQ(warnings.ExitCode, 0);
  EXPECT_TRUE(warnings.Output.empty()) << warnings.Output;
  const CommandResult text = RunCommand("groff -man -Tutf8 -P-cbou " + ShellQuote(man));
  ASSERT_EQ(text.ExitCode, 0) << text.Output;
  // groff prints hyphens of option names as U+2010 or "-"; both are read as "-".
  std::string plain = std::regex_replace(text.Output, std::regex("\xE2\x80\x90|\xE2\x88\x92"), "-");
  for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it) inMan.insert((*it)[2]);
  EXPECT_EQ(inMan, inHelp);
  EXPECT_NE(plain.find("EXIT STATUS"), std::string::npos);

  const RunResult version = Emf2Pdf("--version");
  EXPECT_EQ(version.Exit, 0);
  EXPECT_EQ(version.Out, std::string("emf2pdf (kmdoc) ") + KM_PROJECT_VERSION + "\n");
}

}  // namespace
}  // namespace km
