// The PDF object writer on a file: a document's many small objects.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "kmPDFObjectWriter.h"
#include "kmStreams.h"

namespace {

// Small objects (a page, an annotation, a length) written one after another
// to a file, and the cross-reference table: the writer collects them and
// hands the file larger pieces.
void BM_WriteSmallObjectsToAFile(benchmark::State& state) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "km_bench_writer.pdf";
  const std::string body = "/Type/Page/Parent 2 0 R/MediaBox [0 0 595.2756 841.8898]/Contents 7 0 R\r\n";
  for (auto _ : state) {
    km::TFileStream file(path, km::TFileMode::fmCreate);
    km::TkmPDFObjectWriter writer;
    writer.Begin(file, 1);
    for (int i = 0; i < state.range(0); ++i) writer.WriteObj(body, writer.GetNewObjNo(), true);
    writer.WriteXRefAndTrailer("/Size 1");
    writer.End();
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteSmallObjectsToAFile)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
