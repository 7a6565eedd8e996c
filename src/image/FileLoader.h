#pragma once
// TFileLoader: reads hex files into a memory image and writes images out as hex files.
// Format codes: 1..3 Intel HEX, 4..6 Motorola S-records (4 writes a raw binary image),
// 7 extended Tektronix, 8 Tektronix, 9 word listing, 10 byte listing; 0 no known format,
// -2 no lines at all. Reading always works the format out from the lines themselves.
//
// The hex-file layer works on text and bytes. Its file side (LoadFile, DetectFile, SaveFile,
// SaveBinary) belongs to the platform layer, which owns every file access (platform/HexFiles.cpp):
// link rizozu_platform to use it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/Hexlist2.h"

namespace rizozu {

// A file that cannot be opened, read or written; the message names the file and says why.
class EFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How lines are read.
struct TLoadOptions {
  // Record checksums are not verified when reading; the writers always produce correct ones.
  bool IgnoreChecksums = true;
};

namespace hex {
class LineSource;
class TextSink;
struct Detection;
}  // namespace hex

// One hex format: its code, what a file of that code holds, what saving in it writes, and the
// detector (shared by the codes of one syntax), reader and writer behind it.
struct THexFormat {
  int code;
  const char* name;
  const char* writtenAs;
  hex::Detection (*detect)(hex::LineSource lines, const TLoadOptions& options);
  bool (*read)(THexList& list, hex::LineSource& lines, size_t checked, const TLoadOptions& options);
  void (*write)(const THexList& list, int code, hex::TextSink& out);
  unsigned charsPerLine;  // about how many characters a 16-byte line takes when written
  bool wholeImage;        // written up to the image's end, not to its last used byte
};

// Lines of a file as views into its text.
using THexLines = std::vector<std::string_view>;

class TFileLoader {
 public:
  TFileLoader() = delete;

  // Every format, by code from 1 to 10.
  static std::span<const THexFormat> Formats();
  // The format of a code, or nullptr for a code without one.
  static const THexFormat* Format(int code);

  // Clears the image, reads the file and loads its lines. 0 when read, -1 when the lines fit
  // no format or name an address outside the image, -2 when the file holds no lines. A file
  // that cannot be read raises EFileError. `reason`, when given, receives why a load failed,
  // naming the file and the line ("flash.hex:3: ...").
  static int LoadFile(const std::string& fileName, THexList& list, int formatHint = 0,
                      std::string* reason = nullptr, const TLoadOptions& options = {});
  // As LoadFile, for lines already in memory ("line 3: ..."). The hint does not choose the
  // reader.
  static int LoadLines(THexList& list, std::span<const std::string_view> lines, int formatHint = 0,
                       std::string* reason = nullptr, const TLoadOptions& options = {});
  static int LoadLines(THexList& list, const std::vector<std::string>& lines, int formatHint = 0,
                       std::string* reason = nullptr, const TLoadOptions& options = {});

  // As LoadLines, for the whole text of a file (lines end in CR LF, LF or CR). `where` names
  // the text in a failure's reason, e.g. its file; empty for none.
  static int LoadText(THexList& list, std::string_view text, int formatHint = 0,
                      std::string* reason = nullptr, const TLoadOptions& options = {},
                      std::string_view where = {});

  static int DetectFormat(std::span<const std::string_view> lines,
                          const TLoadOptions& options = {});
  static int DetectFormat(const std::vector<std::string>& lines, const TLoadOptions& options = {});
  static int DetectText(std::string_view text, const TLoadOptions& options = {});
  // The format of a file's lines; raises EFileError when the file cannot be read.
  static int DetectFile(const std::string& fileName);

  // Writes the image in the given format through a temporary file renamed into place: 0 on
  // success, 1 on any failure (then no new file is left). Code 4 writes the raw image and
  // names the image after the file; codes outside 1..10 write an empty file.
  static int SaveFile(const std::string& fileName, THexList& list, int format,
                      std::string* reason = nullptr);
  // The raw image, Size() bytes from address 0. Raises EFileError when it cannot be written.
  static void SaveBinary(const std::string& fileName, THexList& list);
  // Builds what SaveFile writes for the format and hands it to `write`. Any failure gives 1:
  // the image's range error with `where` (e.g. the file) before it as the reason, an exception
  // of `write` with its own message.
  static int SaveContent(const THexList& list, int format,
                         const std::function<void(std::string_view content)>& write,
                         std::string* reason = nullptr, std::string_view where = {});
  // The whole content SaveFile writes (CR LF after every line of a text format). Raises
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
