#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rizozu::platform {

// Where the installation keeps progsetting.ini, DEVICES.INI, FirmWare/ and the manual, found
// from the running executable (ProgramFolderOf). Ends with a separator.
std::string ProgramFolder();
// For the executable at `executable`: its own folder when that holds progsetting.ini (a build
// tree), else <its folder>/../share/rizozu/ (an installation). Ends with a separator.
std::string ProgramFolderOf(const std::string& executable);
// The per-user folder for setting.ini and the files the application writes for itself:
// $XDG_DATA_HOME (default ~/.local/share) followed by Lorvi/ZIZIZI/, created when missing.
// Ends with a separator.
std::string DataFolder();

// Tests and the virtual demonstration point the folders elsewhere; an empty text restores the rule.
void SetProgramFolder(const std::string& folder);
void SetDataFolder(const std::string& folder);

// Classifies a Windows version as the product always has: 1..4 for the old consumer line,
// 5..12 for NT 4 up to Windows 10 and later, 0 for anything else.
int GetOSVersionCode(bool platformIsNT, uint32_t major, uint32_t minor,
                     std::string_view servicePack);

// Shell folder identifiers the data-folder rule uses.
inline constexpr int kCsidlLocalAppData = 0x1C;
inline constexpr int kCsidlSystem = 0x25;

// The folder text the product derives from a shell folder: the system folder as given, every
// other folder followed by "\Lorvi\ZIZIZI\".
std::string SpecialFolderPathFrom(int csidl, std::string_view shellPath);

// True when the version keeps its data files in the per-user folder rather than beside the
// executable (codes 6, 7, 9, 10, 11 and 12).
bool UsesPerUserDataFolder(int versionCode);

// The Windows data folder: the per-user local application data folder followed by
// "\Lorvi\ZIZIZI\" for versions with per-user folders, otherwise the program folder.
std::string WindowsDataFolder(int versionCode, std::string_view localAppDataPath,
                              std::string_view programFolder);

}  // namespace rizozu::platform
