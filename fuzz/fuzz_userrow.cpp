// Arbitrary bytes as a user page file: converting it for the slot and taking its fuse words must
// either work or raise the error the window shows, without a crash or undefined behaviour. Each
// line is also taken on its own as the record the fuse words come from.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "image/FileLoader.h"
#include "image/TempDir.h"
#include "link/Exceptions.h"
#include "slots/UserRow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const rizozu::test::TempDir dir;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rizozu::slots::TSlotControls controls;
  rizozu::TData job;
  job.UserRowFile = dir.File("board.userpage");
  {
    std::ofstream out(job.UserRowFile, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  try {
    rizozu::slots::LoadUserRowFile(controls, job, dir.File(""));
  } catch (const rizozu::EISPException1&) {
    // "Error opening file or bad data"
  }
  for (const std::string_view line : rizozu::TFileLoader::SplitLines(text)) {
    try {
      rizozu::slots::TakeFusesFromUserRow(std::string(line), controls, job);
    } catch (const rizozu::EISPException1&) {
      // a record too short for the fuse words
    }
  }
  return 0;
}
