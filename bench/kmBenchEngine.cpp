// The standard workload and the metafile workload with this engine, and the
// measure of the time spent in deflate.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kmBenchWorkload.h"
#include "kmBenchWriters.h"
#include "kmCodePage.h"
#include "kmColors.h"
#include "kmException.h"
#include "kmFileBytes.h"
#include "kmMetafile.h"
#include "kmPDFEng.h"

namespace {

// Time spent compressing by the engine, in libdeflate's zlib compressor or
// in zlib's deflate. The harness is linked with --wrap for both, so the
// engine's calls come here first; the libraries we compare with call their
// own zlib directly and are not counted.
std::chrono::steady_clock::duration g_deflate_time{};

}  // namespace

extern "C" int __real_deflate(z_streamp strm, int flush);
extern "C" int __wrap_deflate(z_streamp strm, int flush) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = __real_deflate(strm, flush);
  g_deflate_time += std::chrono::steady_clock::now() - start;
  return rc;
}

extern "C" size_t __real_libdeflate_zlib_compress(libdeflate_compressor* c, const void* in, size_t in_nbytes,
                                                   void* out, size_t out_nbytes_avail);
extern "C" size_t __wrap_libdeflate_zlib_compress(libdeflate_compressor* c, const void* in, size_t in_nbytes,
                                                   void* out, size_t out_nbytes_avail) {
  const auto start = std::chrono::steady_clock::now();
  const size_t n = __real_libdeflate_zlib_compress(c, in, in_nbytes, out, out_nbytes_avail);
  g_deflate_time += std::chrono::steady_clock::now() - start;
  return n;
}

namespace km::bench {

double DeflateSeconds() { return std::chrono::duration<double>(g_deflate_time).count(); }

namespace {

TColor Rgb(const double (&c)[3]) {
  auto byte = [](double v) { return static_cast<int>(v * 255 + 0.5); };
  return RGB(byte(c[0]), byte(c[1]), byte(c[2]));
}

// The settings every run shares: no dialog, no viewer, fonts embedded as
// subsets, Flate at zlib's default level (as libHaru and cairo use it).
void Configure(TkmPDFEngine& e, const std::string& path) {
  e.GetPreferences().SetShowSetupDialog(false);
  e.GetPreferences().SetOpenAfterCreate(false);
  e.GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  e.GetCompression().SetEnabled(true);
  e.GetCompression().SetLevel(TkmCompressionLevel::clNormal);
  e.SetFileName(path);
}

}  // namespace

void WriteWithEngine(const std::string& path, int pages, bool eachPage) {
  TkmPDFEngine e;
  Configure(e, path);
  e.GetPreferences().SetProcessAfterEachPage(eachPage);
  e.SetMeasurementUnit(TkmUnitType::muPoints);
  e.GetPage().SetPaperSize(TkmPaperSize::A4);
  e.GetFont().SetName(u"DejaVu Sans");
  e.GetFont().SetSize(static_cast<int>(kFontSize));
  e.GetFont().SetColor(clBlack);
  e.GetPen().SetColor(Rgb(kStroke));
  e.GetPen().SetWidth(1);
  e.GetBrush().SetColor(Rgb(kFill));
  // TextOut places the top of the text cell: DejaVu Sans rises 0.928 em
  // (1901 of 2048 units) above its baseline.
  const double ascent = kFontSize * 1901.0 / 2048.0;
  e.BeginDoc();
  for (int p = 0; p < pages; ++p) {
    if (p > 0) e.NewPage();
    e.GetBrush().SetStyle(TBrushStyle::bsSolid);
    for (int k = 0; k < kRectsPerPage; ++k) {
      const TBenchRect r = WorkloadRect(p, k);
      e.Rectangle(r.X, r.Y, r.X + r.W, r.Y + r.H, true);
    }
    for (int k = 0; k < kSegmentsPerPage; ++k) {
      const TBenchSegment s = WorkloadSegment(p, k);
      e.Line(s.X1, s.Y1, s.X2, s.Y2);
    }
    // Text takes the current brush as its background; the other libraries
    // draw none, so neither does this one.
    e.GetBrush().SetStyle(TBrushStyle::bsClear);
    for (int l = 0; l < kLinesPerPage; ++l)
      e.TextOut(kTextLeft, WorkloadBaseline(l) - ascent, AnsiToWide(WorkloadLine(p, l)));
  }
  e.EndDoc();
}

// The .emf files of folder, sorted by name.
std::vector<std::filesystem::path> MetafilesIn(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && ext == ".emf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TMetafileRun PlayMetafiles(const std::string& folder, const std::string& path) {
  const std::vector<std::filesystem::path> files = MetafilesIn(folder);
  TMetafileRun run;
  const double deflateBefore = DeflateSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    TkmPDFEngine e;
    Configure(e, path);
    e.BeginDoc();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) e.NewPage();
      TMetafile metafile;
      try {
        metafile.LoadFromBytes(ReadFileBytes(files[i].string()));
      } catch (const EkmError&) {
        ++run.Failed;
        continue;
      }
      e.PlayMetafile(metafile);
      ++run.Files;
    }
    e.EndDoc();
  }
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.DeflateSeconds = DeflateSeconds() - deflateBefore;
  return run;
}

std::vector<TMetafileTime> TimeEachMetafile(const std::string& folder, const std::string& path) {
  std::vector<TMetafileTime> times;
  for (const std::filesystem::path& file : MetafilesIn(folder)) {
    const auto start = std::chrono::steady_clock::now();
    TMetafile metafile;
    try {
      metafile.LoadFromBytes(ReadFileBytes(file.string()));
    } catch (const EkmError&) {
      continue;
    }
    TkmPDFEngine e;
    Configure(e, path);
    e.BeginDoc();
    e.PlayMetafile(metafile);
    e.EndDoc();
    times.push_back({file.filename().string(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
  }
  return times;
}

}  // namespace km::bench
