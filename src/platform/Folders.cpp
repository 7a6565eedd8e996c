/*
 * Finds the program folder and the per-user data folder, each replaceable by an override from
 * SetProgramFolder or SetDataFolder. Also maps Windows version numbers to codes that choose
 * between a per-user data folder and the program folder.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <filesystem>

namespace rizozu::platform {
namespace {

std::string program_folder_override;
std::string data_folder_override;

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Uses the executable's own folder when progsetting.ini sits in it, otherwise the sibling
// share/rizozu: /usr/bin/rizozu gives /usr/share/rizozu/.
std::string ProgramFolderOf(const std::string& executable) {
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  std::error_code ec;
  if (std::filesystem::exists(folder / "progsetting.ini", ec))
    return WithSeparator(folder.string());
  return WithSeparator((folder.parent_path() / "share" / "rizozu").string());
}

std::string ProgramFolder() {
  if (!program_folder_override.empty()) return program_folder_override;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe cannot be read, the working folder is used instead.
  if (ec) return WithSeparator(std::filesystem::current_path(ec).string());
  return ProgramFolderOf(exe.string());
}

std::string DataFolder() {
  std::string folder = data_folder_override;
  if (folder.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // With neither XDG_DATA_HOME nor HOME set, the base becomes ./.local/share.
    std::string base = (xdg && *xdg) ? xdg : std::string(home ? home : ".") + "/.local/share";
    folder = WithSeparator(base) + "Lorvi/ZIZIZI/";
  }
  std::error_code ec;
  // Created on every call; a failure is ignored and the path is still returned.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void SetProgramFolder(const std::string& folder) {
  // An empty folder stays empty, which clears the override.
  program_folder_override = WithSeparator(folder);
}
void SetDataFolder(const std::string& folder) {
  data_folder_override = WithSeparator(folder);
}

// On NT, major 4 gives 5, 5.0 to 5.2 give 6 to 8, 6.0 and 6.1 give 9 and 10, 6.2 to 6.4 give 11,
// and 10 gives 12. Otherwise the minor number decides: 0 gives 1, 10 gives 2, or 3 when the
// trimmed service pack is exactly "A", and 90 gives 4. Anything else is 0.
int GetOSVersionCode(bool platformIsNT, uint32_t major, uint32_t minor,
                     std::string_view servicePack) {
  if (platformIsNT) {
    switch (major) {
      case 4:
        return 5;
      case 5:
        if (minor == 0) return 6;
        if (minor == 1) return 7;
        if (minor == 2) return 8;
        return 0;
      case 6:
        if (minor == 0) return 9;
        if (minor == 1) return 10;
        if (minor >= 2 && minor <= 4) return 11;
        return 0;
      case 10:
        return 12;
      default:
        return 0;
    }
  }
  switch (minor) {
    case 0:
      return 1;
    case 10:
      return Trim(servicePack) == "A" ? 3 : 2;
    case 90:
      return 4;
    default:
      return 0;
  }
}

std::string SpecialFolderPathFrom(int csidl, std::string_view shellPath) {
  std::string path(shellPath);
  // Every folder but kCsidlSystem gets the backslash-separated Lorvi\ZIZIZI suffix.
  if (csidl != kCsidlSystem) path += "\\Lorvi\\ZIZIZI\\";
  return path;
}

// Code 8 and every non-NT code, including 0, fall back to the program folder in WindowsDataFolder.
bool UsesPerUserDataFolder(int versionCode) {
  switch (versionCode) {
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
      return true;
    default:
      return false;
  }
}

std::string WindowsDataFolder(int versionCode, std::string_view localAppDataPath,
                              std::string_view programFolder) {
  if (UsesPerUserDataFolder(versionCode)) {
    return SpecialFolderPathFrom(kCsidlLocalAppData, localAppDataPath);
  }
  return std::string(programFolder);
}

}  // namespace rizozu::platform
