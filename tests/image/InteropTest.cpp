// Files exchanged with srec_cat, the common command-line converter, must carry the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "TestImage.h"
#include "image/FileLoader.h"

namespace rizozu {
namespace {

// Uses the shell's command -v; exit status 0 means srec_cat is on the PATH.
bool HaveSrecCat() {
  return std::system("command -v srec_cat >/dev/null 2>&1") == 0;
}

// Runs the command through the shell with its error output discarded, and is true on exit status
// 0.
bool RunQuietly(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// One srec_cat output format whose file must load back to the original bytes.
struct PeerFormat {
  const char* name;
  const char* option;  // srec_cat's name of the format
  uint32_t size;
  int detected;  // what our detection makes of srec_cat's file
};

class SrecCatInterop : public testing::TestWithParam<PeerFormat> {
 protected:
  void SetUp() override {
    // Every case is skipped when srec_cat is missing; each case gets its own temporary folder.
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
  }
  test::TempDir dir_;
};

// The image goes out as raw binary and srec_cat converts it. The result must load to the same
// values and be detected as the expected code.
TEST_P(SrecCatInterop, ItsFilesLoadToTheSameBytes) {
  THexList image = test::Pattern(GetParam().size);
  const std::string raw = dir_.File("image.bin");
  const std::string hex = dir_.File("peer.out");
  TFileLoader::SaveBinary(raw, image);
  // Erased bytes are left out of the peer's file, so its holes must read back as 0xFF.
  ASSERT_TRUE(RunQuietly("srec_cat " + raw + " -binary -unfill 0xFF 1 -o " + hex + " " +
                         GetParam().option));
  std::string text;
  THexList loaded(GetParam().size);
  ASSERT_EQ(TFileLoader::LoadFile(hex, loaded), 0);
  EXPECT_EQ(loaded.Values(), image.Values());
  EXPECT_EQ(TFileLoader::DetectFormat(TFileLoader::SplitLines(test::ReadFile(hex))),
            GetParam().detected);
}

// Plain -intel output is detected as 3, and three-byte Intel addresses as 2. Data-count records
// are disabled because detection rejects S5 lines. Tektronix gets 64 KiB, the limit of its
// addresses.
INSTANTIATE_TEST_SUITE_P(
    Formats, SrecCatInterop,
    testing::Values(PeerFormat{"Intel", "-intel", 0x31000, 3},
                    PeerFormat{"IntelSegmented", "-intel -address-length=3", 0x31000, 2},
                    PeerFormat{"SRecordS2", "-motorola -disable=data-count", 0x31000, 5},
                    PeerFormat{"SRecordS3", "-motorola -address-length=4 -disable=data-count",
                               0x31000, 6},
                    PeerFormat{"ExtendedTektronix", "-tektronix-extended", 0x31000, 7},
                    PeerFormat{"Tektronix", "-tektronix", 0x10000, 8}),
    [](const auto& c) { return std::string(c.param.name); });

struct OurFormat {
  int code;
  const char* option;
  uint32_t size;
};

class SrecCatReadsOurFiles : public testing::TestWithParam<OurFormat> {
 protected:
  void SetUp() override {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
  }
  test::TempDir dir_;
};

// Our saved file is turned back into binary by srec_cat. Holes over the whole size are filled with
// 0xFF to match the erased bytes our writers leave out.
TEST_P(SrecCatReadsOurFiles, ToTheSameBytes) {
  THexList image = test::Pattern(GetParam().size);
  const std::string ours = dir_.File("ours.out");
  const std::string back = dir_.File("back.bin");
  ASSERT_EQ(TFileLoader::SaveFile(ours, image, GetParam().code), 0);
  ASSERT_TRUE(RunQuietly("srec_cat " + ours + " " + GetParam().option + " -fill 0xFF 0 " +
                         std::to_string(GetParam().size) + " -o " + back + " -binary"));
  const std::string raw = test::ReadFile(back);
  EXPECT_EQ(raw, std::string(image.Values().begin(), image.Values().end()));
}

// Codes 1 and 3 are both read as Intel input, code 5 as Motorola S-records, and code 8 uses a 64
// KiB image.
INSTANTIATE_TEST_SUITE_P(Formats, SrecCatReadsOurFiles,
                         testing::Values(OurFormat{1, "-intel", 0x31000},
                                         OurFormat{3, "-intel", 0x31000},
                                         OurFormat{5, "-motorola", 0x31000},
                                         OurFormat{7, "-tektronix-extended", 0x31000},
                                         OurFormat{8, "-tektronix", 0x10000}),
                         [](const auto& c) { return "Format" + std::to_string(c.param.code); });

}  // namespace
}  // namespace rizozu
