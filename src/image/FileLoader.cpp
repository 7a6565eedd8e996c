#include "image/FileLoader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "image/HexFormats.h"
#include "platform/Files.h"

namespace rizozu {

namespace hex {

void AddressDoesNotFit(uint64_t address, std::string_view format) {
  std::string digits(8, '0');
  TextSink::Number(digits.data(), address, 8);
  throw EISPException("Address " + digits + " does not fit the " + std::string(format) + " format");
}

}  // namespace hex

namespace {

constexpr int kNoLines = -2;
constexpr int kNoFormat = 0;

// Detection together with how far the chosen detector looked.
hex::Detection Detect(const hex::LineSource& lines) {
  hex::LineSource probe = lines;
  std::string_view first;
  if (!probe.Next(first)) return {kNoLines, 0};
  for (auto detector : {hex::DetectIntelHex, hex::DetectSRecord, hex::DetectExtendedTektronix,
                        hex::DetectTektronix}) {
    const hex::Detection found = detector(lines);
    if (found.code != kNoFormat) return found;
  }
  return {hex::DetectListing(lines), 0};
}

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

// True when the first line that holds anything begins with ':', the one shape of line that
// only Intel HEX can accept.
bool LooksLikeIntelHex(hex::LineSource lines) {
  for (std::string_view line; lines.Next(line);) {
    if (!line.empty()) return line[0] == ':';
  }
  return false;
}

// Detects and reads into an image already cleared.
int Load(THexList& list, const hex::LineSource& lines, std::string* reason) {
  if (LooksLikeIntelHex(lines)) {
    // Intel HEX, the whole-unit format, is checked and read in one pass.
    try {
      if (hex::ReadIntelHex(list, lines).code != kNoFormat) return 0;
    } catch (const EISPException& e) {
      SetReason(reason, e.Message());
      return -1;
    }
    list.Clear();
    SetReason(reason, "the lines are in no known hex format");
    return -1;
  }
  const hex::Detection found = Detect(lines);
  try {
    switch (found.code) {
      case kNoLines:
        SetReason(reason, "the file holds no lines");
        return kNoLines;
      case 4:
      case 5:
      case 6:
        hex::ReadSRecord(list, lines, found.scanned);
        break;
      case 7:
        hex::ReadExtendedTektronix(list, lines);
        break;
      case 8:
        hex::ReadTektronix(list, lines);
        break;
      case 9:
        hex::ReadWordListing(list, lines);
        break;
      case 10:
        hex::ReadByteListing(list, lines);
        break;
      default:
        SetReason(reason, "the lines are in no known hex format");
        return -1;
    }
  } catch (const EISPException& e) {
    SetReason(reason, e.Message());
    return -1;
  }
  return 0;
}

std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
  return std::vector<std::string_view>(lines.begin(), lines.end());
}

// A whole file as one text. Mapped where the system allows: a whole-unit file is read with
// no copy and no fresh memory. Our own saves replace files by renaming, so a mapped file is
// never cut short under us by the product itself.
class FileText {
 public:
  explicit FileText(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EFileError("Cannot open the file " + fileName);
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && info.st_size > 0) {
      size_ = static_cast<size_t>(info.st_size);
      void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) {
        mapped_ = static_cast<const char*>(map);
      } else {
        ok = ReadAll(fd);
      }
    }
    ::close(fd);
    if (!ok) throw EFileError("Cannot read the file " + fileName);
  }
  ~FileText() {
    if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
  }
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;

  std::string_view Text() const {
    return {mapped_ != nullptr ? mapped_ : copy_.get(), mapped_ != nullptr || copy_ ? size_ : 0};
  }

 private:
  bool ReadAll(int fd) {
    copy_.reset(new char[size_]);
    size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::read(fd, copy_.get() + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;  // the file shrank while being read: take what is there
      done += static_cast<size_t>(n);
    }
    size_ = done;
    return true;
  }

  const char* mapped_ = nullptr;
  std::unique_ptr<char[]> copy_;
  size_t size_ = 0;
};

// The whole text of a text format, built in memory. Raises as the writers do.
hex::TextSink BuildSink(const THexList& list, int format) {
  // About 45 characters per 16 bytes for the line formats, up to 13 per byte for listings.
  const int64_t lastUsed = list.LastUsedAddress();
  const size_t used = lastUsed < 0 ? 0 : static_cast<size_t>(lastUsed) + 1;
  const size_t expected = format == 3   ? list.Size() / 16 * 48 + 64
                          : format >= 9 ? used / 16 * 48 + 64
                                        : used / 16 * 46 + 64;
  hex::TextSink out(expected);
  switch (format) {
    case 1:
    case 2:
    case 3:
      hex::WriteIntelHex(list, format, out);
      break;
    case 5:
    case 6:
      hex::WriteSRecord(list, out);
      break;
    case 7:
      hex::WriteExtendedTektronix(list, out);
      break;
    case 8:
      hex::WriteTektronix(list, out);
      break;
    case 9:
      hex::WriteWordListing(list, out);
      break;
    case 10:
      hex::WriteByteListing(list, out);
      break;
    default:
      break;  // no writer: an empty text
  }
  return out;
}

}  // namespace

THexLines TFileLoader::SplitLines(std::string_view text) {
  THexLines lines;
  lines.reserve(text.size() / 40 + 1);
  hex::LineSource source(text);
  for (std::string_view line; source.Next(line);) lines.push_back(line);
  return lines;
}

int TFileLoader::DetectFormat(std::span<const std::string_view> lines) {
  return Detect(hex::LineSource(lines)).code;
}

int TFileLoader::DetectFormat(const std::vector<std::string>& lines) {
  const auto views = Views(lines);
  return DetectFormat(views);
}

int TFileLoader::DetectFile(const std::string& fileName) {
  const FileText file(fileName);
  return Detect(hex::LineSource(file.Text())).code;
}

int TFileLoader::LoadLines(THexList& list, std::span<const std::string_view> lines,
                           int /*formatHint*/, std::string* reason) {
  list.Clear();
  return Load(list, hex::LineSource(lines), reason);
}

int TFileLoader::LoadLines(THexList& list, const std::vector<std::string>& lines, int formatHint,
                           std::string* reason) {
  const auto views = Views(lines);
  return LoadLines(list, views, formatHint, reason);
}

int TFileLoader::LoadText(THexList& list, std::string_view text, int /*formatHint*/,
                          std::string* reason) {
  list.Clear();
  return Load(list, hex::LineSource(text), reason);
}

int TFileLoader::LoadFile(const std::string& fileName, THexList& list, int /*formatHint*/,
                          std::string* reason) {
  list.SetFileName(fileName);
  list.Clear();
  const FileText file(fileName);
  return Load(list, hex::LineSource(file.Text()), reason);
}

std::string TFileLoader::BuildText(const THexList& list, int format) {
  return std::string(BuildSink(list, format).View());
}

int TFileLoader::SaveFile(const std::string& fileName, THexList& list, int format,
                          std::string* reason) {
  try {
    if (format == 4) {
      SaveBinary(fileName, list);
      return 0;
    }
    const hex::TextSink text = BuildSink(list, format);
    if (!platform::WriteFileAtomically(fileName, text.View())) {
      throw EFileError("Cannot write the file " + fileName);
    }
  } catch (const std::exception& e) {
    SetReason(reason, e.what());
    return 1;
  }
  return 0;
}

void TFileLoader::SaveBinary(const std::string& fileName, THexList& list) {
  list.SetFileName(fileName);
  const auto& values = list.Values();
  const std::string_view content(reinterpret_cast<const char*>(values.data()), values.size());
  if (!platform::WriteFileAtomically(fileName, content)) {
    throw EFileError("Cannot write the file " + fileName);
  }
}

uint8_t TFileLoader::HexPairToByte(char high, char low) {
  const auto value = [](char c) {
    unsigned v = static_cast<unsigned char>(c) - 0x30U;
    if (static_cast<int>(v) > 9) v -= 7;
    return v;
  };
  return static_cast<uint8_t>(value(high) * 16 + value(low));
}

uint8_t TFileLoader::HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

uint16_t TFileLoader::HexToWord(std::string_view text) {
  // Characters past the end of a short text read as 0.
  const auto digit = [&](size_t i) -> unsigned {
    if (i >= text.size()) return 0;
    const char c = text[i];
    return HexDigitValue(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  };
  return static_cast<uint16_t>((digit(0) << 12) | (digit(1) << 8) | (digit(2) << 4) | digit(3));
}

uint32_t TFileLoader::HexToLongWord(std::string_view text) {
  const std::string padded = PadLeft(text, '0', 8);
  const std::string_view view(padded);
  return (uint32_t{HexToWord(view.substr(0, 4))} << 16) | HexToWord(view.substr(4, 4));
}

std::string TFileLoader::PadLeft(std::string_view text, char fill, size_t width) {
  std::string result;
  if (text.size() < width) result.assign(width - text.size(), fill);
  result.append(text);
  return result;
}

}  // namespace rizozu
