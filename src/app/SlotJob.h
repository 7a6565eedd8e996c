#pragma once
// One program's slot job from its set-up to the finished slot image: the device as the
// definitions hold it just before the build, the options into the 160-byte header, then the
// slot image. The window's add and replace flow and the command line build through this.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/Hexlist2.h"
#include "link/ProgramEntry.h"
#include "link/ProgrammerGeometry.h"
#include "link/TData.h"
#include "slots/Devices.h"
#include "slots/SlotOptions.h"
#include "slots/SlotQuestions.h"

namespace rizozu {

// A job that cannot be set up; the message says why.
class ESlotJob : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The device definitions of `devices_file`, or DEVICES.INI in the program folder when it is
// empty. Raises ESlotJob "cannot read device definitions " + path when the file is missing.
slots::TDeviceDefinitions ReadSlotJobDevices(const std::string& devices_file);

// A job's set-up: every option control, the job record and the link tuning.
struct TSlotJob {
  slots::TSlotControls Controls;
  TData Data;
  slots::TLinkTuning Link;
  std::string DevicesFile;  // empty: DEVICES.INI in the program folder
};

// Where a job's set-up comes from: a profile, with values that replace the profile's.
struct TSlotJobSource {
  std::string Profile;
  std::string DevicesFile;  // empty: DEVICES.INI in the program folder
  std::string Device;       // a device by name instead of the profile's SamDevice
  std::string FlashFile;    // instead of the profile's FlashFile
  std::string UserRowFile;  // instead of the profile's UserRowFile
};

// The job a profile gives, read by LoadSettings. Raises ESlotJob when the profile, the
// definitions or the device cannot be read, when no device or no flash file results, or when the
// user page file cannot be converted.
TSlotJob SlotJobFromProfile(const TSlotJobSource& source);

// True for a description a program may carry: not empty, not the box's prompt, no "Empty".
bool IsProgramDescription(const std::string& text);

// The last DataFlash page where a slot of a programmer type may begin.
int64_t LastSlotStartPage(uint8_t programmer_type);

enum class TSlotBuildResult {
  Built,
  LockRefused,  // the lock question was answered no; nothing was built
  NotBuilt,     // the build was refused or failed; the person was told why
};

// Where the slot being built goes.
struct TSlotTarget {
  uint8_t ProgrammerType = kProgrammerUnknown;
  TProgramEntry& Entry;          // the program being written; its pages and Header are filled
  ProgrammerGeometry& Geometry;  // a page size of 0 gets the fallback geometry
  uint8_t EditMode = 0;          // new or replace
  const TProgramEntryList& Programs;
  std::string DataFolder;  // the converted user row is read and the inspection files written here
};

// Builds the header and the slot image of the job set up in `c` and `data`: the device as
// `devices_now` holds it, "Match Device ID" and "Program User ROW" from their boxes, the options
// (with the lock question), then the image. A DeviceID or fuse text that cannot be converted
// raises slots::EConvertError. `lock_note` receives "" or the lock note.
TSlotBuildResult BuildSlotJob(const slots::TSlotControls& c, TData& data,
                              const slots::TDeviceDefinitions& devices_now, TSlotTarget& target,
                              slots::ISlotQuestions& questions, THexList& header, THexList& slot,
                              std::string* lock_note = nullptr);

// A slot built without a programmer: where it begins and what it is called.
struct TStandaloneSlot {
  uint8_t ProgrammerType = kProgrammerSingle;
  int32_t SlotNumber = 1;  // starts the description
  std::string Description;
  int64_t StartPage = 0;  // the single programmer's slot always begins at 0
};

// The whole slot image (slot size bytes from offset 0) of a job for a programmer that is not
// attached; the definitions are read again just before the build, as the window reads them.
TSlotBuildResult BuildStandaloneSlot(TSlotJob& job, const TStandaloneSlot& where,
                                     slots::ISlotQuestions& questions, THexList& slot);

}  // namespace rizozu
