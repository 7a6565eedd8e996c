/*
 * Sets up the CLI11 application, registers every command group and parses the arguments. The
 * callback of the chosen command runs during parse. Each command reports its own failures by
 * throwing CLI::RuntimeError with an exit code, while parse errors are printed by CLI11 and mapped
 * to the usage status.
 */
#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"rizozu-cli: prepares and manages the SAM D stand-alone programmer"};
  app.set_version_flag("--version", std::string("rizozu-cli ") + RIZOZU_VERSION);
  app.require_subcommand(1);
  app.footer(rizozu::cli::kExitStatusHelp);
  // The --dongle value is filled in during parsing, before the firmware and programmer command
  // callbacks read it.
  rizozu::cli::GlobalOptions options;
  app.add_option("--dongle", options.dongle,
                 "dongle to use: ftdi (default: the first one), ftdi:SERIAL or "
                 "ftdi:usb=BUS:ADDRESS (one of several; see the dongles command), or "
                 "virtual:TYPE[,key=value...]; overrides RIZOZU_DONGLE");
  rizozu::cli::AddHexCommands(app);
  rizozu::cli::AddFirmwareCommands(app, options);
  rizozu::cli::AddProgrammerCommands(app, options);
  rizozu::cli::AddSlotCommands(app);
  rizozu::cli::AddUnitFileCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    return e.get_exit_code();  // a command's own status; its message is printed already
  } catch (const CLI::ParseError& e) {
    // app.exit prints help, the version or the parse error. Help and version exit 0, and every
    // other parse error exits with the usage status.
    return app.exit(e) == rizozu::cli::kExitOk ? rizozu::cli::kExitOk : rizozu::cli::kExitUsage;
  }
  return rizozu::cli::kExitOk;
}
