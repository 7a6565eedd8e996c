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

}  // namespace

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
  if (ec) return WithSeparator(std::filesystem::current_path(ec).string());
  return ProgramFolderOf(exe.string());
}

std::string DataFolder() {
  std::string folder = data_folder_override;
  if (folder.empty()) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base = (xdg && *xdg) ? xdg : std::string(home ? home : ".") + "/.local/share";
    folder = WithSeparator(base) + "Lorvi/ZIZIZI/";
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void SetProgramFolder(const std::string& folder) {
  program_folder_override = WithSeparator(folder);
}
void SetDataFolder(const std::string& folder) {
  data_folder_override = WithSeparator(folder);
}

}  // namespace rizozu::platform
