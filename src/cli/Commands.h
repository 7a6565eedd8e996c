#pragma once
// Each group of rizozu-cli commands registers itself on the application; main only assembles.
#include <CLI/CLI.hpp>

namespace rizozu::cli {

// Exit codes shared by every command.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  kExitFirmwareUpdate = 3,  // the programmer needs new firmware
};

struct GlobalOptions {
  std::string dongle;  // --dongle; empty means RIZOZU_DONGLE or the real dongle
};

// Each Add* function returns nothing; a command's callback throws CLI::RuntimeError(code) to end
// with a non-zero exit after printing its own message on stderr.
void AddHexCommands(CLI::App& app);
void AddProgrammerCommands(CLI::App& app, const GlobalOptions& options);
void AddSlotCommands(CLI::App& app);

}  // namespace rizozu::cli
