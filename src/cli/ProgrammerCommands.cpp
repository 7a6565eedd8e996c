// Commands that talk to the programmer: identify, list, and the window's operations (erase, copy,
// load, delete, the diagnostic block) run through the window's own logic.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/DeviceNames.h"
#include "app/Dongles.h"
#include "app/ProgrammerSession.h"
#include "app/SlotJob.h"
#include "app/mainVavezoz.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/TerminalDialogs.h"

namespace rizozu::cli {
namespace {

std::string TrimRight(std::string text) {
  // Only trailing spaces are removed. An all-space text gives npos, and npos + 1 wraps to 0, so
  // the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class CliLinkView : public NullLinkView {
 public:
  // Box texts go to stderr; every other view call keeps NullLinkView's behaviour.
  void ShowBox(LinkBox, const std::string& text) override { std::cerr << Printable(text) << "\n"; }
};

// One programmer session for the length of a command; the link is closed however it ends.
class Session {
 public:
  // view_ and data_ are declared before session_, so both are constructed before session_ is given
  // references to them.
  explicit Session(const std::string& dongle) : session_(view_, data_, dongle) {
    session_.SetDeviceLookup(InstalledDeviceNames());
  }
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
    // The session's detail is printed in parentheses only when it is non-empty and not already
    // part of the message. The session is closed before the throw.
    if (std::string detail = session_.ErrorDetail();
        !detail.empty() && message.find(detail) == std::string::npos) {
      std::cerr << "(" << Printable(detail) << ")\n";
    }
    session_.Close();
    throw CLI::RuntimeError(code);
  }

 private:
  CliLinkView view_;
  TData data_;
  ProgrammerSession session_;
};

// An invalid_argument from the session is a usage error (status 2); any other exception is a
// failure (status 1).
std::unique_ptr<Session> OpenSession(const GlobalOptions& options) {
  try {
    return std::make_unique<Session>(options.dongle);
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << "\n";
    throw CLI::RuntimeError(kExitUsage);
  } catch (const std::exception& e) {
    // The dongle is in use by another command, or its trace or state cannot be used.
    std::cerr << e.what() << "\n";
    throw CLI::RuntimeError(kExitFailure);
  }
}

// What a window operation on the command line takes.
struct WindowCommand {
  // Answers yes to the window's questions.
  bool yes = false;
  // The file the window's save or open dialog returns on the terminal.
  std::optional<std::string> file{};
  bool read_first = true;  // read the program list first, as the window shows it
  bool verify = false;
  // Sets the window up before the read (the job of add and replace); throws CLI::RuntimeError.
  std::function<void(TMainForm&)> prepare{};
  // Checks the command's arguments against the program list; throws CLI::RuntimeError.
  std::function<void(TMainForm&)> check{};
  std::string success{};  // the start of the window's success message
};

// Runs `operation` on a main window whose dialogs are the terminal's; ends with the exit status
// its messages give.
void RunOnWindow(const GlobalOptions& options, const WindowCommand& command,
                 const std::function<void(TMainForm&)>& operation) {
  // The terminal dialogs answer the window's questions and file dialogs from yes and file. Status
  // later derives the exit status from the success text.
  TerminalDialogs dialogs(command.yes, command.file);
  std::unique_ptr<TMainForm> form;
  try {
    // The window gets an empty argument list, so RunLoadUnit takes its file from the open dialog,
    // which the terminal answers with the FILE argument.
    form = std::make_unique<TMainForm>(dialogs, std::vector<std::string>{}, TMainFormParts{},
                                       options.dongle);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    throw CLI::RuntimeError(kExitUsage);
  }
  // The dialogs are attached to the form after it is constructed and before FormCreate.
  dialogs.SetForm(form.get());
  form->FormCreate();
  form->Verify = command.verify;
  // prepare runs before the read and check runs after it, since check needs the ProgramList the
  // read fills.
  if (command.prepare) command.prepare(*form);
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
  // A non-zero status from the messages shown becomes the command's exit status.
  if (const int status = dialogs.Status(command.success); status != kExitOk) {
    throw CLI::RuntimeError(status);
  }
}

// The job of add and replace: a profile and what replaces its values, as slot build takes them.
struct EditJob {
  std::string profile;
  std::string description;
  std::string device;
  std::string flash;
  std::string user_row;
};

// Used by both add and replace, so the two take the same profile, override and question flags.
void AddEditOptions(CLI::App& command, EditJob& job, WindowCommand& window) {
  command.add_option("--profile", job.profile, "profile (.prj) with the device, files and options")
      ->required();
  command.add_option("--desc", job.description, "program description (at most 28 characters)")
      ->required();
  command.add_option("--device", job.device, "device by name instead of the profile's");
  command.add_option("--flash", job.flash, "flash hex file instead of the profile's");
  command.add_option("--user-row", job.user_row, "user page file instead of the profile's");
  command.add_flag("--yes", window.yes,
                   "answer yes to the questions (duplicate file or description, lock, truncation)");
  command.add_flag("--verify", window.verify, "read the written slot back and compare");
}

// The profile's job in the window's controls, as Load Profile puts it there.
void ApplyEditJob(TMainForm& form, const EditJob& job) {
  try {
    // Only the profile and its overrides go into the slot job; the second field is left empty, and
    // the operation places the description in ProgCaption.
    form.ApplySlotJob(SlotJobFromProfile({job.profile, "", job.device, job.flash, job.user_row}));
  } catch (const ESlotJob& e) {
    std::cerr << e.what() << "\n";
    throw CLI::RuntimeError(kExitFailure);
  }
}

// number is the entry's 1-based position, the same number that delete and replace take.
std::string EntryJson(int32_t number, const TProgramEntry& e) {
  return JsonObject()
      .Number("number", number)
      .Number("start_page", e.StartPage)
      .Number("page_count", e.PageCount)
      .Text("description", TrimRight(e.Description))
      .Text("file_name", TrimRight(e.Filename))
      .Text("device", e.Device)
      .Text("device_id", DeviceIdText(e.Header))
      .Str();
}

// The program entries: tab-separated lines, or with `json` one JSON array.
void PrintProgramEntries(const std::vector<const TProgramEntry*>& entries, bool json) {
  if (json) {
    std::vector<std::string> items;
    for (size_t i = 0; i < entries.size(); ++i) {
      items.push_back(EntryJson(static_cast<int32_t>(i + 1), *entries[i]));
    }
    std::printf("%s\n", JsonArray(items).c_str());
  } else {
    for (size_t i = 0; i < entries.size(); ++i) {
      const TProgramEntry& e = *entries[i];
      // Same fields as the JSON form except the device identity word, with text fields trimmed of
      // trailing spaces.
      std::printf("%zu\t%d\t%d\t%s\t%s\t%s\n", i + 1, e.StartPage, e.PageCount,
                  TrimRight(e.Description).c_str(), TrimRight(e.Filename).c_str(),
                  e.Device.c_str());
    }
  }
}

}  // namespace

void AddProgrammerCommands(CLI::App& app, const GlobalOptions& options) {
  CLI::App* identify =
      app.add_subcommand("identify", "identify the programmer and show its geometry");
  auto identify_json = std::make_shared<bool>(false);
  identify->add_flag("--json", *identify_json, "print one JSON object");
  identify->callback([&options, identify_json] {
    auto session = OpenSession(options);
    // The session is closed inside Run; the geometry is read afterwards, from what Identify left.
    session->Run([&] {
      session->Programmer().Identify();
      session->Programmer().Close();
    });
    const ProgrammerGeometry& g = session->Programmer().Geometry();
    if (*identify_json) {
      std::printf("%s\n", JsonObject()
                              .Number("type", g.ProgrammerType)
                              .Text("type_name", ProgrammerTypeText(g.ProgrammerType))
                              .Number("dataflash_size", g.DataflashSize)
                              .Number("slot_size", g.SlotSize)
                              .Number("page_size", g.PageSize)
                              .Number("slot_count", g.SlotCount)
                              .Number("firmware_version", g.ExpectedFirmwareVersion)
                              .Str()
                              .c_str());
      return;
    }
    std::printf("type: %u (%s)\n", g.ProgrammerType, ProgrammerTypeText(g.ProgrammerType));
    std::printf("dataflash size: %d\n", g.DataflashSize);
    std::printf("slot size: %d\n", g.SlotSize);
    std::printf("page size: %d\n", g.PageSize);
    std::printf("slot count: %d\n", g.SlotCount);
    std::printf("firmware version: 0x%02X\n", g.ExpectedFirmwareVersion);
  });

  CLI::App* list =
      app.add_subcommand("list",
                         "list the programs on the programmer, one a line, tab-separated: number, "
                         "start page, page count, description, file name, device (its name in "
                         "DEVICES.INI, else its identity word)");
  auto list_json = std::make_shared<bool>(false);
  list->add_flag("--json", *list_json,
                 "print a JSON array, one object per program, with the device's identity word");
  list->callback([&options, list_json] {
    auto session = OpenSession(options);
    TProgramEntryList entries;
    // An empty list still exits 0: nothing is printed on stdout ("[]" with --json) and a note goes
    // to stderr.
    session->Run([&] { session->Programmer().List(entries); });
    std::vector<const TProgramEntry*> items;
    for (int32_t i = 0; i < entries.Count(); ++i) items.push_back(&entries.Items(i));
    PrintProgramEntries(items, *list_json);
    if (items.empty()) std::cerr << "the programmer holds no programs\n";
  });

  CLI::App* dongles = app.add_subcommand(
      "dongles",
      "list the dongles attached, one a line, tab-separated: what --dongle takes to pick it, "
      "serial, product, note (with a virtual dongle: that one)");
  dongles->callback([&options] {
    std::vector<AttachedDongle> found;
    try {
      // A failure to enumerate the dongles is a usage error.
      found = AttachedDongles(options.dongle);
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      throw CLI::RuntimeError(kExitUsage);
    }
    for (const AttachedDongle& d : found) {
      std::printf("%s\t%s\t%s\t%s\n", d.choice.c_str(), d.serial.c_str(), d.description.c_str(),
                  d.note.c_str());
    }
    if (found.empty()) std::cerr << "no dongle is attached\n";
  });

  CLI::App* erase = app.add_subcommand("erase", "erase the whole programmer (every program on it)");
  // Erase skips the list read; EraseButtonClick's question is answered by --yes.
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
  // N is checked against the list read first. For example, with 3 programs, N = 4 or N = 0 ends
  // with status 2 before the window runs.
  delete_command->check = [number](TMainForm& form) {
    if (*number < 1 || *number > form.ProgramList.Count()) {
      std::cerr << "no program " << *number << " on the programmer (it holds "
                << form.ProgramList.Count() << ")\n";
      throw CLI::RuntimeError(kExitUsage);
    }
  };
  remove->callback([&options, delete_command, number] {
    RunOnWindow(options, *delete_command, [number](TMainForm& form) {
      // The grid row is set to N, the same number list prints, before the delete runs.
      form.StringGrid1.Row = *number;
      form.DeleteProgramButtonClick();
    });
  });

  CLI::App* add = app.add_subcommand(
      "add",
      "add a program after the last one: its slot built from a profile as slot build builds it "
      "(on a single programmer it replaces the one program)");
  auto add_job = std::make_shared<EditJob>();
  auto add_command =
      std::make_shared<WindowCommand>(WindowCommand{.success = "Program loaded successfully"});
  AddEditOptions(*add, *add_job, *add_command);
  // The job is put into the window's controls before the read, as Load Profile would.
  add_command->prepare = [add_job](TMainForm& form) { ApplyEditJob(form, *add_job); };
  add->callback([&options, add_command, add_job] {
    RunOnWindow(options, *add_command, [add_job](TMainForm& form) {
      // The description goes into the caption that NewButtonClick then uses.
      form.ProgCaption.Caption = add_job->description;
      form.NewButtonClick();
    });
  });

  CLI::App* replace = app.add_subcommand(
      "replace", "overwrite program N (as list numbers it) with a slot built from a profile");
  auto replace_job = std::make_shared<EditJob>();
  auto replace_number = std::make_shared<int32_t>(0);
  auto replace_command =
      std::make_shared<WindowCommand>(WindowCommand{.success = "Program replaced successfully"});
  replace->add_option("N", *replace_number, "program number, 1 for the first")->required();
  AddEditOptions(*replace, *replace_job, *replace_command);
  replace_command->prepare = [replace_job](TMainForm& form) { ApplyEditJob(form, *replace_job); };
  replace_command->check = [replace_number](TMainForm& form) {
    if (*replace_number < 1 || *replace_number > form.ProgramList.Count()) {
      std::cerr << "no program " << *replace_number << " on the programmer (it holds "
                << form.ProgramList.Count() << ")\n";
      throw CLI::RuntimeError(kExitUsage);
    }
  };
  replace->callback([&options, replace_command, replace_job, replace_number] {
    RunOnWindow(options, *replace_command, [replace_job, replace_number](TMainForm& form) {
      form.StringGrid1.Row = *replace_number;
      // StringGrid1Click selects program N, as a click would, before the edit overwrites it.
      form.StringGrid1Click();
      form.ProgCaption.Caption = replace_job->description;
      form.editButtonClick();
    });
  });

  CLI::App* copy =
      app.add_subcommand("copy", "copy every program on the programmer into a .prg file");
  // yes is preset, so the duration question is answered yes; FILE answers the save dialog.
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
  // The diagnostic block needs no list read; its success text is set for each run, from the file
  // name.
  auto diag_command = std::make_shared<WindowCommand>(
      WindowCommand{.yes = true, .read_first = false, .success = ""});
  diag->add_option("FILE", diag_command->file, "the hex file to write")->required();
  diag->callback([&options, diag_command] {
    const std::string file = *diag_command->file;
    // The run uses a copy, so setting success never changes the shared command the callback keeps.
    WindowCommand command = *diag_command;
    command.success = file + " saved";
    RunOnWindow(options, command, [](TMainForm& form) { form.SaveDiagnosticBlock(); });
  });
}

}  // namespace rizozu::cli
