// rizozu-cli prg ...: unit files (.prg) without a programmer.
#include <cstdio>
#include <iostream>
#include <memory>

#include "app/DeviceNames.h"
#include "app/UnitFile.h"
#include "cli/Commands.h"
#include "cli/Json.h"

namespace rizozu::cli {
namespace {

// Parsed values for `prg inspect`, kept alive by the shared pointer its callback holds.
struct InspectOptions {
  std::string file;
  std::string type;
  bool json = false;
};

// Drops trailing spaces, e.g. "AB  " gives "AB". For an empty or all-space string,
// find_last_not_of returns npos, and npos + 1 wraps to 0, so everything is erased.
std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Inspect(const InspectOptions& o) {
  // --type has already passed the IsMember check, so only single, 8way or portable arrive here.
  const uint8_t type = ProgrammerTypeNamed(o.type);
  UnitFileReport report;
  try {
    // Any failure while reading the file is reported with its message and exits 1, before anything
    // is printed on stdout.
    report = InspectUnitFile(o.file, type, InstalledDeviceNames());
  } catch (const std::exception& e) {
    std::cerr << "rizozu-cli: " << e.what() << '\n';
    throw CLI::RuntimeError(kExitFailure);
  }
  if (o.json) {
    std::vector<std::string> programs;
    std::vector<std::string> problems;
    // Programs are numbered from 1 in both the JSON and the text output.
    for (size_t i = 0; i < report.Programs.size(); ++i) {
      const UnitProgram& p = report.Programs[i];
      programs.push_back(JsonObject()
                             .Number("number", static_cast<long long>(i + 1))
                             .Number("start_page", p.Entry.StartPage)
                             .Number("page_count", p.Entry.PageCount)
                             .Number("next_page", p.Entry.NextPage)
                             .Text("description", TrimRight(p.Entry.Description))
                             .Text("file_name", TrimRight(p.Entry.Filename))
                             .Text("device", p.Entry.Device)
                             .Text("device_id", DeviceIdText(p.Entry.Header))
                             .Number("code_length", p.CodeLength)
                             .Bool("header_checksum_ok", p.HeaderChecksumOk)
                             .Bool("flash_checksum_ok", p.FlashChecksumOk)
                             .Str());
    }
    // Each problem is encoded as a JSON string here, because the array is inserted raw.
    for (const std::string& problem : report.Problems) problems.push_back(JsonString(problem));
    // The whole report is one JSON object on a single stdout line: the type, fits, passed,
    // programs and problems.
    std::printf("%s\n", JsonObject()
                            .Text("type", o.type)
                            .Bool("fits", report.Fits)
                            .Bool("passed", report.Passed())
                            .Raw("programs", JsonArray(programs))
                            .Raw("problems", JsonArray(problems))
                            .Str()
                            .c_str());
  } else {
    for (size_t i = 0; i < report.Programs.size(); ++i) {
      const UnitProgram& p = report.Programs[i];
      // One tab-separated line per program: number, start page, page count, trimmed description,
      // trimmed file name, device, then both checksum results.
      std::printf("%zu\t%d\t%d\t%s\t%s\t%s\theader checksum %s\tflash checksum %s\n", i + 1,
                  p.Entry.StartPage, p.Entry.PageCount, TrimRight(p.Entry.Description).c_str(),
                  TrimRight(p.Entry.Filename).c_str(), p.Entry.Device.c_str(),
                  p.HeaderChecksumOk ? "ok" : "WRONG", p.FlashChecksumOk ? "ok" : "WRONG");
    }
    const int slots = report.Geometry.SlotCount;
    // The summary pluralises "slot" for every count except 1.
    std::printf("%s the %s programmer: %zu of %d slot%s used\n",
                report.Fits ? "fits" : "does not fit", ProgrammerTypeText(type),
                report.Programs.size(), slots, slots == 1 ? "" : "s");
  }
  // Problems go to stderr in both modes, after the stdout report, so JSON output stays parseable.
  for (const std::string& problem : report.Problems) std::cerr << problem << '\n';
  // The report is printed in full even when the check fails; only the exit status tells the
  // difference.
  if (!report.Passed()) throw CLI::RuntimeError(kExitFailure);
}

}  // namespace

void AddUnitFileCommands(CLI::App& app) {
  CLI::App* prg = app.add_subcommand("prg", "unit files (.prg), without a programmer");
  // `prg` without `inspect` is a parse error.
  prg->require_subcommand(1);
  auto options = std::make_shared<InspectOptions>();
  CLI::App* inspect = prg->add_subcommand(
      "inspect",
      "list the programs in a unit file, one a line as `list` prints them followed by the "
      "header and flash checksum checks, and say whether the file fits the programmer type; "
      "exits 1 when a check fails");
  inspect->add_option("FILE", options->file, "unit file (the DataFlash image as a hex file)")
      ->required();
  inspect->add_option("--type", options->type, "programmer type the file is for")
      ->required()
      ->check(CLI::IsMember({"single", "8way", "portable"}));
  inspect->add_flag("--json", options->json, "print one JSON object");
  inspect->callback([options] { Inspect(*options); });
}

}  // namespace rizozu::cli
