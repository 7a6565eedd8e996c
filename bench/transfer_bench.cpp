// A whole portable unit (8,192 pages of 1,024 bytes) written and read back on the virtual
// programmer with the clock virtualised: what our own code costs against the protocol's fixed
// waits, and the USB calls per page. Also the window's Copy Unit and Load Unit of a full unit,
// file included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "app/ProgrammerSession.h"
#include "app/ScriptedDialogs.h"
#include "app/mainVavezoz.h"
#include "platform/Clock.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

// Members are built in declaration order: the clock first, so it outlives the session; then the
// session, whose initializer also fills device through MakeDevice; then prog and geometry, which
// refer into the finished session.
struct Unit {
  platform::ScopedVirtualClock clock;
  NullLinkView view;
  TData data;
  // Not owning: the session owns the device, and this pointer stays valid only as long as the
  // session lives.
  virt::VirtualFtdiApi* device;
  ProgrammerSession session{view, data, MakeDevice(device)};
  TReadProg& prog = session.Prog();
  const ProgrammerGeometry& geometry = session.Geometry();
  THexList image;
  std::unique_ptr<TProgramEntry> entry;

  // Identify runs before geometry's sizes are used to size the image and the entry.
  Unit() {
    session.Identify();
    image.SetSize(static_cast<uint32_t>(geometry.DataflashSize));
    // A pattern that changes every 1,024 bytes, so pages differ: byte 1025 is (1025 * 13 + 1) &
    // 0xFF = 14.
    for (uint32_t i = 0; i < image.Size(); ++i)
      image.SetValue(i, static_cast<uint8_t>(i * 13 + (i >> 10)));
    // One entry covering the whole flash from page 0, its page count the flash size divided by the
    // page size.
    entry = std::make_unique<TProgramEntry>(0, 0, geometry.DataflashSize / geometry.PageSize, "",
                                            "", "", SlotHeaderBytes{});
    // prog keeps raw pointers to the image and entry, which this Unit owns, so the Unit must
    // outlive every use of prog.
    prog.SlotImage = &image;
    prog.CurrentEntry = entry.get();
  }

  // Static so it can run inside a member initializer; it keeps a raw pointer before handing
  // ownership to the session.
  static std::unique_ptr<FtdiApi> MakeDevice(virt::VirtualFtdiApi*& device) {
    auto made = virt::MakeVirtualFtdiApi("portable");
    device = made.get();
    return made;
  }
};

// Process CPU time rather than wall time, so the virtual clock's simulated waits do not count as
// our cost.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Counters are deltas against the snapshot taken before the operation; per-page figures divide
// those deltas by the page count given.
void Report(benchmark::State& state, const Unit& unit, double cpu, uint64_t waits_ms,
            const virt::UsbCounters& before, int32_t pages) {
  const virt::UsbCounters& after = unit.device->Counters();
  state.counters["waits_s"] = static_cast<double>(waits_ms) / 1000.0;
  state.counters["our_cpu_s"] = cpu;
  // Our CPU time as a percentage of the simulated waits: 0.5 s of CPU against 50 s of waits
  // reports 1%.
  state.counters["cpu_per_wait_%"] = 100.0 * cpu / (static_cast<double>(waits_ms) / 1000.0);
  state.counters["usb_writes_per_page"] = static_cast<double>(after.writes - before.writes) / pages;
  state.counters["usb_reads_per_page"] = static_cast<double>(after.reads - before.reads) / pages;
}

void BM_WriteWholePortableUnit(benchmark::State& state) {
  for (auto _ : state) {
    Unit unit;
    // The counters and slept time are read after the Unit is built, so identification is left out
    // of the figures.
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
// A single iteration: each one builds a fresh unit and writes the whole flash.
BENCHMARK(BM_WriteWholePortableUnit)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadWholePortableUnit(benchmark::State& state) {
  for (auto _ : state) {
    Unit unit;
    // A page image sized to the whole flash to receive the pages, with whole-read mode set before
    // the first ReadPage.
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
    // Closing comes after the CPU time and counters are taken, so it is not measured.
    unit.prog.CloseDongle();
  }
}
BENCHMARK(BM_ReadWholePortableUnit)->Iterations(1)->Unit(benchmark::kMillisecond);

// A main window on a virtual portable programmer whose every slot holds a full program.
struct FullUnitWindow {
  // Declared first so the clock is built before the form and destroyed after it.
  platform::ScopedVirtualClock clock;
  ScriptedDialogs dialogs;
  TMainForm form{dialogs, {}, {}, "virtual:portable"};
  // dynamic_cast to a reference throws std::bad_cast if the session's backend is not the virtual
  // device.
  virt::VirtualFtdiApi& device = dynamic_cast<virt::VirtualFtdiApi&>(form.Session->Backend());
  std::string file = (std::filesystem::temp_directory_path() /
                      ("rizozu-bench-" + std::to_string(::getpid()) + ".prg"))
                         .string();

  // The flash is filled directly in device memory after FormCreate, then the program list is read
  // so it sees every slot as full.
  FullUnitWindow() {
    form.FormCreate();
    const ProgrammerGeometry g = ProgrammerGeometry::For(kProgrammerPortable);
    const int32_t slot_pages = g.SlotSize / g.PageSize;
    std::vector<uint8_t>& flash = device.DataFlash();
    for (int32_t slot = 0; slot < g.SlotCount; ++slot) {
      const auto at = static_cast<size_t>(slot) * static_cast<size_t>(g.SlotSize);
      // Body bytes after the header follow a pattern that also differs per slot.
      for (size_t i = kSlotHeaderSize; i < static_cast<size_t>(g.SlotSize); ++i) {
        flash[at + i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(slot));
      }
      uint8_t* header = flash.data() + at;
      // The header starts as spaces; bytes 0-1 hold the next slot's first page and bytes 3-4 the
      // page count, both low byte first: with 64 pages per slot, slot 2 gets next = 192, header[0]
      // = 192 and header[1] = 0.
      std::memset(header, ' ', kSlotHeaderSize);
      const int32_t next = (slot + 1) * slot_pages;
      header[0] = static_cast<uint8_t>(next);
      header[1] = static_cast<uint8_t>(next >> 8);
      header[2] = 0;
      header[3] = static_cast<uint8_t>(slot_pages);
      header[4] = static_cast<uint8_t>(slot_pages >> 8);
      header[5] = 0;
      header[51] = 0x82;
    }
    form.ReadProgrammerList();
  }
  ~FullUnitWindow() { std::filesystem::remove(file); }
};

void ReportWindow(benchmark::State& state, FullUnitWindow& unit, double cpu, uint64_t waits_ms,
                  const std::string& success) {
  // rfind at position 0 tests that the last message begins with the success text; no message at
  // all also counts as failure.
  if (unit.dialogs.messages.empty() || unit.dialogs.messages.back().text.rfind(success, 0) != 0) {
    state.SkipWithError("the operation failed");
  }
  state.counters["waits_s"] = static_cast<double>(waits_ms) / 1000.0;
  state.counters["our_cpu_s"] = cpu;
  state.counters["cpu_per_wait_%"] = 100.0 * cpu / (static_cast<double>(waits_ms) / 1000.0);
}

void BM_CopyUnitOfAFullPortable(benchmark::State& state) {
  for (auto _ : state) {
    FullUnitWindow unit;
    // The script answers the confirmation with Yes and gives the file the save dialog returns.
    unit.dialogs.answers = {TModalResult::mrYes};
    unit.dialogs.files = {unit.file};
    const uint64_t slept = unit.clock.clock().SleptMs();
    const double start = CpuSeconds();
    unit.form.CopyButtonClick();
    const double cpu = CpuSeconds() - start;
    ReportWindow(state, unit, cpu, unit.clock.clock().SleptMs() - slept,
                 "Programmer Copied successfully");
  }
}
BENCHMARK(BM_CopyUnitOfAFullPortable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LoadUnitOfAFullPortable(benchmark::State& state) {
  for (auto _ : state) {
    FullUnitWindow unit;
    unit.dialogs.answers = {TModalResult::mrYes};
    unit.dialogs.files = {unit.file};
    // An untimed copy writes the file, then the flash is erased to 0xFF so the timed load must
    // write every slot back; the answer and file are scripted again for the load.
    unit.form.CopyButtonClick();
    std::fill(unit.device.DataFlash().begin(), unit.device.DataFlash().end(), uint8_t{0xFF});
    unit.dialogs.answers = {TModalResult::mrYes};
    unit.dialogs.files = {unit.file};
    const uint64_t slept = unit.clock.clock().SleptMs();
    const double start = CpuSeconds();
    unit.form.LoadButtonClick();
    const double cpu = CpuSeconds() - start;
    ReportWindow(state, unit, cpu, unit.clock.clock().SleptMs() - slept,
                 "Programmer Loaded successfully");
  }
}
BENCHMARK(BM_LoadUnitOfAFullPortable)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rizozu
