/*
 * Turns a profile, with optional device, flash and user-row overrides, into a TSlotJob, and builds
 * slot images from such a job. SlotJobFromProfile writes the overrides into the loaded profile and
 * lets ApplySettings fill the job, turning its failures into ESlotJob. BuildSlotJob reads the
 * device, encodes the slot options into the header and builds the slot. BuildStandaloneSlot
 * prepares the target from a programmer type and start page alone.
 */
#include "app/SlotJob.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "link/Exceptions.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "slots/Settings.h"
#include "slots/SlotImage.h"

namespace rizozu {

namespace {

// Turns each '\r' line break into '\n' for the ESlotJob text.
std::string Lines(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

}  // namespace

slots::TDeviceDefinitions ReadSlotJobDevices(const std::string& devices_file) {
  if (devices_file.empty()) return slots::TDeviceDefinitions::ReadFrom(platform::ProgramFolder());
  std::error_code ec;
  // The error_code overload never throws: a missing path and one that is not a regular file both
  // end in ESlotJob.
  if (!std::filesystem::is_regular_file(devices_file, ec)) {
    throw ESlotJob("cannot read device definitions " + devices_file);
  }
  return slots::TDeviceDefinitions::ReadFile(devices_file);
}

TSlotJob SlotJobFromProfile(const TSlotJobSource& source) {
  platform::IniFile profile;
  if (!profile.Load(source.Profile)) throw ESlotJob("cannot read profile " + source.Profile);
  const slots::TDeviceDefinitions devices = ReadSlotJobDevices(source.DevicesFile);
  // The overrides are written into the loaded profile before ApplySettings reads it, so they take
  // the place of its stored values.
  if (!source.Device.empty()) {
    const std::vector<std::string> names = devices.SortedNames();
    // SamDevice is the device's index among the sorted names: for example, names {"A", "B", "C"}
    // and device "C" store 2, and PICFamily is reset to 0.
    const auto found = std::find(names.begin(), names.end(), source.Device);
    if (found == names.end()) throw ESlotJob("no device named " + source.Device);
    profile.WriteInteger(slots::kSettingsSection, "PICFamily", 0);
    profile.WriteInteger(slots::kSettingsSection, "SamDevice", found - names.begin());
  }
  if (!source.FlashFile.empty()) {
    profile.WriteString(slots::kSettingsSection, "FlashFile", source.FlashFile);
  }
  if (!source.UserRowFile.empty()) {
    profile.WriteString(slots::kSettingsSection, "UserRowFile", source.UserRowFile);
  }

  TSlotJob job;
  job.DevicesFile = source.DevicesFile;
  slots::LoadSpeedCodes(platform::ProgramFolder(), job.Data);
  try {
    slots::ApplySettings(profile, job.Controls, job.Data,
                         {devices, platform::ProgramFolder(), platform::DataFolder(), job.Link});
  } catch (const EISPException1& e) {
    // Settings errors arrive as EISPException1 and leave as ESlotJob, with their line breaks
    // converted.
    throw ESlotJob(Lines(e.what()));
  }
  // Checked after ApplySettings, since the device name and the flash file come from the profile or
  // its overrides.
  if (job.Data.DeviceName.empty()) throw ESlotJob("no device: the definitions hold none");
  if (job.Data.FlashFile.empty()) throw ESlotJob("No filename set");
  return job;
}

bool IsProgramDescription(const std::string& text) {
  // Empty text, the placeholder prompt and any text containing "Empty" are not descriptions: for
  // example, "Empty slot" gives false.
  return !text.empty() && text != "*Enter Program Description *" &&
         text.find("Empty") == std::string::npos;
}

int64_t LastSlotStartPage(uint8_t programmer_type) {
  const ProgrammerGeometry geometry = ProgrammerGeometry::For(programmer_type);
  // The pages in the DataFlash less the pages of one slot: for example, 2048 pages and 128 per
  // slot give 1920, the first page of the last slot.
  return geometry.DataflashSize / geometry.PageSize - geometry.SlotSize / geometry.PageSize;
}

TSlotBuildResult BuildSlotJob(const slots::TSlotControls& c, TData& data,
                              const slots::TDeviceDefinitions& devices_now, TSlotTarget& target,
                              slots::ISlotQuestions& questions, THexList& header, THexList& slot,
                              std::string* lock_note) {
  slots::ReadDeviceForBuild(devices_now, data);
  slots::matchDeviceIDClick(c, data);
  slots::progUserIDClick(c, data);
  const std::string note =
      slots::EncodeSlotOptions(header, c, data, target.ProgrammerType, questions);
  // A refused lock returns before lock_note is written or anything is built; lock_note may be
  // null.
  if (note == slots::kRefusedLock) return TSlotBuildResult::LockRefused;
  if (lock_note != nullptr) *lock_note = note;
  slots::TSlotBuild build{
      header,           slot, target.Entry, target.Geometry, target.EditMode, target.Programs,
      target.DataFolder};
  return slots::BuildSlotImage(build, data, questions) ? TSlotBuildResult::Built
                                                       : TSlotBuildResult::NotBuilt;
}

TSlotBuildResult BuildStandaloneSlot(TSlotJob& job, const TStandaloneSlot& where,
                                     slots::ISlotQuestions& questions, THexList& slot) {
  ProgrammerGeometry geometry = ProgrammerGeometry::For(where.ProgrammerType);
  TProgramEntryList programs;
  const auto start =
      static_cast<int32_t>(where.ProgrammerType == kProgrammerSingle ? 0 : where.StartPage);
  if (start > 0) {
    // The program before this one ends where this slot starts.
    programs.Add(std::make_unique<TProgramEntry>(0, start, 0, "", "", "", SlotHeaderBytes{}));
  }
  std::string file_name = platform::FileNamePart(job.Data.FlashFile);
  // Names shorter than 20 characters are padded with spaces to 20, so "a.hex" gets 15 spaces;
  // longer names are kept whole.
  if (file_name.size() < 20) file_name.resize(20, ' ');
  TProgramEntry entry(start, start, 0, slots::SlotDescription(where.SlotNumber, where.Description),
                      file_name, job.Data.DeviceName, SlotHeaderBytes{});
  TSlotTarget target{where.ProgrammerType, entry,    geometry,
                     slots::kEditNew,      programs, platform::DataFolder()};
  THexList header(kSlotHeaderSize);
  // The device definitions are read again from DevicesFile on every build rather than taken from
  // the job.
  return BuildSlotJob(job.Controls, job.Data, ReadSlotJobDevices(job.DevicesFile), target,
                      questions, header, slot);
}

}  // namespace rizozu
