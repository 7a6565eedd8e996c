// Reading and writing a whole-unit image in Intel HEX (code 1) and S-records (code 5), in
// memory and through files. Throughput is counted in bytes of hex text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "UnitImage.h"
#include "image/FileLoader.h"

namespace rizozu::bench {
namespace {

const THexList& Unit() {
  static const THexList image = MakeUnitImage();
  return image;
}

// Both texts are built together on the first call, whichever format is asked for; format 1 returns
// the Intel HEX text and every other value the S-record text, so format 5 gets the S-records.
const std::string& UnitText(int format) {
  static const std::string intel = TFileLoader::BuildText(Unit(), 1);
  static const std::string srecord = TFileLoader::BuildText(Unit(), 5);
  return format == 1 ? intel : srecord;
}

// The process id in the name keeps two benchmark processes running at once from writing the same
// file.
std::string TempPath(const char* name) {
  return "/tmp/rizozu-bench-" + std::to_string(getpid()) + "-" + name;
}

void BM_WriteText(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  // The sizes are summed over the iterations, so the bytes reported match the work done however
  // many iterations the library runs.
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = TFileLoader::BuildText(Unit(), format);
    bytes += text.size();
    // Taking the data pointer keeps the build from being removed as unused.
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ReadText(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  // The text is built before the loop, so only parsing is timed.
  const std::string& text = UnitText(format);
  // One image is reused: every load writes into the same kUnitSize buffer instead of allocating a
  // new one.
  THexList image(kUnitSize);
  for (auto _ : state) {
    if (TFileLoader::LoadText(image, text) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.ValuesAt(0));
  }
  // Throughput is counted in bytes of hex text read, not bytes of image, so the two formats'
  // figures are comparable per text byte.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same through lines split beforehand, as callers holding lines use it.
void BM_ReadLines(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const std::string& text = UnitText(format);
  // The split happens once, outside the timed loop, so only LoadLines is measured.
  const THexLines lines = TFileLoader::SplitLines(text);
  THexList image(kUnitSize);
  for (auto _ : state) {
    if (TFileLoader::LoadLines(image, lines) != 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.ValuesAt(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SaveFile(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const std::string path = TempPath("save.hex");
  THexList image = MakeUnitImage();
  for (auto _ : state) {
    if (TFileLoader::SaveFile(path, image, format) != 0) state.SkipWithError("save failed");
  }
  // The byte count per save is the length of the in-memory text of the same format; this UnitText
  // call also builds both texts, after the timed loop has run.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * UnitText(format).size()));
  std::remove(path.c_str());
}

void BM_LoadFile(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const std::string path = TempPath("load.hex");
  THexList image = MakeUnitImage();
  // The file is written once, untimed, so each iteration only reads it back into the same image.
  if (TFileLoader::SaveFile(path, image, format) != 0) state.SkipWithError("save failed");
  for (auto _ : state) {
    if (TFileLoader::LoadFile(path, image) != 0) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * UnitText(format).size()));
  std::remove(path.c_str());
}

// Each benchmark runs once with argument 1 (Intel HEX) and once with 5 (S-records).
BENCHMARK(BM_WriteText)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLines)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFile)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFile)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rizozu::bench

BENCHMARK_MAIN();
