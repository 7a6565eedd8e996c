#pragma once
#include <string>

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

}  // namespace rizozu::platform
