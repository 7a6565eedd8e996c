// The controller's serial programming interface, byte by byte, as the firmware update drives it.
#include "virtual/AvrController.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/DemoFirmware.h"
#include "platform/Clock.h"

namespace rizozu::virt {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes clocked out while the instruction is clocked in.
Bytes Send(AvrController& avr, const Bytes& instruction) {
  // Exchange is called once per byte, in order, so out[i] is what the controller shifted out while
  // instruction[i] went in, and a four-byte instruction gets four bytes back.
  Bytes out;
  for (uint8_t b : instruction) out.push_back(avr.Exchange(b));
  return out;
}

// The answer to one instruction: its fourth byte out.
uint8_t Ask(AvrController& avr, uint8_t a, uint8_t b, uint8_t c, uint8_t d = 0xFF) {
  // Only the fourth byte out carries an instruction's answer; the defaulted fourth byte in is
  // filler, clocked in while that answer comes out.
  return Send(avr, {a, b, c, d})[3];
}

std::vector<uint8_t> Signature(AvrController& avr) {
  // Signature bytes 0, 1 and 2 are read with instruction 0x30, the index given in its third byte.
  return {Ask(avr, 0x30, 0xFF, 0), Ask(avr, 0x30, 0xFF, 1), Ask(avr, 0x30, 0xFF, 2)};
}

void Enable(AvrController& avr) {
  // The enable counts only while reset is held. Its echo of 0x53, the second byte in, comes back
  // as the third byte out.
  avr.SetReset(true);
  ASSERT_EQ(Send(avr, {0xAC, 0x53, 0xFF, 0xFF})[2], 0x53);
}

// Every page as the update writes it: loads for each byte, the page write, a 50 ms wait.
void WriteFlash(AvrController& avr, const Bytes& image) {
  const uint32_t page = avr.Part().page_size;
  for (uint32_t start = 0; start < image.size(); start += page) {
    Bytes transfer;
    for (uint32_t k = 0; k < page; ++k) {
      // This is the word's place within the page. For a 256-byte page, (page - 1) / 2 is 127, so
      // byte k = 5 goes to word 2, and it is loaded as the high byte (0x48) since k is odd.
      const auto word = static_cast<uint8_t>((k / 2) & ((page - 1) / 2));
      transfer.insert(transfer.end(),
                      {static_cast<uint8_t>(k % 2 ? 0x48 : 0x40), 0xFF, word, image[start + k]});
    }
    const uint32_t word_address = start / 2;
    // This is the page's first word with its in-page bits masked off. On a 256-byte-page part, the
    // page starting at byte 512 is word 256, sent as 0x01 then 0x00.
    transfer.insert(transfer.end(), {static_cast<uint8_t>(word_address >> 8),
                                     static_cast<uint8_t>(word_address & ~((page - 1) / 2)), 0xFF});
    // 0x4C goes in front of those three address bytes, so the transfer ends with the page write
    // 0x4C, high, low, 0xFF after the last load.
    transfer.insert(transfer.end() - 3, 0x4C);
    Send(avr, transfer);
    platform::SleepMs(50);
  }
}

// The whole flash read back as the update reads it.
Bytes ReadFlash(AvrController& avr) {
  Bytes transfer;
  // There is one four-byte read per flash byte, all in one transfer. 0x20 reads the low byte and
  // 0x28 the high byte of word a / 2, address high byte first; byte a = 3 is read as 0x28, 0x00,
  // 0x01.
  for (uint32_t a = 0; a < avr.Part().flash_size; ++a) {
    transfer.insert(transfer.end(),
                    {static_cast<uint8_t>(a % 2 ? 0x28 : 0x20), static_cast<uint8_t>(a / 2 >> 8),
                     static_cast<uint8_t>(a / 2 & 0xFF), 0xFF});
  }
  const Bytes out = Send(avr, transfer);
  Bytes flash;
  // Each read's answer is its fourth byte, so flash byte k sits at out[4 * k + 3].
  for (size_t k = 0; k < avr.Part().flash_size; ++k) flash.push_back(out[4 * k + 3]);
  return flash;
}

Bytes Pattern(uint32_t size) {
  Bytes bytes(size);
  // The i / 256 term shifts each 256-byte block against the one before. Byte 1 is 7 and byte 257
  // is 1800 & 0xFF = 8, so a page written at the wrong place does not read back equal.
  for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

class AvrControllerParts : public testing::TestWithParam<AvrPart> {
 protected:
  // Each test case gets its own virtual clock for as long as it runs, and the waits in the tests
  // are taken under it.
  platform::ScopedVirtualClock clock_;
};

INSTANTIATE_TEST_SUITE_P(BothParts, AvrControllerParts, testing::Values(kAvrPart128K, kAvrPart8K),
                         [](const testing::TestParamInfo<AvrPart>& part) {
                           // Suite names come from the flash size: 0x20000 bytes is 128 KiB,
                           // anything else is named Flash8K.
                           return part.param.flash_size == 0x20000 ? "Flash128K" : "Flash8K";
                         });

TEST_P(AvrControllerParts, AnswersOnlyWhileHeldInResetAndEnabled) {
  AvrController avr(GetParam());
  // Without reset held, every byte out is 0xFF, the enable's included.
  EXPECT_EQ(Send(avr, {0xAC, 0x53, 0xFF, 0xFF}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  avr.SetReset(true);
  // Before the enable every byte echoes the one before, and a chip erase does nothing.
  avr.Flash()[0] = 0x12;
  EXPECT_EQ(Send(avr, {0x30, 0xFF, 0x00, 0xFF}), (Bytes{0xFF, 0x30, 0xFF, 0x00}));
  Send(avr, {0xAC, 0x80, 0xFF, 0xFF});
  EXPECT_EQ(avr.Flash()[0], 0x12);
  // The enable itself is echoed too, which puts 0x53 in the third byte out, the check Enable
  // makes.
  EXPECT_EQ(Send(avr, {0xAC, 0x53, 0xFF, 0xFF}), (Bytes{0xFF, 0xAC, 0x53, 0xFF}));
  EXPECT_TRUE(avr.ProgrammingEnabled());
  EXPECT_EQ(Signature(avr), Bytes(GetParam().signature.begin(), GetParam().signature.end()));
  // Releasing the reset ends programming; holding it again needs a new enable.
  avr.SetReset(false);
  avr.SetReset(true);
  EXPECT_FALSE(avr.ProgrammingEnabled());
  // Not enabled, the signature read only echoes: its fourth byte out is the 0x00 clocked in third.
  EXPECT_EQ(Ask(avr, 0x30, 0xFF, 0x00), 0x00);
}

TEST_P(AvrControllerParts, ChipEraseClearsFlashAndLockBitsAndIsBusyForAWhile) {
  AvrController avr(GetParam());
  Enable(avr);
  std::fill(avr.Flash().begin(), avr.Flash().end(), 0x00);
  // The lock bits are programmed to 0xFC first, with time to finish, so the erase can be seen to
  // reset them.
  Send(avr, {0xAC, 0xE0, 0x00, 0xFC});
  platform::SleepMs(10);
  const AvrFuseBytes before = avr.Fuses();
  Send(avr, {0xAC, 0x80, 0xFF, 0xFF});
  // 0xF0 polls the busy flag, which answers 1 while the erase runs.
  EXPECT_EQ(Ask(avr, 0xF0, 0x00, 0x00), 0x01);
  EXPECT_EQ(Ask(avr, 0x20, 0x00, 0x00), 0xFF) << "reads while busy answer 0xFF";
  Send(avr, {0xAC, 0xA0, 0x00, 0x00});  // ignored while busy
  platform::SleepMs(AvrController::kChipEraseMs);
  EXPECT_EQ(Ask(avr, 0xF0, 0x00, 0x00), 0x00);
  EXPECT_TRUE(
      std::all_of(avr.Flash().begin(), avr.Flash().end(), [](uint8_t b) { return b == 0xFF; }));
  // After the erase the lock bits read 0xFF again while both fuses keep their old values, so the
  // fuse write sent while busy changed nothing.
  EXPECT_EQ(Ask(avr, 0x58, 0x00, 0x00), 0xFF);
  EXPECT_EQ(Ask(avr, 0x50, 0x00, 0x00), before.low);
  EXPECT_EQ(Ask(avr, 0x58, 0x08, 0x00), before.high);
}

TEST_P(AvrControllerParts, FusesAndLockBitsReadBackWhatWasWritten) {
  const AvrPart part = GetParam();
  AvrController avr(part);
  Enable(avr);
  EXPECT_EQ(Ask(avr, 0x50, 0x00, 0x00), part.factory_fuses.low);
  EXPECT_EQ(Ask(avr, 0x58, 0x08, 0x00), part.factory_fuses.high);
  for (const Bytes& write :
       {Bytes{0xAC, 0xA0, 0x00, 0x2F}, Bytes{0xAC, 0xA8, 0x00, 0x99}, Bytes{0xAC, 0xA4, 0x00, 0xFF},
        Bytes{0xAC, 0xE0, 0x00, 0xFE}, Bytes{0xAC, 0xE0, 0x00, 0xFD}}) {
    Send(avr, write);
    platform::SleepMs(45);
  }
  EXPECT_EQ(Ask(avr, 0x50, 0x00, 0x00), 0x2F);
  EXPECT_EQ(Ask(avr, 0x58, 0x08, 0x00), 0x99);
  // The two lock writes 0xFE and 0xFD can only clear bits, leaving 0xFE & 0xFD = 0xFC.
  EXPECT_EQ(Ask(avr, 0x58, 0x00, 0x00), 0xFC) << "lock bits are only ever programmed";
  if (part.has_extended_fuse) {
    // 0xA4 set the extended fuse to 0xFF, and 0x50 0x08 reads it back.
    EXPECT_EQ(Ask(avr, 0x50, 0x08, 0x00), 0xFF);
  } else {
    EXPECT_EQ(Ask(avr, 0x50, 0x08, 0x00), 0x00) << "no extended fuse: the byte before echoes";
    EXPECT_EQ(avr.Fuses().extended, part.factory_fuses.extended);
  }
}

TEST_P(AvrControllerParts, FlashWrittenPageByPageReadsBackWhole) {
  AvrController avr(GetParam());
  Enable(avr);
  const Bytes image = Pattern(GetParam().flash_size);
  WriteFlash(avr, image);
  EXPECT_EQ(avr.Flash(), image);
  EXPECT_EQ(ReadFlash(avr), image);
}

TEST_P(AvrControllerParts, ProgrammingOnlyClearsBits) {
  AvrController avr(GetParam());
  Enable(avr);
  Bytes image(GetParam().flash_size, 0xFF);
  // Byte 1 is programmed with 0xF0 and then 0x0F with no erase between, so only 0xF0 & 0x0F = 0x00
  // can remain.
  image[1] = 0xF0;
  WriteFlash(avr, image);
  image[1] = 0x0F;
  WriteFlash(avr, image);
  EXPECT_EQ(avr.Flash()[1], 0x00);
}

TEST_P(AvrControllerParts, AddressBitsBeyondTheFlashAreIgnored) {
  AvrController avr(GetParam());
  Enable(avr);
  avr.Flash()[0] = 0x5A;
  avr.Flash()[1] = 0xA5;
  const uint32_t words = GetParam().flash_size / 2;
  if (GetParam().has_extended_address) {
    // 0x4D loads the extended address byte. With 0x01 loaded, the read of word 0 still answers
    // 0x5A, since that bit lies beyond the flash; the byte is set back to 0 afterwards.
    Send(avr, {0x4D, 0x00, 0x01, 0x00});
    EXPECT_EQ(Ask(avr, 0x20, 0x00, 0x00), 0x5A);
    Send(avr, {0x4D, 0x00, 0x00, 0x00});
  } else {
    // Word flash_size / 2 is one past the last word, and its read lands on word 0's high byte.
    EXPECT_EQ(Ask(avr, 0x28, static_cast<uint8_t>(words >> 8), 0x00), 0xA5);
  }
  EXPECT_EQ(Ask(avr, 0x28, 0x00, 0x00), 0xA5);
}

TEST_P(AvrControllerParts, TheFlashTellsTheDemoFirmwareVersion) {
  AvrController avr(GetParam());
  EXPECT_FALSE(avr.HasFirmware());
  EXPECT_EQ(avr.FirmwareVersion(), std::nullopt);
  Enable(avr);
  Bytes image(GetParam().flash_size, 0xFF);
  // The reset vector at the start and the record at kDemoFirmwareRecordAddress, whose fifth byte
  // 0xC1 is the version, are what the flash is checked for.
  std::copy(kDemoFirmwareResetVector.begin(), kDemoFirmwareResetVector.end(), image.begin());
  const Bytes record = {'R', 'Z', 'F', 'W', 0xC1, 0x3E};
  std::copy(record.begin(), record.end(), image.begin() + kDemoFirmwareRecordAddress);
  WriteFlash(avr, image);
  EXPECT_TRUE(avr.HasFirmware());
  EXPECT_EQ(avr.FirmwareVersion(), 0xC1);
  // A chip erase removes both, so no firmware is found afterwards.
  Send(avr, {0xAC, 0x80, 0xFF, 0xFF});
  platform::SleepMs(45);
  EXPECT_FALSE(avr.HasFirmware());
  EXPECT_EQ(avr.FirmwareVersion(), std::nullopt);
}

TEST_P(AvrControllerParts, EchoFaultAnswersOnceWithTheInstructionBytes) {
  AvrFaults faults;
  faults.echo_once = true;
  AvrController avr(GetParam(), faults);
  Enable(avr);
  // Out of frame, each signature read answers with the byte clocked in third: 0, 1, 2.
  EXPECT_EQ(Signature(avr), (Bytes{0x00, 0x01, 0x02}));
  Send(avr, {0xAC, 0x80, 0xFF, 0xFF});
  // This is set after the erase was sent. Had the erase run, the byte would read 0xFF after the
  // wait.
  avr.Flash()[0] = 0x00;
  platform::SleepMs(45);
  EXPECT_EQ(avr.Flash()[0], 0x00) << "out of frame, nothing is executed";
  // The update's way back: release the reset, hold it again, enable again.
  avr.SetReset(false);
  Enable(avr);
  // The second release, hold and enable answer correctly too, so the fault does not come back.
  EXPECT_EQ(Signature(avr), Bytes(GetParam().signature.begin(), GetParam().signature.end()));
  avr.SetReset(false);
  Enable(avr);
  EXPECT_EQ(Signature(avr), Bytes(GetParam().signature.begin(), GetParam().signature.end()));
}

TEST_P(AvrControllerParts, WrongSignatureFaultDoesNotBeginWith1E) {
  AvrFaults faults;
  faults.wrong_signature = true;
  AvrController avr(GetParam(), faults);
  Enable(avr);
  EXPECT_EQ(Signature(avr), (Bytes{0xFF, 0xFF, 0xFF}));
}

TEST_P(AvrControllerParts, WeakFlashByteFailsVerificationAtThatAddressOnly) {
  const uint32_t weak = GetParam().page_size + 3;
  AvrFaults faults;
  faults.weak_flash_byte = weak;
  AvrController avr(GetParam(), faults);
  Enable(avr);
  const Bytes image = Pattern(GetParam().flash_size);
  WriteFlash(avr, image);
  Bytes expected = image;
  expected[weak] ^= 0x01;
  EXPECT_EQ(ReadFlash(avr), expected);
}

}  // namespace
}  // namespace rizozu::virt
