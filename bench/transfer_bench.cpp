// A whole portable unit (8,192 pages of 1,024 bytes) written and read back on the virtual
// programmer with the clock virtualised: what our own code costs against the protocol's fixed
// waits, and the USB calls per page.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/ProgrammerSession.h"
#include "platform/Clock.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

struct Unit {
  platform::ScopedVirtualClock clock;
  NullLinkView view;
  TData data;
  virt::VirtualFtdiApi* device;
  ProgrammerSession session{view, data, MakeDevice(device)};
  TReadProg& prog = session.Prog();
  const ProgrammerGeometry& geometry = session.Geometry();
  THexList image;
  std::unique_ptr<TProgramEntry> entry;

  Unit() {
    session.Identify();
    image.SetSize(static_cast<uint32_t>(geometry.DataflashSize));
    for (uint32_t i = 0; i < image.Size(); ++i)
      image.SetValue(i, static_cast<uint8_t>(i * 13 + (i >> 10)));
    entry = std::make_unique<TProgramEntry>(0, 0, geometry.DataflashSize / geometry.PageSize, "",
                                            "", "", SlotHeaderBytes{});
    prog.SlotImage = &image;
    prog.CurrentEntry = entry.get();
  }

  static std::unique_ptr<FtdiApi> MakeDevice(virt::VirtualFtdiApi*& device) {
    auto made = virt::MakeVirtualFtdiApi("portable");
    device = made.get();
    return made;
  }
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, const Unit& unit, double cpu, uint64_t waits_ms,
            const virt::UsbCounters& before, int32_t pages) {
  const virt::UsbCounters& after = unit.device->Counters();
  state.counters["waits_s"] = static_cast<double>(waits_ms) / 1000.0;
  state.counters["our_cpu_s"] = cpu;
  state.counters["cpu_per_wait_%"] = 100.0 * cpu / (static_cast<double>(waits_ms) / 1000.0);
  state.counters["usb_writes_per_page"] = static_cast<double>(after.writes - before.writes) / pages;
  state.counters["usb_reads_per_page"] = static_cast<double>(after.reads - before.reads) / pages;
}

void BM_WriteWholePortableUnit(benchmark::State& state) {
  for (auto _ : state) {
    Unit unit;
    const virt::UsbCounters before = unit.device->Counters();
    const uint64_t slept = unit.clock.clock().SleptMs();
    const double start = CpuSeconds();
    // The 'V' check, the closing raw read and CloseDongle come once per unit, not per page.
    unit.prog.WriteImagePages();
    const double cpu = CpuSeconds() - start;
    Report(state, unit, cpu, unit.clock.clock().SleptMs() - slept, before, unit.entry->PageCount);
    state.SetBytesProcessed(unit.geometry.DataflashSize);
  }
}
BENCHMARK(BM_WriteWholePortableUnit)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadWholePortableUnit(benchmark::State& state) {
  for (auto _ : state) {
    Unit unit;
    unit.prog.PageImage = std::make_unique<THexList>();
    unit.prog.PageImage->SetSize(static_cast<uint32_t>(unit.geometry.DataflashSize));
    unit.prog.WholeReadMode = true;
    const int32_t pages = unit.geometry.DataflashSize / unit.geometry.PageSize;
    const virt::UsbCounters before = unit.device->Counters();
    const uint64_t slept = unit.clock.clock().SleptMs();
    const double start = CpuSeconds();
    for (int32_t page = 0; page < pages; ++page) {
      if (!unit.prog.ReadPage(page, unit.geometry.PageSize, 1))
        state.SkipWithError("page read refused");
    }
    const double cpu = CpuSeconds() - start;
    Report(state, unit, cpu, unit.clock.clock().SleptMs() - slept, before, pages);
    state.SetBytesProcessed(unit.geometry.DataflashSize);
    unit.prog.CloseDongle();
  }
}
BENCHMARK(BM_ReadWholePortableUnit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rizozu
