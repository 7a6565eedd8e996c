// The file side of TFileLoader: hex files loaded from and saved to a path through this layer's
// file access (regular files only, never a crash when one is cut short, replaced all at once), so
// that the hex-file layer itself touches no files.
#include "image/FileLoader.h"
#include "platform/Files.h"

namespace rizozu {

namespace {

// Hands the file's text to `use`; a file that cannot be read raises EFileError.
void ReadHexFile(const std::string& fileName, const std::function<void(std::string_view)>& use) {
  try {
    platform::ReadRegularFile(fileName, use);
  } catch (const platform::FileError& e) {
    throw EFileError(e.what());
  }
}

}  // namespace

int TFileLoader::LoadFile(const std::string& fileName, THexList& list, int formatHint,
                          std::string* reason, const TLoadOptions& options) {
  list.SetFileName(fileName);
  list.Clear();
  int result = 0;
  ReadHexFile(fileName, [&](std::string_view text) {
    result = LoadText(list, text, formatHint, reason, options, fileName);
  });
  return result;
}

int TFileLoader::DetectFile(const std::string& fileName) {
  int format = 0;
  ReadHexFile(fileName, [&format](std::string_view text) { format = DetectText(text); });
  return format;
}

int TFileLoader::SaveFile(const std::string& fileName, THexList& list, int format,
                          std::string* reason) {
  // The raw image names the image after its file, as SaveBinary does.
  if (format == 4) list.SetFileName(fileName);
  return SaveContent(
      list, format,
      [&fileName](std::string_view content) { platform::ReplaceFile(fileName, content); }, reason,
      fileName);
}

void TFileLoader::SaveBinary(const std::string& fileName, THexList& list) {
  std::string reason;
  if (SaveFile(fileName, list, 4, &reason) != 0) throw EFileError(reason);
}

}  // namespace rizozu
