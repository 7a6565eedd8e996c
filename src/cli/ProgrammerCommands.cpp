// Commands that talk to the programmer: identify, list, erase.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/DeviceNames.h"
#include "app/Dongles.h"
#include "app/ProgrammerSession.h"
#include "cli/Commands.h"
#include "cli/Json.h"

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

// Draws a bar on stderr when it is a terminal; silent otherwise (scripts, logs).
class ProgressBar {
 public:
  explicit ProgressBar(std::string label) : label_(std::move(label)), tty_(isatty(2) == 1) {}
  ~ProgressBar() {
    if (tty_ && drawn_) std::fputc('\n', stderr);
  }
  void Update(int32_t position, int32_t maximum) {
    if (!tty_ || maximum <= 0) return;
    const int percent = static_cast<int>(int64_t{std::clamp(position, 0, maximum)} * 100 / maximum);
    if (drawn_ && percent == last_percent_) return;
    const int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r%s [%-40s] %3d%%", label_.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(), percent);
    std::fflush(stderr);
    drawn_ = true;
    last_percent_ = percent;
  }

 private:
  std::string label_;
  bool tty_;
  bool drawn_ = false;
  int last_percent_ = -1;
};

// One programmer session for the length of a command; the link is closed however it ends.
class Session {
 public:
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
    session->Run([&] {
      session->Programmer().Identify();
      session->Programmer().Close();
    });
    const ProgrammerGeometry& g = session->Programmer().Geometry();
    if (*identify_json) {
      std::printf("%s\n", JsonObject()
                              .Number("type", g.ProgrammerType)
                              .Text("type_name", TypeName(g.ProgrammerType))
                              .Number("dataflash_size", g.DataflashSize)
                              .Number("slot_size", g.SlotSize)
                              .Number("page_size", g.PageSize)
                              .Number("slot_count", g.SlotCount)
                              .Number("firmware_version", g.ExpectedFirmwareVersion)
                              .Str()
                              .c_str());
      return;
    }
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
                         "start page, page count, description, file name, device (its name in "
                         "DEVICES.INI, else its identity word)");
  auto list_json = std::make_shared<bool>(false);
  list->add_flag("--json", *list_json,
                 "print a JSON array, one object per program, with the device's identity word");
  list->callback([&options, list_json] {
    auto session = OpenSession(options);
    TProgramEntryList entries;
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
  auto yes = std::make_shared<bool>(false);
  erase->add_flag("--yes", *yes, "confirm that every program on the programmer is to be erased");
  erase->callback([&options, yes] {
    if (!*yes) {
      std::cerr << "erase removes every program from the programmer; add --yes to confirm\n";
      throw CLI::RuntimeError(kExitRefused);
    }
    auto session = OpenSession(options);
    ProgressBar bar("Erasing");
    session->Programmer().SetProgressCallback(
        [&bar](int32_t pos, int32_t max) { bar.Update(pos, max); });
    session->Run([&] {
      session->Programmer().Identify();
      try {
        session->Programmer().Erase();
      } catch (const EFirmwareUpdate& e) {
        // The programmer refused an erase step: a failure, not a firmware matter.
        session->Fail(e.what(), kExitFailure);
      }
    });
    std::printf("Programmer Erased\n");
  });
}

}  // namespace rizozu::cli
