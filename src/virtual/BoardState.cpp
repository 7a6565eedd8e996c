// The programmer's state folder (state=DIR) and the start-up image (image=FILE).
//
// One file, DIR/programmer.state, written atomically: a text head, one key a line
//   rizozu-virtual-programmer 2
//   type=single|8way|portable
//   tag=0000  binary=0|1  fuses=LL HH EE KK
//   dataflash=N  controller=M
//   ---
// then N records of (page number, 32-bit little endian; the page's bytes) for every DataFlash page
// that is not erased, and M such records of 256 bytes for the controller's flash, whose firmware
// gives the version. An erased unit costs a few bytes; a full one its own size.
//
// A file of format 1 also holds version=NN, and its controller records are of a stand-in flash
// that ran whatever the version said: it loads with the demo firmware of that version programmed
// in the controller.
#include "virtual/BoardState.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"
#include "virtual/ProgrammerBoard.h"

namespace rizozu::virt {
namespace {

constexpr char kStateFile[] = "programmer.state";
constexpr char kMagic[] = "rizozu-virtual-programmer ";
constexpr char kFormat[] = "2";
constexpr char kFormatWithVersion[] = "1";
// DataFlash pages are stored at the flash's own page size; the controller flash is always stored
// in these 256-byte records.
constexpr uint32_t kControllerRecord = 256;
// The controller flash a format-1 file recorded.
constexpr size_t kFormat1ControllerFlash = 0x20000;
constexpr char kEndOfHead[] = "---\n";

// These kind names are written into the head and compared on load; kPortable and any unlisted
// value give "portable".
const char* KindName(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::kSingle:
      return "single";
    case ProgrammerKind::kEightWay:
      return "8way";
    case ProgrammerKind::kPortable:
      break;
  }
  return "portable";
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  // Produces zero-padded uppercase hex: Hex(0x1E, 4) is "001E". Values wider than the requested
  // digits are not truncated.
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

bool Blank(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0xFF; });
}

void AppendPages(std::string& out, const std::vector<uint8_t>& bytes, uint32_t page_size,
                 uint32_t& count) {
  // Resets count to zero, then writes only the pages that hold a byte other than 0xFF. Each page
  // is written as a four-byte little-endian page number followed by its bytes, so page 258 is
  // numbered 02 01 00 00.
  count = 0;
  for (size_t page = 0; page * page_size < bytes.size(); ++page) {
    const uint8_t* data = bytes.data() + page * page_size;
    if (Blank(data, page_size)) continue;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(page >> (8 * i)));
    out.append(reinterpret_cast<const char*>(data), page_size);
    ++count;
  }
}

[[noreturn]] void BadState(const std::string& path, const std::string& why) {
  throw std::invalid_argument("virtual programmer state " + path + ": " + why);
}

// Reads `count` page records into `bytes`; returns the position after them.
size_t ReadPages(const std::string& path, const std::string& content, size_t at, uint32_t count,
                 uint32_t page_size, std::vector<uint8_t>& bytes) {
  // Pages missing from the file read as erased, since only non-blank pages were saved.
  std::fill(bytes.begin(), bytes.end(), 0xFF);
  for (uint32_t r = 0; r < count; ++r) {
    // Each record needs four number bytes plus page_size data bytes still left in content.
    if (content.size() - at < 4 + size_t{page_size}) BadState(path, "file cut short");
    uint32_t page = 0;
    for (int i = 0; i < 4; ++i) {
      page |= uint32_t{static_cast<uint8_t>(content[at + i])} << (8 * i);
    }
    at += 4;
    // A page must lie wholly inside bytes. With 256-byte records and 0x2000 bytes, pages 0 to 31
    // fit and page 32 is rejected.
    if ((size_t{page} + 1) * page_size > bytes.size()) BadState(path, "page out of range");
    std::copy_n(content.data() + at, page_size, bytes.data() + size_t{page} * page_size);
    at += page_size;
  }
  return at;
}

}  // namespace

std::string BoardStateFile(const std::string& dir) {
  return platform::JoinPath(dir + "/", kStateFile);
}

bool SaveBoardState(const std::string& dir, ProgrammerBoard& board) {
  std::error_code error;
  // The error from creating the folder is ignored; only the result of the write is returned.
  std::filesystem::create_directories(dir, error);
  std::string pages;
  uint32_t dataflash_pages = 0;
  uint32_t controller_pages = 0;
  // DataFlash records come before the controller records. LoadBoardState reads them in the same
  // order, using the counts in the head to know where the DataFlash records end.
  AppendPages(pages, board.Flash().Bytes(), board.Flash().Geometry().page_size, dataflash_pages);
  AppendPages(pages, board.Controller().Flash(), kControllerRecord, controller_pages);
  const AvrFuseBytes& fuses = board.Controller().Fuses();
  std::string head =
      std::string(kMagic) + kFormat + "\ntype=" + KindName(board.Kind()) +
      "\ntag=" + Hex(board.Tag(), 4) + "\nbinary=" + (board.Flash().Binary() ? "1" : "0") +
      "\nfuses=" + Hex(fuses.low, 2) + " " + Hex(fuses.high, 2) + " " + Hex(fuses.extended, 2) +
      " " + Hex(fuses.lock, 2) + "\ndataflash=" + std::to_string(dataflash_pages) +
      "\ncontroller=" + std::to_string(controller_pages) + "\n" + kEndOfHead;
  // Returns false when the write fails.
  return platform::WriteFileAtomically(BoardStateFile(dir), head + pages);
}

void LoadBoardState(const std::string& dir, ProgrammerBoard& board) {
  std::string path = platform::JoinPath(dir + "/", kStateFile);
  // With no state file, the board keeps its current state and is not marked saved.
  if (!std::filesystem::exists(path)) return;  // a fresh programmer
  std::string content;
  if (!platform::ReadWholeFile(path, content)) BadState(path, "cannot be read");
  size_t end = content.find(kEndOfHead);
  // The head ends at the first "---" line, and the magic text must open the file.
  if (end == std::string::npos || !content.starts_with(kMagic)) BadState(path, "not a state file");
  // The format is the text between the magic and the first newline, so "rizozu-virtual-programmer
  // 2" gives "2".
  const std::string format =
      content.substr(sizeof kMagic - 1, content.find('\n') - (sizeof kMagic - 1));
  if (format != kFormat && format != kFormatWithVersion) {
    BadState(path, "format " + format + " is not known");
  }
  std::map<std::string, std::string> values;
  std::istringstream head(content.substr(0, end));
  std::string line;
  // Lines without '=' are skipped, and a repeated key keeps its last value.
  while (std::getline(head, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Indexing a missing type yields an empty name, which fails this check.
  if (values["type"] != KindName(board.Kind())) {
    BadState(path, "holds a " + values["type"] + " programmer, not a " + KindName(board.Kind()));
  }
  const auto text = [&](const std::string& key) -> const std::string& {
    const auto found = values.find(key);
    if (found == values.end()) BadState(path, key + " is missing");
    return found->second;
  };
  // A number of the head, in `base`, that must not exceed `max`.
  const auto number = [&](const std::string& key, int base, uint32_t max) {
    // from_chars accepts no sign and no "0x" prefix, so "0x12" stops at 'x' and is reported as not
    // a number; an empty value is also not a number.
    const std::string& digits = text(key);
    uint64_t value = 0;
    const auto [stop, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error == std::errc::invalid_argument || stop != digits.data() + digits.size()) {
      BadState(path, key + " is not a number: " + digits);
    }
    if (error == std::errc::result_out_of_range || value > max) {
      BadState(path, key + " " + digits + " is out of range");
    }
    return static_cast<uint32_t>(value);
  };
  // The tag and fuses are applied before the pages are read, so an error found later still leaves
  // them changed.
  board.SetTag(static_cast<uint16_t>(number("tag", 16, 0xFFFF)));
  // Only "1" sets binary mode; any other value leaves the flash's current setting as it was.
  if (text("binary") == "1") board.Flash().SetBinary();
  std::istringstream fuse_text(text("fuses"));
  unsigned fuse[4];
  // All four values must parse as hex, each at most 0xFF; if there are fewer than four, the stream
  // fails.
  fuse_text >> std::hex >> fuse[0] >> fuse[1] >> fuse[2] >> fuse[3];
  if (!fuse_text || std::any_of(fuse, fuse + 4, [](unsigned f) { return f > 0xFF; })) {
    BadState(path, "bad fuses: " + text("fuses"));
  }
  AvrFuseBytes& fuses = board.Controller().Fuses();
  fuses = {static_cast<uint8_t>(fuse[0]), static_cast<uint8_t>(fuse[1]),
           static_cast<uint8_t>(fuse[2]), static_cast<uint8_t>(fuse[3])};
  const uint32_t dataflash_pages = number("dataflash", 10, UINT32_MAX);
  const uint32_t controller_pages = number("controller", 10, UINT32_MAX);
  // Skips the four characters of "---\n" to reach the first DataFlash record.
  size_t at = end + sizeof kEndOfHead - 1;
  at = ReadPages(path, content, at, dataflash_pages, board.Flash().Geometry().page_size,
                 board.Flash().Bytes());
  // Format 2 restores the controller flash directly from its records.
  if (format == kFormat) {
    ReadPages(path, content, at, controller_pages, kControllerRecord, board.Controller().Flash());
  } else {
    std::vector<uint8_t> stand_in(kFormat1ControllerFlash);
    ReadPages(path, content, at, controller_pages, kControllerRecord, stand_in);
    std::vector<uint8_t>& flash = board.Controller().Flash();
    std::fill(flash.begin(), flash.end(), uint8_t{0xFF});
    // The version key is required in format 1 only, as hex up to 0xFF.
    board.SetVersion(static_cast<uint8_t>(number("version", 16, 0xFF)));
  }
  // Reached only when every check has passed.
  board.MarkSaved();
}

void LoadImageFile(const std::string& file, ProgrammerBoard& board) {
  std::vector<uint8_t>& bytes = board.Flash().Bytes();
  // The hex list is sized to the DataFlash, so the image is loaded against that size.
  THexList image(static_cast<uint32_t>(bytes.size()));
  std::string reason;
  int result;
  try {
    result = TFileLoader::LoadFile(file, image, 0, &reason);
  } catch (const std::exception& e) {
    // Loader exceptions are rethrown as invalid_argument with the file name, the same error type
    // that state files raise.
    throw std::invalid_argument("virtual programmer image " + file + ": " + e.what());
  }
  if (result != 0) {
    // A non-zero result without a reason gets a generic message.
    throw std::invalid_argument("virtual programmer image " + file + ": " +
                                (reason.empty() ? "not a hex file for this programmer" : reason));
  }
  std::copy(image.Values().begin(), image.Values().end(), bytes.begin());
  // Marking the board dirty, unlike a state load, makes the loaded image count as unsaved.
  board.MarkDirty();
}

}  // namespace rizozu::virt
