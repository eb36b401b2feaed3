#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kmFilters3.h"
#include "kmMD5.h"
#include "kmNumFormat.h"
#include "kmStreams.h"
#include "kmUtils3.h"

namespace {

// Page-content-like bytes: compressible but not trivially so.
std::unique_ptr<km::TMemoryStream> ContentStream(std::int64_t size) {
  auto s = std::make_unique<km::TMemoryStream>();
  std::uint32_t x = 1;
  while (s->GetSize() < size) {
    x = x * 1103515245u + 12345u;
    s->WriteString(std::to_string((x >> 16) % 600) + ".2500 " + std::to_string((x >> 8) % 800) + ".7500 l\r\n");
  }
  s->SetSize(size);
  return s;
}

// Every image of a document is hashed to find repeats.
void BM_MD5(benchmark::State& state) {
  auto data = ContentStream(state.range(0));
  km::TkmMD5 md5;
  for (auto _ : state) benchmark::DoNotOptimize(md5.GetHash(*data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MD5)->Arg(4096)->Arg(1 << 20);

// Page contents, images and font files are compressed at one of the levels.
void BM_FlateEncode(benchmark::State& state) {
  auto data = ContentStream(1 << 20);
  auto level = static_cast<km::TCompressionLevel>(state.range(0));
  km::TkmFlateFilter filter;
  std::int64_t size = 0;
  for (auto _ : state) {
    auto encoded = filter.Encode(*data, level);
    size = encoded->GetSize();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(state.iterations() * data->GetSize());
  state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_FlateEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// zlib's compress2 at the same levels on the same bytes, the comparison for
// the filter's compressor.
void BM_ZlibCompress2(benchmark::State& state) {
  auto data = ContentStream(1 << 20);
  const int level = km::ZlibLevel(static_cast<km::TCompressionLevel>(state.range(0)));
  std::vector<Bytef> out(compressBound(static_cast<uLong>(data->GetSize())));
  uLongf size = 0;
  for (auto _ : state) {
    size = out.size();
    compress2(out.data(), &size, data->Memory(), static_cast<uLong>(data->GetSize()), level);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * data->GetSize());
  state.counters["out_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ZlibCompress2)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_FlateDecode(benchmark::State& state) {
  auto data = ContentStream(1 << 20);
  km::TkmFlateFilter filter;
  auto encoded = filter.Encode(*data, km::TCompressionLevel::clDefault);
  for (auto _ : state) benchmark::DoNotOptimize(filter.Decode(*encoded));
  state.SetBytesProcessed(state.iterations() * data->GetSize());
}
BENCHMARK(BM_FlateDecode)->Unit(benchmark::kMillisecond);

// Every coordinate of a page's content is written with four decimals.
void BM_FormatFixed(benchmark::State& state) {
  double v = 0.1234;
  for (auto _ : state) {
    benchmark::DoNotOptimize(km::FormatFixed(v, 4));
    v += 1.37;
  }
}
BENCHMARK(BM_FormatFixed);

// A page's content compressed on the worker thread and taken back (Arg 1),
// against compressing it on the caller's thread (Arg 0): the hand-over's own
// cost, which the overlap with the next page must exceed.
void BM_PageContentDeflate(benchmark::State& state) {
  auto page = ContentStream(13500);
  km::TBackgroundDeflate worker;
  km::TkmFlateFilter filter;
  km::TMemoryStream data;
  for (auto _ : state) {
    data.Clear();
    data.WriteBuffer(page->Memory(), static_cast<std::size_t>(page->GetSize()));
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(filter.Encode(data, km::TCompressionLevel::clDefault));
    } else {
      worker.Start(data, km::TCompressionLevel::clDefault);
      benchmark::DoNotOptimize(worker.Finish());
    }
  }
  state.SetBytesProcessed(state.iterations() * page->GetSize());
}
BENCHMARK(BM_PageContentDeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A line compared with the line it was measured as: bytes (Arg 1) against
// the character traits' unit-by-unit compare (Arg 0).
void BM_SameLine(benchmark::State& state) {
  const std::u16string a(80, u'x'), b(80, u'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(state.range(0) == 1 ? km::SameText(a, b) : a == b);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameLine)->Arg(0)->Arg(1);

}  // namespace
