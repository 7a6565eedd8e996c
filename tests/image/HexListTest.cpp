/*
 * Exercises THexList, a byte image that keeps one value byte and one status byte per address,
 * along with the TProgStatus flags and the one-byte bit helpers. Resizing and Clear reset values
 * to 0xFF and status to the ps_normal bit. Out-of-range access throws EISPException naming the
 * address in eight hex digits, and it leaves both arrays unchanged. LastUsedAddress rounds the
 * highest non-0xFF byte up to the end of its 16-byte line. A failed allocation is forced in a
 * forked child with a capped address space, so the test process itself is not disturbed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "image/Hexlist2.h"
#include "image/ISPDefs.h"
#include "support/ExpectFailure.h"

namespace rizozu {
namespace {

// The expected contents of an erased image: every byte 0xFF.
std::vector<uint8_t> Erased(size_t size) {
  return std::vector<uint8_t>(size, 0xFF);
}

TEST(HexList, NewImageHasNoAddresses) {
  // A default image has size 0, so even address 0 is out of range and LastUsedAddress gives -1.
  THexList image;
  EXPECT_EQ(image.Size(), 0u);
  EXPECT_EQ(image.LastUsedAddress(), -1);
  EXPECT_TRUE(image.FileName().empty());
  EXPECT_THROW(image.GetValue(0), EISPException);
  EXPECT_THROW(image.SetValue(0, 0x12), EISPException);
}

// SetSize resets every value to 0xFF and every status to 0x01 instead of keeping a prefix, and
// setting the same size again erases as well.
TEST(HexList, SetSizeErasesEveryAddressAndDropsEarlierContents) {
  THexList image(64);
  for (uint32_t a = 0; a < 64; ++a) {
    image.SetValue(a, static_cast<uint8_t>(a));
    image.SetStatus(a, TProgStatus{ps_programmed, ps_failed});
  }
  image.SetSize(48);
  EXPECT_EQ(image.Size(), 48u);
  EXPECT_EQ(image.Values(), Erased(48));
  EXPECT_EQ(image.Status(), std::vector<uint8_t>(48, 0x01));

  image.SetValue(5, 0);
  image.SetSize(48);
  EXPECT_EQ(image.GetValue(5), 0xFF);
}

TEST(HexList, SizeThatMemoryCannotHoldRaisesAndLeavesTheImageEmpty) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reports a failed allocation itself";
#endif
  // In a child whose address space is capped, so the allocation fails whatever the machine has.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A 1 GiB cap means the request for 0xFFFFFFF0 bytes, about 4 GiB, cannot succeed.
    const rlimit cap{1U << 30, 1U << 30};
    setrlimit(RLIMIT_AS, &cap);
    THexList image(16);
    try {
      image.SetSize(0xFFFFFFF0);
    } catch (const EISPException& e) {
      // Exit 0 only when the message gives the size in decimal and the image was left at size 0; 2
      // means wrong message or size, 3 means nothing was thrown.
      const bool clear =
          e.Message() == "Not enough memory for an image of 4294967280 bytes" && image.Size() == 0;
      _exit(clear ? 0 : 2);
    }
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An exception of another type escaping the child would end it by signal, which fails here
  // instead of at the exit code.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HexList, ClearKeepsSizeAndErases) {
  THexList image(32);
  image.SetValue(31, 0);
  image.SetStatus(3, TProgStatus{ps_read});
  image.Clear();
  EXPECT_EQ(image.Values(), Erased(32));
  // Status set to ps_read returns to ps_normal, and the size stays 32.
  EXPECT_EQ(image.GetStatus(3), TProgStatus{ps_normal});
}

struct RangeCase {
  const char* name;
  void (*access)(THexList&, uint32_t);
  const char* message;
};

TEST(HexList, OutOfRangeAccessRaisesWithTheAddressAndChangesNothing) {
  const RangeCase cases[] = {
      {"GetValue", [](THexList& l, uint32_t a) { (void)l.GetValue(a); },
       "THexList:GetValue:0000ABC0 out of range"},
      {"SetValue", [](THexList& l, uint32_t a) { l.SetValue(a, 0); },
       "Set Value of Address: 0000ABC0 out of range"},
      {"SetStatus", [](THexList& l, uint32_t a) { l.SetStatus(a, TProgStatus{ps_read}); },
       "Set Status of Address: 0000ABC0 out of range"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xABC0 is one past the last address. Comparing the arrays before and after shows that the
    // failing call wrote nothing.
    THexList image(0xABC0);
    image.SetValue(0xABBF, 0x5A);  // the last valid address works
    const auto values = image.Values();
    const auto status = image.Status();
    EXPECT_FAILS_WITH(c.access(image, 0xABC0), EISPException, c.message);
    EXPECT_EQ(image.Values(), values);
    EXPECT_EQ(image.Status(), status);
  }
}

// SetValues writes in order and stops at the first address outside, so 14 and 15 are stored and 16
// throws. A start at 2^32 also throws instead of wrapping to address 0.
TEST(HexList, SetValuesStoresWhatFitsThenRaisesAtTheFirstAddressOutside) {
  THexList image(16);
  const uint8_t bytes[] = {1, 2, 3, 4};
  EXPECT_FAILS_WITH(image.SetValues(14, bytes), EISPException,
                    "Set Value of Address: 00000010 out of range");
  EXPECT_EQ(image.GetValue(14), 1);
  EXPECT_EQ(image.GetValue(15), 2);
  EXPECT_THROW(image.SetValues(0x1'0000'0000ULL, bytes), EISPException);
}

// The highest non-0xFF address is rounded up to 16n+15, so 0x12 gives 0x1F and 0x21 gives 0x2F.
// The result may pass the image's end, as 0x1F does for a 0x13-byte image.
TEST(HexList, LastUsedAddressEndsTheLineOfTheHighestUsedByte) {
  struct Case {
    uint32_t size;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    int64_t expected;
  };
  const Case cases[] = {
      {64, {}, -1},
      {64, {{0x12, 0}}, 0x1F},
      {64, {{0x10, 0}}, 0x1F},
      {64, {{0x00, 0x7F}}, 0x0F},
      {64, {{0x3F, 0}}, 0x3F},
      {64, {{0x05, 0}, {0x21, 0}}, 0x2F},
      {64, {{0x05, 0}, {0x30, 0xFF}}, 0x0F},  // a written 0xFF counts as erased
      {0x13, {{0x12, 0}}, 0x1F},              // the line may reach past the image
      {4099, {{1, 0}}, 0x0F},                 // long erased top, odd size
  };
  for (const Case& c : cases) {
    THexList image(c.size);
    for (const auto& [address, value] : c.writes) image.SetValue(address, value);
    EXPECT_EQ(image.LastUsedAddress(), c.expected) << "size " << c.size;
  }
}

TEST(HexList, ValuesAtGivesTheImageBytesInPlace) {
  THexList image(32);
  // ValuesAt returns a pointer into the stored values, so a write through it changes the image
  // directly.
  image.ValuesAt(8)[2] = 0x42;
  EXPECT_EQ(image.GetValue(10), 0x42);
  EXPECT_EQ(*image.ValuesAt(10), 0x42);
}

// The flags are bits 0 to 4 in enum order, with ps_normal at 0x01. Status() gives the raw bytes,
// so programmed plus verified reads 0x06.
TEST(ProgStatus, EachFlagIsOneBitInFlagOrder) {
  EXPECT_EQ(TProgStatus{ps_normal}.Byte(), 0x01);
  EXPECT_EQ(TProgStatus{ps_programmed}.Byte(), 0x02);
  EXPECT_EQ(TProgStatus{ps_verified}.Byte(), 0x04);
  EXPECT_EQ(TProgStatus{ps_failed}.Byte(), 0x08);
  EXPECT_EQ(TProgStatus{ps_read}.Byte(), 0x10);
  TProgStatus s{ps_programmed, ps_verified};
  s.Exclude(ps_programmed);
  EXPECT_TRUE(s.Contains(ps_verified));
  EXPECT_FALSE(s.Contains(ps_programmed));

  THexList image(4);
  image.SetStatus(2, TProgStatus{ps_programmed, ps_verified});
  EXPECT_EQ(image.Status()[2], 0x06);
}

// TestBit takes the bit number first and the byte second, while SetBit and ClearBit take the byte
// first. Setting a set bit or clearing a clear one leaves the byte unchanged.
TEST(BitOperations, WorkOnTheNumberedBitOfOneByte) {
  EXPECT_TRUE(TestBit(3, 0x08));
  EXPECT_FALSE(TestBit(3, 0xF7));
  EXPECT_TRUE(TestBit(0, 0x01));
  EXPECT_FALSE(TestBit(7, 0x7F));
  EXPECT_EQ(SetBit(0x00, 7), 0x80);
  EXPECT_EQ(SetBit(0x80, 7), 0x80);
  EXPECT_EQ(SetBit(0x01, 4), 0x11);
  EXPECT_EQ(ClearBit(0xFF, 0), 0xFE);
  EXPECT_EQ(ClearBit(0x00, 5), 0x00);
  EXPECT_EQ(ClearBit(0xA5, 7), 0x25);
}

}  // namespace
}  // namespace rizozu
