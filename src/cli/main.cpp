#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"rizozu-cli: prepares and manages the SAM D stand-alone programmer"};
  app.set_version_flag("--version", std::string("rizozu-cli ") + RIZOZU_VERSION);
  app.require_subcommand(1);
  rizozu::cli::GlobalOptions options;
  app.add_option("--dongle", options.dongle,
                 "dongle to use: ftdi (default) or virtual:TYPE[,key=value...]; "
                 "overrides RIZOZU_DONGLE");
  rizozu::cli::AddHexCommands(app);
  rizozu::cli::AddProgrammerCommands(app, options);
  rizozu::cli::AddSlotCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A command's own failure keeps its status; any other parse error is a usage error.
    const int code = app.exit(e);
    return dynamic_cast<const CLI::RuntimeError*>(&e) != nullptr || code == rizozu::cli::kExitOk
               ? code
               : rizozu::cli::kExitUsage;
  }
  return rizozu::cli::kExitOk;
}
