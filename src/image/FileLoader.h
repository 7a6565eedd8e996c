#pragma once
// TFileLoader: reads hex files into a memory image and writes images out as hex files.
// Format codes: 1..3 Intel HEX, 4..6 Motorola S-records (4 writes a raw binary image),
// 7 extended Tektronix, 8 Tektronix, 9 word listing, 10 byte listing; 0 no known format,
// -2 no lines at all. Reading always works the format out from the lines themselves.
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/Hexlist2.h"

namespace rizozu {

// Record checksums are not verified when reading; the writers always produce correct ones.
inline bool IgnoreChecksums = true;

// A file that cannot be opened, read or written.
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lines of a file as views into its text.
using THexLines = std::vector<std::string_view>;

class TFileLoader {
 public:
  TFileLoader() = delete;

  // Clears the image, reads the file and loads its lines. 0 when read, -1 when the lines fit
  // no format or name an address outside the image, -2 when the file holds no lines. A file
  // that cannot be read raises EFileError. `reason`, when given, receives why a load failed.
  static int LoadFile(const std::string& fileName, THexList& list, int formatHint = 0,
                      std::string* reason = nullptr);
  // As LoadFile, for lines already in memory. The hint does not choose the reader.
  static int LoadLines(THexList& list, std::span<const std::string_view> lines, int formatHint = 0,
                       std::string* reason = nullptr);
  static int LoadLines(THexList& list, const std::vector<std::string>& lines, int formatHint = 0,
                       std::string* reason = nullptr);

  // As LoadLines, for the whole text of a file (lines end in CR LF, LF or CR).
  static int LoadText(THexList& list, std::string_view text, int formatHint = 0,
                      std::string* reason = nullptr);

  static int DetectFormat(std::span<const std::string_view> lines);
  static int DetectFormat(const std::vector<std::string>& lines);
  // The format of a file's lines; raises EFileError when the file cannot be read.
  static int DetectFile(const std::string& fileName);

  // Writes the image in the given format through a temporary file renamed into place: 0 on
  // success, 1 on any failure (then no new file is left). Code 4 writes the raw image; codes
  // outside 1..10 write an empty file.
  static int SaveFile(const std::string& fileName, THexList& list, int format,
                      std::string* reason = nullptr);
  // The raw image, Size() bytes from address 0. Raises EFileError when it cannot be written.
  static void SaveBinary(const std::string& fileName, THexList& list);
  // The whole text SaveFile writes for a text format (CR LF after every line). Raises
  // EISPException when the image cannot be written in that format.
  static std::string BuildText(const THexList& list, int format);

  // Splits text at CR LF, LF or CR, as the product has always read its files.
  static THexLines SplitLines(std::string_view text);

  // Hex text conversions shared by every format.
  static uint8_t HexPairToByte(char high, char low);
  static uint8_t HexDigitValue(char c);
  static uint16_t HexToWord(std::string_view text);
  static uint32_t HexToLongWord(std::string_view text);
  static std::string PadLeft(std::string_view text, char fill, size_t width);
};

}  // namespace rizozu
