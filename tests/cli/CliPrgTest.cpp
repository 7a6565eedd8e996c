// rizozu-cli prg inspect on unit files made here header byte by header byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>
#include <string>

#include "TempDir.h"
#include "image/FileLoader.h"
#include "link/ProgrammerGeometry.h"

namespace rizozu {
namespace {

// Code bytes per program, stored as the length in header bytes 38 to 40 and as the code itself
// from offset 160, so the JSON reports code_length 128.
constexpr uint32_t kCodeLength = 128;

// The byte that brings a sum to 0 modulo 256: a sum of 0x1F3 leaves 0xF3 and gives 0x0D, since
// 0xF3 + 0x0D = 0x100; a sum already 0 modulo 256 gives 0x100, which the cast turns into 0.
uint8_t Negated(unsigned sum) {
  return static_cast<uint8_t>(0x100 - sum % 256);
}

// Sets the header checksum of the header at `at`.
void SealHeader(THexList& image, uint32_t at) {
  // Sums header bytes 0 to 156 and stores the result at 157, so it must run after every other
  // header byte is written.
  unsigned sum = 0;
  for (uint32_t j = 0; j < 157; ++j) sum += image.GetValue(at + j);
  image.SetValue(at + 157, Negated(sum));
}

// A unit of `programs` programs, each a full slot with a valid header and code.
THexList MakeUnit(uint8_t type, int programs) {
  const ProgrammerGeometry g = ProgrammerGeometry::For(type);
  THexList image(static_cast<uint32_t>(g.DataflashSize));
  // Pages per slot; for the portable programmer the JSON test expects 258, its 264192-byte slot in
  // 1024-byte pages.
  const auto slot_pages = static_cast<uint32_t>(g.SlotSize / g.PageSize);
  for (int i = 0; i < programs; ++i) {
    // Program i starts on page i × slot_pages; on the 8-way programmer program 2 starts on page
    // 1024, byte 524288, so BrokenFlashChecksum's poke at 512 × 1024 + 200 lands inside its code.
    const uint32_t page = static_cast<uint32_t>(i) * slot_pages;
    const uint32_t at = page * static_cast<uint32_t>(g.PageSize);
    // The next header's page, low byte first over bytes 0 to 2; the single programmer has one slot
    // and gets 0xFFFF, the others point at the page after this slot.
    const uint32_t next = type == kProgrammerSingle ? 0xFFFF : page + slot_pages;
    auto put = [&](uint32_t offset, uint8_t value) { image.SetValue(at + offset, value); };
    put(0, static_cast<uint8_t>(next));
    put(1, static_cast<uint8_t>(next >> 8));
    put(2, 0);
    put(3, static_cast<uint8_t>(slot_pages));
    put(4, static_cast<uint8_t>(slot_pages >> 8));
    put(5, 0);
    // For program 1 this is "001 Board", padded with spaces to the 32 bytes from offset 6.
    const std::string description = "00" + std::to_string(i + 1) + " Board";
    for (uint32_t j = 0; j < 32; ++j) {
      put(6 + j, static_cast<uint8_t>(j < description.size() ? description[j] : ' '));
    }
    put(38, kCodeLength & 0xFF);
    put(39, 0);
    put(40, 0);
    for (uint32_t j = 0; j < 4; ++j) put(47 + j, std::array<uint8_t, 4>{0x10, 0x01, 0x00, 0x05}[j]);
    unsigned code_sum = 0;
    for (uint32_t j = 0; j < kCodeLength; ++j) {
      // Each program's code differs (byte j × 7 + i), so the two programs also get different flash
      // checksums.
      const auto byte = static_cast<uint8_t>(j * 7 + static_cast<uint32_t>(i));
      put(160 + j, byte);
      code_sum += byte;
    }
    // The flash checksum at byte 98 is written before SealHeader, so the header checksum covers
    // it.
    put(98, Negated(code_sum));
    SealHeader(image, at);
  }
  return image;
}

struct Case {
  const char* name;
  uint8_t made_for;
  const char* inspected_as;
  std::function<void(THexList&)> damage;
  int exit_code;
  const char* last_line;  // of stdout
  const char* problem;    // on stderr
};

class CliPrg : public testing::TestWithParam<Case> {
 protected:
  test::TempDir dir_;
};

TEST_P(CliPrg, InspectListsTheProgramsAndChecksThem) {
  const Case& c = GetParam();
  // The single programmer has one slot and so gets one program; the others get two, which the
  // expected lines report as 2 of 8 or 2 of 31 slots.
  const int programs = c.made_for == kProgrammerSingle ? 1 : 2;
  THexList image = MakeUnit(c.made_for, programs);
  if (c.damage) c.damage(image);
  const std::string file = dir_.File("unit.prg");
  ASSERT_EQ(TFileLoader::SaveFile(file, image, 1), 0);
  const std::string out = dir_.File("out");
  const std::string err = dir_.File("err");
  // std::system returns a wait status, not the exit code, hence WIFEXITED and WEXITSTATUS below;
  // stdout and stderr go to files so that both can be checked.
  const int status = std::system((std::string(RIZOZU_CLI) + " prg inspect " + file + " --type " +
                                  c.inspected_as + " >" + out + " 2>" + err)
                                     .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const std::string stdout_text = test::ReadFile(out);
  const std::string stderr_text = test::ReadFile(err);
  EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << stderr_text;
  // Every case, even a broken one, must list program 1 starting at page 0.
  EXPECT_NE(stdout_text.find("1\t0\t"), std::string::npos) << stdout_text;
  EXPECT_NE(stdout_text.find(std::string(c.last_line) + "\n"), std::string::npos) << stdout_text;
  // For good units the problem is empty, which find always locates at 0, so these cases check
  // nothing on stderr.
  EXPECT_NE(stderr_text.find(c.problem), std::string::npos) << stderr_text;
}

TEST(CliPrgJson, GivesTheProgramsTheirChecksAndTheVerdict) {
  test::TempDir dir;
  THexList image = MakeUnit(kProgrammerPortable, 1);
  const std::string file = dir.File("unit.prg");
  ASSERT_EQ(TFileLoader::SaveFile(file, image, 1), 0);
  const std::string out = dir.File("out");
  ASSERT_EQ(std::system((std::string(RIZOZU_CLI) + " prg inspect " + file +
                         " --type portable --json >" + out)
                            .c_str()),
            0);
  // page_count and next_page are both 258: the single program fills one slot and names the page
  // just after it.
  EXPECT_EQ(test::ReadFile(out),
            "{\"type\": \"portable\", \"fits\": true, \"passed\": true, \"programs\": "
            "[{\"number\": 1, \"start_page\": 0, \"page_count\": 258, \"next_page\": 258, "
            "\"description\": \"001 Board\", \"file_name\": \"\", \"device\": "
            "\"ATSAMD21G18A\", \"device_id\": \"10010005\", \"code_length\": 128, "
            "\"header_checksum_ok\": true, \"flash_checksum_ok\": true}], \"problems\": []}\n");
}

void Poke(THexList& image, uint32_t address, uint8_t value) {
  image.SetValue(address, value);
}

// Each Case gives the test its name through the lambda at the end; WrongType reads a portable unit
// as 8-way, so its 258-page programs fail against 1024-page slots, and LargerThanTheType puts a 0
// at 0x3FFFF0 (4194288), in the 16-byte line ending at the 4194303 the message names, beyond the
// single programmer's 540672 bytes.
INSTANTIATE_TEST_SUITE_P(
    UnitFiles, CliPrg,
    testing::Values(
        Case{"GoodSingle", kProgrammerSingle, "single", nullptr, 0,
             "fits the single programmer: 1 of 1 slot used", ""},
        Case{"Good8Way", kProgrammer8Way, "8way", nullptr, 0,
             "fits the 8-way programmer: 2 of 8 slots used", ""},
        Case{"GoodPortable", kProgrammerPortable, "portable", nullptr, 0,
             "fits the portable programmer: 2 of 31 slots used", ""},
        Case{"BrokenHeaderChecksum", kProgrammerPortable, "portable",
             [](THexList& i) { Poke(i, 10, 'X'); }, 1,
             "fits the portable programmer: 2 of 31 slots used",
             "program 1: header checksum is wrong"},
        Case{"BrokenFlashChecksum", kProgrammer8Way, "8way",
             [](THexList& i) { Poke(i, 512 * 1024 + 200, 0x55); }, 1,
             "fits the 8-way programmer: 2 of 8 slots used", "program 2: flash checksum is wrong"},
        // The first header names page 5 and its checksum is mended: only the chain is wrong.
        Case{"BrokenChain", kProgrammerPortable, "portable",
             [](THexList& i) {
               // Next page set to 5 (byte 2 is already 0), then resealed so the header checksum
               // stays right and only 1 of 31 slots is counted.
               Poke(i, 0, 5);
               Poke(i, 1, 0);
               SealHeader(i, 0);
             },
             1, "fits the portable programmer: 1 of 31 slots used",
             "program 1: broken chain: the next header is named at page 5, where this program "
             "ends at page 258"},
        // No pages and the next header named at its own page: the walk must still end.
        Case{"ChainOntoItself", kProgrammer8Way, "8way",
             [](THexList& i) {
               // Zeroes the next page and the page count (bytes 2 and 5 are already 0), so the
               // header names its own page 0 as the next one.
               for (uint32_t a : {0u, 1u, 3u, 4u}) Poke(i, a, 0);
               SealHeader(i, 0);
             },
             1, "does not fit the 8-way programmer: 1 of 8 slots used",
             "program 1: broken chain: it names itself next"},
        Case{"WrongType", kProgrammerPortable, "8way", nullptr, 1,
             "does not fit the 8-way programmer: 1 of 8 slots used",
             "program 1: 258 pages, where a slot of the 8-way programmer has 1024"},
        Case{"LargerThanTheType", kProgrammer8Way, "single",
             [](THexList& i) { Poke(i, 0x3FFFF0, 0); }, 1,
             "does not fit the single programmer: 1 of 1 slot used",
             "holds data up to address 4194303, beyond the 540672 bytes of the single "
             "programmer's DataFlash"}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace rizozu
