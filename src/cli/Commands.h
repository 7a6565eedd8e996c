#pragma once
// Each group of rizozu-cli commands registers itself on the application; main only assembles.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>

namespace rizozu::cli {

// Exit statuses shared by every command.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,           // a usage error, the command line's own parse errors included
  kExitRefused = 3,         // refused, or a question answered no
  kExitFirmwareUpdate = 4,  // the programmer needs a firmware update
};

// The list `rizozu-cli --help` shows.
constexpr const char* kExitStatusHelp =
    "Exit status: 0 success; 1 failure; 2 usage error; 3 refused, or a question answered no; "
    "4 the programmer needs a firmware update.";

// A system text for the terminal: its message-box line breaks ("\r") become new lines.
inline std::string Printable(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

struct GlobalOptions {
  std::string dongle;  // --dongle; empty means RIZOZU_DONGLE or the real dongle
};

// Each Add* function returns nothing; a command's callback throws CLI::RuntimeError(code) to end
// with a non-zero exit after printing its own message on stderr.
void AddHexCommands(CLI::App& app);
void AddFirmwareCommands(CLI::App& app, const GlobalOptions& options);
void AddProgrammerCommands(CLI::App& app, const GlobalOptions& options);
void AddSlotCommands(CLI::App& app);
void AddUnitFileCommands(CLI::App& app);

}  // namespace rizozu::cli
