// The file side of TFileLoader: hex files loaded from and saved to a path through this layer's
// file access (regular files only, read without mapping, replaced all at once), so that the
// hex-file layer itself touches no files.
#include "image/FileLoader.h"
#include "platform/Files.h"

namespace rizozu {

namespace {

std::string ReadHexFile(const std::string& fileName) {
  try {
    return platform::ReadRegularFile(fileName);
  } catch (const platform::FileError& e) {
    throw EFileError(e.what());
  }
}

}  // namespace

int TFileLoader::LoadFile(const std::string& fileName, THexList& list, int formatHint,
                          std::string* reason, const TLoadOptions& options) {
  list.SetFileName(fileName);
  list.Clear();
  const std::string text = ReadHexFile(fileName);
  return LoadText(list, text, formatHint, reason, options, fileName);
}

int TFileLoader::DetectFile(const std::string& fileName) {
  return DetectText(ReadHexFile(fileName));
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
