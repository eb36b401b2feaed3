// Text on its way to a page: measuring a line, reading a font file, recording
// the glyphs of a composite font, and a whole page of text through the PDF engine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "kmFileBytes.h"
#include "kmFontCatalog.h"
#include "kmGlyphInfo.h"
#include "kmPDFEng.h"
#include "kmPDFFont3.h"
#include "kmPDFTextMetrics.h"
#include "kmStreams.h"
#include "kmUtilsFonts.h"

namespace {

// A line of Latin text of about 80 characters, different for every n.
std::u16string Line(int n) {
  static const char16_t* kWords[] = {u"lorem", u"ipsum", u"dolor", u"sit", u"amet", u"consectetur",
                                     u"adipiscing", u"elit", u"sed", u"eiusmod", u"tempor", u"incididunt"};
  std::u16string text;
  std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u + 1;
  while (text.size() < 76) {
    if (!text.empty()) text += u' ';
    x = x * 1664525u + 1013904223u;
    text += kWords[(x >> 16) % 12];
  }
  return text + u'.';
}

km::TFont DejaVu(int size) {
  km::TFont font;
  font.SetName(u"DejaVu Sans");
  font.SetSize(size);
  return font;
}

// Every text item is measured when it is recorded and again when it is
// written: the width of a line in one font.
void BM_TextSizeOfALine(benchmark::State& state) {
  const km::TFont font = DejaVu(10);
  int n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(km::TextSize(Line(n++ % 64), font));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextSizeOfALine);

// A document that embeds a TrueType face reads its font file whole (for the
// character map, then for the subset): DejaVu Sans is 760 KB.
void BM_ReadFontFile(benchmark::State& state) {
  const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const km::TBytes data = km::ReadFileBytes(path);
    bytes += data.size();
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadFontFile)->Unit(benchmark::kMicrosecond);

// A font selected for measuring, as every measuring call does.
void BM_CreateFont(benchmark::State& state) {
  const km::TFont font = DejaVu(10);
  for (auto _ : state) benchmark::DoNotOptimize(km::FontCatalog::Default().CreateFont(font));
}
BENCHMARK(BM_CreateFont);

// A composite (CJK) font resource records the glyphs of every shaped run; a
// document with many distinct glyphs must not make each run slower.
void BM_AddUsedGlyphs(benchmark::State& state) {
  const int distinct = static_cast<int>(state.range(0));
  km::TFont font;
  font.SetName(u"WenQuanYi Zen Hei");
  km::TkmPDFFont resource(font, 10, true, true, true);
  std::u16string text;
  km::TkmGlyphInfoList glyphs;
  for (int j = 0; j < 40; ++j) text += static_cast<char16_t>(0x4E00 + j);
  for (int j = 0; j < distinct; ++j) {
    // Runs of forty glyphs cover `distinct` glyph indices.
    km::TkmGlyphInfoList run;
    for (int k = 0; k < 40; ++k)
      run.Add(std::make_unique<km::TkmGlyphInfo>(static_cast<std::uint16_t>(100 + (j * 40 + k) % distinct), 1000,
                                                  km::TkmABC{}, 0, u""));
    resource.AddUsedGlyphs(text, run, false);
  }
  // The measured run repeats glyphs recorded anywhere in the document.
  for (int k = 0; k < 40; ++k)
    glyphs.Add(std::make_unique<km::TkmGlyphInfo>(static_cast<std::uint16_t>(100 + k * 197 % distinct), 1000,
                                                   km::TkmABC{}, 0, u""));
  for (auto _ : state) resource.AddUsedGlyphs(text, glyphs, false);
  state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_AddUsedGlyphs)->Arg(500)->Arg(8000);

// The PDF engine's line measure, as a line meets it: measured when recorded,
// asked again when written (the kept answer).
void BM_ShapedTextMetricsRecordAndWrite(benchmark::State& state) {
  km::TkmMapFont map;
  const km::TkmShapedTextMetrics metrics([&map]() -> km::TkmMapFont& { return map; });
  const km::TFont font = DejaVu(10);
  int n = 0;
  for (auto _ : state) {
    const std::u16string line = Line(n++);
    benchmark::DoNotOptimize(metrics.TextExtent(line, font));
    benchmark::DoNotOptimize(metrics.TextExtent(line, font));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShapedTextMetricsRecordAndWrite);

// Whether a line is plain Windows-1252 text its face holds whole, asked of
// every line when it is measured and when it is written.
void BM_CoversAnsiText(benchmark::State& state) {
  km::TkmMapFont map;
  const km::TFont font = DejaVu(10);
  const std::u16string line = Line(7);
  for (auto _ : state) benchmark::DoNotOptimize(map.CoversAnsiText(font, line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoversAnsiText);

// The standard page of the comparison (bench/run.sh) through the PDF engine
// into memory: 50 lines of text, 20 rectangles and 10 lines, pages processed
// as they are left (ProcessAfterEachPage), Flate at the default level.
void BM_EnginePage(benchmark::State& state) {
  km::TMemoryStream out;
  km::TkmPDFEngine e;
  e.GetPreferences().SetShowSetupDialog(false);
  e.GetPreferences().SetOpenAfterCreate(false);
  e.GetPreferences().SetOutputToUserStream(true);
  e.GetPreferences().SetProcessAfterEachPage(true);
  e.GetPreferences().SetEmbedTrueTypeFonts(km::TkmTTFontEmbedding::etfSubset);
  e.GetCompression().SetEnabled(true);
  e.GetCompression().SetLevel(km::TkmCompressionLevel::clNormal);
  e.SetUserStream(&out);
  e.SetMeasurementUnit(km::TkmUnitType::muPoints);
  e.GetPage().SetPaperSize(km::TkmPaperSize::A4);
  e.GetFont().SetName(u"DejaVu Sans");
  e.GetFont().SetSize(10);
  e.BeginDoc();
  int page = 0;
  for (auto _ : state) {
    if (page++ > 0) e.NewPage();
    e.GetBrush().SetStyle(km::TBrushStyle::bsSolid);
    for (int k = 0; k < 20; ++k) e.Rectangle(40 + (k % 5) * 105.0, 60 + (k / 5) * 180.0, 130 + (k % 5) * 105.0,
                                             100 + (k / 5) * 180.0, true);
    for (int k = 0; k < 10; ++k) e.Line(40, 50 + k * 75.0, 555, 70 + k * 75.0);
    e.GetBrush().SetStyle(km::TBrushStyle::bsClear);
    for (int l = 0; l < 50; ++l) e.TextOut(50, 60 + l * 14.0, Line(page * 50 + l));
  }
  e.EndDoc();
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/page"] = benchmark::Counter(static_cast<double>(out.GetSize()) / page);
}
BENCHMARK(BM_EnginePage)->Unit(benchmark::kMicrosecond);

}  // namespace
