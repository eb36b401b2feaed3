#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kmBitmap.h"
#include "kmCanvas.h"
#include "kmJpegImage.h"
#include "kmPDFImages.h"
#include "kmRasterOp.h"

namespace {

// A true-colour bitmap of noise, so that no encoder or operation takes a
// short cut on uniform pixels.
km::TBitmap Noise(int w, int h) {
  km::TBitmap b(w, h, km::TPixelFormat::pf24bit);
  std::uint32_t v = 1;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w * 3; ++x) {
      v = v * 1103515245u + 12345u;
      row[x] = static_cast<std::uint8_t>(v >> 16);
    }
  }
  return b;
}

// A metafile placed as one picture is first filled with white.
void BM_BitmapFill(benchmark::State& state) {
  km::TBitmap b(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)), km::TPixelFormat::pf24bit);
  for (auto _ : state) {
    b.Fill(km::clWhite);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_BitmapFill)->Arg(1024)->Unit(benchmark::kMillisecond);

// Encoders and the raster canvas read whole rows; the pixel call is the
// comparison.
void BM_BitmapRowRead(benchmark::State& state) {
  const km::TBitmap b = Noise(1024, 1024);
  std::vector<km::TColor> row(1024);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int y = 0; y < 1024; ++y) {
      if (state.range(0) == 0) {
        b.GetRowPixels(y, row.data());
        for (km::TColor c : row) sum += c;
      } else {
        for (int x = 0; x < 1024; ++x) sum += b.GetPixel(x, y);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_BitmapRowRead)->Arg(0)->Arg(1)->ArgName("per_pixel")->Unit(benchmark::kMillisecond);

// The metafile interpreter's raster composite combines bytes with an
// operation prepared once; Rop3 decodes the table for every byte.
void BM_RasterOpBytes(benchmark::State& state) {
  std::vector<std::uint8_t> p(65536), s(65536), d(65536);
  std::uint32_t v = 3;
  for (std::size_t i = 0; i < p.size(); ++i) {
    v = v * 1103515245u + 12345u;
    p[i] = static_cast<std::uint8_t>(v >> 8);
    s[i] = static_cast<std::uint8_t>(v >> 16);
    d[i] = static_cast<std::uint8_t>(v >> 24);
  }
  const std::uint32_t rop = 0x00B8074A;  // PSDPxax: a table with every kind of term
  const km::TRop3 op(rop);
  for (auto _ : state) {
    for (std::size_t i = 0; i < d.size(); ++i)
      d[i] = state.range(0) == 0 ? op(p[i], s[i], d[i]) : km::Rop3(rop, p[i], s[i], d[i]);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(d.size()));
}
BENCHMARK(BM_RasterOpBytes)->Arg(0)->Arg(1)->ArgName("per_byte_decode");

// Drawing on a bitmap loads its pixels into the canvas's surface, and reading
// the bitmap afterwards stores them back: noise, where every row is new, and
// a blank page, where every row repeats the one above.
void BM_CanvasLoadAndStore(benchmark::State& state) {
  km::TBitmap b = Noise(1024, 1024);
  if (state.range(0) == 1) b.Fill(km::clWhite);
  b.Canvas().SetBrush(km::TBrush());
  for (auto _ : state) {
    b.SetPixel(0, 0, km::clBlack);  // the surface loads the bitmap again
    b.Canvas().FillRect(km::TRect{1, 1, 2, 2});
    benchmark::DoNotOptimize(b.GetPixel(1, 1));  // and stores it back
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_CanvasLoadAndStore)->Arg(0)->Arg(1)->ArgName("blank")->Unit(benchmark::kMillisecond);

// Pictures placed in a PDF are JPEG-encoded from their bitmap.
void BM_EncodeJPEG(benchmark::State& state) {
  const km::TBitmap b = Noise(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(km::EncodeJPEG(b, 90, false));
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_EncodeJPEG)->Arg(1024)->Unit(benchmark::kMillisecond);

// A picture placed as one image (a metafile after an aborted path, a page
// at print resolution): a new bitmap filled with white, drawn on, then
// encoded row by row as JPEG (samples 0) or as the red, green, blue samples
// of a lossless image (samples 1). Every iteration starts from fresh memory,
// as a document's pictures do.
void BM_PictureDrawnAndEncoded(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  for (auto _ : state) {
    km::TBitmap b(side, side, km::TPixelFormat::pf24bit);
    b.Fill(km::clWhite);
    km::TCanvas& c = b.Canvas();
    c.SetBrush(km::TBrush());
    c.GetBrush().SetColor(km::clNavy);
    for (int i = 0; i < 16; ++i) c.FillRect(km::TRect{i * side / 16, i * side / 16, i * side / 16 + side / 32, side});
    if (state.range(1) == 0) benchmark::DoNotOptimize(km::EncodeJPEG(b, 90, false));
    else benchmark::DoNotOptimize(km::GetPDFBitmapStream(b));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_PictureDrawnAndEncoded)->Args({2048, 0})->Args({2048, 1})->ArgNames({"side", "samples"})->Unit(benchmark::kMillisecond);

// A bitmap stretched onto a canvas under a world transform converts every
// device pixel back to the source: the mapping taken once, or asked for each
// point.
void BM_DeviceToLogical(benchmark::State& state) {
  km::TBitmap b(16, 16, km::TPixelFormat::pf24bit);
  km::TCanvas& c = b.Canvas();
  c.SetMapMode(km::MM_ANISOTROPIC);
  c.SetWindowExtEx(1000, 1000);
  c.SetViewportExtEx(96, -96);
  c.SetWorldTransform(km::TXForm{0.8f, 0.6f, -0.6f, 0.8f, 10, 20});
  for (auto _ : state) {
    double sum = 0;
    const km::TCanvas::TDeviceToLogical once = c.DeviceToLogical();
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) {
        const km::TPointD p = state.range(0) == 0 ? once.Apply(x + 0.5, y + 0.5) : c.DPtoLP(x + 0.5, y + 0.5);
        sum += p.X + p.Y;
      }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_DeviceToLogical)->Arg(0)->Arg(1)->ArgName("per_point")->Unit(benchmark::kMillisecond);

// The whole path: a bitmap of noise stretched over a canvas of 1024 pixels.
void BM_StretchBitmap(benchmark::State& state) {
  const km::TBitmap source = Noise(256, 256);
  km::TBitmap target(1024, 1024, km::TPixelFormat::pf24bit);
  for (auto _ : state) {
    target.Canvas().StretchDraw(km::TRect{0, 0, 1024, 1024}, source);
    benchmark::DoNotOptimize(target.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_StretchBitmap)->Unit(benchmark::kMillisecond);

}  // namespace
