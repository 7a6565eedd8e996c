/*
 * Builds the 160-byte slot header and the whole slot image for one program. EncodeSlotOptions runs
 * first and puts the option flags, fuse words, program count, device identity, flash size and the
 * voltage, repeat and speed values at fixed header offsets. BuildSlotImage then loads the flash
 * file and the optional user row, works out the code length, places the user row on a page
 * boundary and fills in page numbers, names and checksums. Last, it copies the header, the flash
 * and the user row into the slot. Hexadecimal texts become bytes through HexBytes, whose
 * EConvertError is re-raised with the field and device named; load and size failures are told
 * through ISlotQuestions and give false.
 */
#include "slots/SlotImage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <span>
#include <vector>

#include "image/FileLoader.h"
#include "image/HexText.h"
#include "platform/Files.h"
#include "slots/UserRow.h"

namespace rizozu::slots {

namespace {

// The first `count` digit pairs of a text.
std::vector<uint8_t> HexBytes(const std::string& text, uint32_t count) {
  // Each pair gives high * 16 + low, so "1A" gives 26. Characters after the first count pairs are
  // ignored, a count of 0 gives an empty result, and a text that is too short or holds a non-hex
  // digit throws.
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t high = 2 * i < text.size() ? hex::Digit(text[2 * i]) : hex::kNotHex;
    const uint8_t low = 2 * i + 1 < text.size() ? hex::Digit(text[2 * i + 1]) : hex::kNotHex;
    if (high == hex::kNotHex || low == hex::kNotHex) {
      throw EConvertError("'" + text + "' is not " + std::to_string(2 * count) +
                          " hexadecimal digits");
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// A text's digit pairs for a named field of the job's device.
std::vector<uint8_t> FieldBytes(const std::string& text, uint32_t count, const std::string& field,
                                const std::string& device) {
  try {
    return HexBytes(text, count);
  } catch (const EConvertError& e) {
    throw EConvertError(field + " of device '" + device + "': " + e.what());
  }
}

void PutField(THexList& header, uint32_t offset, uint32_t count, const std::string& text,
              const std::string& field, const std::string& device) {
  const std::vector<uint8_t> bytes = FieldBytes(text, count, field, device);
  for (uint32_t i = 0; i < count; ++i) header.SetValue(offset + i, bytes[i]);
}

// Bytes go least significant first and anything above count bytes is dropped: 0x012345 with count
// 3 gives 45 23 01.
void PutLittleEndian(THexList& image, uint32_t offset, uint32_t value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    image.SetValue(offset + i, static_cast<uint8_t>(value >> (8 * i)));
  }
}

void PutText(THexList& image, uint32_t offset, std::string text, size_t width) {
  // The text is padded with spaces or cut to exactly width bytes.
  text.resize(width, ' ');
  for (size_t i = 0; i < width; ++i) {
    image.SetValue(offset + static_cast<uint32_t>(i), static_cast<uint8_t>(text[i]));
  }
}

// Gives the two's complement of the byte sum, so all bytes plus the checksum add up to 0 mod 256:
// a sum of 0x1F3 gives 0x0D, and a sum whose low byte is 0 gives 0.
uint8_t Checksum(std::span<const uint8_t> bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  return static_cast<uint8_t>(0x100U - (sum & 0xFFU));
}

// The user row the target stores: fuse words least significant byte first, the rest erased.
void UserRowFromFuses(THexList& row, const TData& data) {
  const std::vector<uint8_t> word0 = FieldBytes(data.Fuse1, 4, "Fuse 0", data.DeviceName);
  const std::vector<uint8_t> word1 = FieldBytes(data.Fuse2, 4, "Fuse 1", data.DeviceName);
  // The byte order is reversed: "11223344" is stored as 44 33 22 11. In the header, by contrast,
  // the fuse texts are stored first pair first.
  for (uint32_t i = 0; i < 4; ++i) {
    row.SetValue(i, word0[3 - i]);
    row.SetValue(4 + i, word1[3 - i]);
  }
}

// The loader turns an address outside the image into a result; the build treats it as the
// range error it is.
bool IsRangeFailure(const std::string& reason) {
  // Builds the range message for address 0, keeps the text before its first colon and looks for
  // that text anywhere in the reason.
  const std::string probe = THexList::SetValueRangeMessage(0);
  const std::string prefix = probe.substr(0, probe.find(':'));
  return reason.find(prefix) != std::string::npos;  // the reason may name the file and line first
}

// Finds the last byte that is not 0xFF and rounds up to a whole 64-byte block: a last used index
// of 99 gives 100 bytes and then 128; an image that is all 0xFF gives 0.
uint32_t CodeLength(const THexList& flash) {
  const std::vector<uint8_t>& values = flash.Values();
  const auto last =
      std::find_if(values.rbegin(), values.rend(), [](uint8_t b) { return b != 0xFF; });
  const auto used = static_cast<uint32_t>(values.rend() - last);
  return (used + kCodeBlockSize - 1) / kCodeBlockSize * kCodeBlockSize;
}

}  // namespace

void PutHexBytes(THexList& header, uint32_t offset, uint32_t count, const std::string& text) {
  const std::vector<uint8_t> bytes = HexBytes(text, count);
  for (uint32_t i = 0; i < count; ++i) header.SetValue(offset + i, bytes[i]);
}

std::string SlotDescription(int32_t slot_number, const std::string& text) {
  char number[16];
  // Numbers are padded to at least three digits: 7 and "Main" give "007 Main", padded with spaces
  // to 32 characters; longer texts are cut off.
  std::snprintf(number, sizeof number, "%03d", slot_number);
  std::string description = std::string(number) + " " + text;
  description.resize(32, ' ');
  return description;
}

std::string EncodeSlotOptions(THexList& header, const TSlotControls& c, TData& data,
                              uint8_t programmer_type, ISlotQuestions& questions) {
  // Bits 0x80 and 0x02 are always set; the other bits follow the controls and the job record.
  uint8_t flags = 0x80;
  if (programmer_type == kProgrammerPortable && c.PP_Led_on) flags |= 0x40;
  std::string result;
  // The lock needs both a ticked box and an enabled one. If the person refuses, the function
  // returns before anything is written to the header or to data.OptionFlags.
  if (c.lockProgrammer1 && c.lockProgrammer1Enabled) {
    std::string question =
        "Locked Programmer Option is Checked.\rThis will Lock programmer and prevent further "
        "loads or Copy\r";
    if (programmer_type == kProgrammer8Way) {
      question += "Only last slot should be locked to lock Programmer";
    }
    question += "\r\rDo you want to Continue?";
    if (!questions.AskYesNo(question)) return kRefusedLock;
    flags |= 0x04;
    result = kLockNote;
  }
  if (data.LockDevice) flags |= 0x20;
  if (data.MatchDeviceID) flags |= 0x10;
  if (data.ProgramUserRow) flags |= 0x08;
  flags |= 0x02;
  if (c.limitPrograms) flags |= 0x01;

  // A bad fuse or DeviceID text throws EConvertError out of this function, which may leave the
  // header partly written.
  PutField(header, 119, 4, data.Fuse1, "Fuse 0", data.DeviceName);
  PutField(header, 123, 4, data.Fuse2, "Fuse 1", data.DeviceName);
  char count[16];
  // ProgCount is masked to 16 bits and written as four upper-case digits: 5 gives "0005", stored
  // as 00 05.
  std::snprintf(count, sizeof count, "%04X", static_cast<unsigned>(c.ProgCount) & 0xFFFFU);
  PutHexBytes(header, 158, 2, c.limitPrograms ? count : "FFFF");

  // The flags are kept in the job record as well as in header byte 51.
  data.OptionFlags = flags;
  header.SetValue(51, flags);
  header.SetValue(52, 0);
  header.SetValue(53, 0);
  PutField(header, 47, 4, data.DeviceID, "Device ID", data.DeviceName);

  header.SetValue(41, 0x10);
  // For FlashSize 262144, this gives 4096 pages of 64 bytes (stored as 00 10) and 64 in byte 56.
  PutLittleEndian(header, 54, data.FlashSize / 64, 2);
  header.SetValue(56, static_cast<uint8_t>(data.FlashSize / 4096));
  // Repeat count, voltage position and speed code are each cut to one byte.
  header.SetValue(59, static_cast<uint8_t>(c.SpinEdit1));
  header.SetValue(58, static_cast<uint8_t>(c.TrackBar1));
  header.SetValue(57, static_cast<uint8_t>(SpeedCodeFor(c.progSpeed1, data)));
  return result;
}

bool BuildSlotImage(TSlotBuild& build, const TData& data, ISlotQuestions& questions) {
  THexList& header = build.Header;
  ProgrammerGeometry& g = build.Geometry;
  const bool with_user_row = data.ProgramUserRow;
  THexList user_row(kUserRowSize);
  // A named user page file is read back in its converted form from DataFolder; with no file named,
  // the row is built from the two fuse words.
  if (with_user_row) {
    if (!data.UserRowFile.empty()) {
      try {
        TFileLoader::LoadFile(platform::JoinPath(build.DataFolder, kUserRowHexName), user_row);
      } catch (const EFileError&) {
        // A converted row that is not there leaves the row erased; it is still included.
      }
    } else {
      UserRowFromFuses(user_row, data);
    }
  }

  try {
    THexList flash(kFlashImageSize);
    std::string reason;
    // Records read before a failing one stay, as they always have; but a file of which nothing
    // could be read would be written as an empty program and reported loaded.
    if (TFileLoader::LoadFile(data.FlashFile, flash, 0, &reason) == -1 &&
        (IsRangeFailure(reason) || flash.LastUsedAddress() < 0)) {
      // When the loader gave no reason, the message names the flash file instead.
      throw EISPException(reason.empty() ? "Error in flash file\r" + data.FlashFile : reason);
    }

    // The rounded length can exceed FlashSize; if the person agrees, it is cut to FlashSize, which
    // may not be a multiple of 64.
    uint32_t code_length = CodeLength(flash);
    if (code_length > data.FlashSize) {
      if (!questions.AskYesNo(
              "File Size is larger than Device Code Size \rFile will be truncated\r- Continue?")) {
        return false;
      }
      code_length = data.FlashSize;
    }

    // A page size of 0 is replaced by fixed fallback geometry.
    if (g.PageSize == 0) {
      g.DataflashSize = 8192000;
      g.SlotSize = 33792;
      g.PageSize = 1024;
    }
    const auto page = static_cast<uint32_t>(g.PageSize);
    const auto slot_size = static_cast<uint32_t>(g.SlotSize);
    const uint32_t after_code = code_length + kSlotHeaderSize;
    // The user row goes to the next page boundary after the header and code, and an exact boundary
    // still moves on a full page: with page 1024, 1184 gives 2048, and 2048 gives 3072.
    const uint32_t user_row_at = after_code + page - after_code % page;
    // The sum is made in 64 bits so it cannot wrap. The user row position is computed and checked
    // even when no row is included.
    const uint64_t needed = uint64_t{user_row_at} + (with_user_row ? kUserRowSize : 0);
    if (needed > slot_size) {
      questions.Tell(
          TSlotBox::Plain, "File Size Warning",
          build.EditMode == kEditNew
              ? "Space needed is larger than block Size -" + std::to_string(slot_size)
              : "Code is bigger than slot Size.\rSlot Size is " + std::to_string(slot_size));
      return false;
    }

    // Code length goes in 3 bytes at 38, its 64-byte block count in 2 bytes at 42, and the device
    // flash size in 3 bytes at 60.
    PutLittleEndian(header, 38, code_length, 3);
    PutLittleEndian(header, 42, code_length / kCodeBlockSize, 2);
    PutLittleEndian(header, 60, data.FlashSize, 3);
    if (with_user_row) {
      // The single programmer stores the user row's byte address; the others store its page number
      // plus a zero byte.
      if (g.ProgrammerType == kProgrammerSingle) {
        PutLittleEndian(header, 44, user_row_at, 3);
      } else {
        PutLittleEndian(header, 44, user_row_at / page, 2);
        header.SetValue(46, 0);
      }
    }

    TProgramEntry& entry = build.Entry;
    // Only a new program gets pages here; a replaced one keeps the pages already in Entry. Slots
    // of other programmers follow the last program: with a 33792-byte slot and 1024-byte pages
    // that is 33 pages, so a previous NextPage of 66 gives start 66 and next 99.
    if (build.EditMode == kEditNew) {
      const auto pages = static_cast<int32_t>(slot_size / page);
      if (g.ProgrammerType == kProgrammerSingle) {
        entry.SetStartPage(0);
        entry.SetNextPage(0xFFFFF);
      } else {
        const int32_t count = build.Programs.Count();
        const int32_t start = count == 0 ? 0 : build.Programs.Items(count - 1).NextPage;
        entry.SetStartPage(start);
        entry.SetNextPage(start + pages);
      }
      entry.SetPageCount(pages);
    }
    // Only the low 16 bits are stored, so a NextPage of 0xFFFFF is written as FF FF.
    PutLittleEndian(header, 0, static_cast<uint32_t>(entry.NextPage) & 0xFFFFU, 2);
    header.SetValue(2, 0);
    PutLittleEndian(header, 3, static_cast<uint32_t>(entry.PageCount) & 0xFFFFU, 2);
    header.SetValue(5, 0);
    PutText(header, 6, entry.Description, 32);

    // File names are cut to 20 characters and the device name to 12.
    PutText(header, 63, platform::FileNamePart(data.FlashFile), 20);
    PutText(header, 83, data.DeviceName, 12);
    PutText(header, 99, platform::FileNamePart(data.UserRowFile), 20);

    // The flash checksum covers only the code_length bytes.
    header.SetValue(98, Checksum(std::span(flash.Values()).first(code_length)));
    // The header checksum covers bytes 0 to 156, so it must be written after every field below
    // 157; bytes 158 and 159 are not included.
    header.SetValue(157, Checksum(std::span(header.Values()).first(157)));

    THexList& slot = build.SlotImage;
    // The slot is resized to the slot size, and the first kSlotHeaderSize header bytes are kept in
    // Entry as well.
    slot.SetSize(slot_size);
    slot.SetValues(0, std::span(header.Values()).first(kSlotHeaderSize));
    std::copy_n(header.Values().begin(), kSlotHeaderSize, entry.Header.begin());
    // This check keeps first(FlashSize) inside the flash image; the exception is caught below like
    // any other build error.
    if (data.FlashSize > flash.Size())
      throw EISPException(THexList::GetValueRangeMessage(flash.Size()));
    // The whole FlashSize is copied, not just code_length, so bytes after the code go into the
    // slot exactly as they were loaded.
    slot.SetValues(kSlotHeaderSize, std::span(flash.Values()).first(data.FlashSize));
    // The size check above keeps the user row inside the slot.
    if (with_user_row) slot.SetValues(user_row_at, user_row.Values());

    // Inspection copies only; nothing reads them back, so a failure to write them is no failure.
    TFileLoader::SaveFile(platform::JoinPath(build.DataFolder, kHeaderHexName), header, 1);
    TFileLoader::SaveFile(platform::JoinPath(build.DataFolder, kSlotHexName), slot, 1);
    return true;
  } catch (const EISPException& e) {
    // Only these two exception types are told here; EConvertError from the user row passes through
    // to the caller.
    questions.Tell(TSlotBox::Plain, "Error", e.what());
  } catch (const EFileError& e) {
    questions.Tell(TSlotBox::Plain, "Error", e.what());
  }
  return false;
}

}  // namespace rizozu::slots
