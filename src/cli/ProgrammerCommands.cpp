// Commands that talk to the programmer: identify, list, and the window's operations (erase, copy,
// load, delete, the diagnostic block) run through the window's own logic.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/ProgrammerSession.h"
#include "app/mainVavezoz.h"
#include "cli/Commands.h"
#include "cli/TerminalDialogs.h"

namespace rizozu::cli {
namespace {

std::string Printable(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class CliLinkView : public NullLinkView {
 public:
  void ShowBox(LinkBox, const std::string& text) override { std::cerr << Printable(text) << "\n"; }
};

// One programmer session for the length of a command; the link is closed however it ends.
class Session {
 public:
  explicit Session(const std::string& dongle) : session_(view_, data_, dongle) {}
  ProgrammerSession& Programmer() { return session_; }

  // Runs a programmer operation and turns its failure into a message and an exit status.
  template <typename Operation>
  void Run(Operation operation) {
    try {
      operation();
    } catch (const EFirmwareUpdate& e) {
      Fail(e.what(), kExitFirmwareUpdate);
    } catch (const EISPException1& e) {
      Fail(e.what(), kExitFailure);
    }
  }

  [[noreturn]] void Fail(const std::string& message, int code) {
    std::cerr << Printable(message) << "\n";
    if (std::string detail = session_.ErrorDetail(); !detail.empty()) {
      std::cerr << "(" << detail << ")\n";
    }
    session_.Close();
    throw CLI::RuntimeError(code);
  }

 private:
  CliLinkView view_;
  TData data_;
  ProgrammerSession session_;
};

std::unique_ptr<Session> OpenSession(const GlobalOptions& options) {
  try {
    return std::make_unique<Session>(options.dongle);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    throw CLI::RuntimeError(kExitUsage);
  }
}

// What a window operation on the command line takes.
struct WindowCommand {
  bool yes = false;
  std::optional<std::string> file{};
  bool read_first = true;  // read the program list first, as the window shows it
  bool verify = false;
  // Checks the command's arguments against the program list; throws CLI::RuntimeError.
  std::function<void(TMainForm&)> check{};
  std::string success{};  // the start of the window's success message
};

// Runs `operation` on a main window whose dialogs are the terminal's; ends with the exit status
// its messages give.
void RunOnWindow(const GlobalOptions& options, const WindowCommand& command,
                 const std::function<void(TMainForm&)>& operation) {
  TerminalDialogs dialogs(command.yes, command.file);
  std::unique_ptr<TMainForm> form;
  try {
    form = std::make_unique<TMainForm>(dialogs, std::vector<std::string>{}, TMainFormParts{},
                                       options.dongle);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    throw CLI::RuntimeError(kExitUsage);
  }
  dialogs.SetForm(form.get());
  form->FormCreate();
  form->Verify = command.verify;
  if (command.read_first) {
    try {
      form->ReadProgrammerList();
    } catch (const EFirmwareUpdate& e) {
      std::cerr << Printable(e.what()) << "\n";
      throw CLI::RuntimeError(kExitFirmwareUpdate);
    } catch (const EISPException1& e) {
      std::cerr << Printable(e.what()) << "\n";
      throw CLI::RuntimeError(kExitFailure);
    }
  }
  if (command.check) command.check(*form);
  form->Dispatch([&] { operation(*form); });
  if (const int status = dialogs.Status(command.success); status != kExitOk) {
    throw CLI::RuntimeError(status);
  }
}

const char* TypeName(uint8_t type) {
  switch (type) {
    case kProgrammerSingle:
      return "single";
    case kProgrammer8Way:
      return "8-way";
    case kProgrammerPortable:
      return "portable";
    default:
      return "unknown";
  }
}

}  // namespace

void AddProgrammerCommands(CLI::App& app, const GlobalOptions& options) {
  CLI::App* identify =
      app.add_subcommand("identify", "identify the programmer and show its geometry");
  identify->callback([&options] {
    auto session = OpenSession(options);
    session->Run([&] {
      session->Programmer().Identify();
      session->Programmer().Close();
    });
    const ProgrammerGeometry& g = session->Programmer().Geometry();
    std::printf("type: %u (%s)\n", g.ProgrammerType, TypeName(g.ProgrammerType));
    std::printf("dataflash size: %d\n", g.DataflashSize);
    std::printf("slot size: %d\n", g.SlotSize);
    std::printf("page size: %d\n", g.PageSize);
    std::printf("slot count: %d\n", g.SlotCount);
    std::printf("firmware version: 0x%02X\n", g.ExpectedFirmwareVersion);
  });

  CLI::App* list =
      app.add_subcommand("list",
                         "list the programs on the programmer, one a line, tab-separated: number, "
                         "start page, page count, description, file name, device");
  list->callback([&options] {
    auto session = OpenSession(options);
    TProgramEntryList entries;
    session->Run([&] { session->Programmer().List(entries); });
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const TProgramEntry& e = entries.Items(i);
      std::printf("%d\t%d\t%d\t%s\t%s\t%s\n", i + 1, e.StartPage, e.PageCount,
                  TrimRight(e.Description).c_str(), TrimRight(e.Filename).c_str(),
                  e.Device.c_str());
    }
  });

  CLI::App* erase = app.add_subcommand("erase", "erase the whole programmer (every program on it)");
  auto erase_command = std::make_shared<WindowCommand>(
      WindowCommand{.read_first = false, .success = "Programmer Erased"});
  erase->add_flag("--yes", erase_command->yes,
                  "confirm that every program on the programmer is to be erased");
  erase->callback([&options, erase_command] {
    RunOnWindow(options, *erase_command, [](TMainForm& form) { form.EraseButtonClick(); });
  });

  CLI::App* remove =
      app.add_subcommand("delete", "empty program N (as list numbers it); its slot stays in place");
  auto delete_command =
      std::make_shared<WindowCommand>(WindowCommand{.success = "Program deleted successfully"});
  auto number = std::make_shared<int32_t>(0);
  remove->add_option("N", *number, "program number, 1 for the first")->required();
  remove->add_flag("--yes", delete_command->yes, "confirm the deletion");
  delete_command->check = [number](TMainForm& form) {
    if (*number < 1 || *number > form.ProgramList.Count()) {
      std::cerr << "no program " << *number << " on the programmer (it holds "
                << form.ProgramList.Count() << ")\n";
      throw CLI::RuntimeError(kExitUsage);
    }
  };
  remove->callback([&options, delete_command, number] {
    RunOnWindow(options, *delete_command, [number](TMainForm& form) {
      form.StringGrid1.Row = *number;
      form.DeleteProgramButtonClick();
    });
  });

  CLI::App* copy =
      app.add_subcommand("copy", "copy every program on the programmer into a .prg file");
  auto copy_command = std::make_shared<WindowCommand>(
      WindowCommand{.yes = true, .success = "Programmer Copied successfully"});
  copy->add_option("FILE", copy_command->file, "the .prg file to write")->required();
  copy->callback([&options, copy_command] {
    RunOnWindow(options, *copy_command, [](TMainForm& form) { form.CopyButtonClick(); });
  });

  CLI::App* load = app.add_subcommand(
      "load", "replace every program on the programmer with those of a .prg file");
  auto load_command =
      std::make_shared<WindowCommand>(WindowCommand{.success = "Programmer Loaded successfully"});
  load->add_option("FILE", load_command->file, "the .prg file to load")
      ->required()
      ->check(CLI::ExistingFile);
  load->add_flag("--yes", load_command->yes, "confirm that every program is to be replaced");
  load->add_flag("--verify", load_command->verify, "read the written pages back and compare");
  load->callback([&options, load_command] {
    RunOnWindow(options, *load_command, [](TMainForm& form) { form.LoadButtonClick(); });
  });

  CLI::App* diag = app.add_subcommand(
      "diag", "save the programmer's 512-byte diagnostic block as an Intel HEX file");
  auto diag_command = std::make_shared<WindowCommand>(
      WindowCommand{.yes = true, .read_first = false, .success = ""});
  diag->add_option("FILE", diag_command->file, "the hex file to write")->required();
  diag->callback([&options, diag_command] {
    const std::string file = *diag_command->file;
    WindowCommand command = *diag_command;
    command.success = file + " saved";
    RunOnWindow(options, command, [](TMainForm& form) { form.SaveDiagnosticBlock(); });
  });
}

}  // namespace rizozu::cli
