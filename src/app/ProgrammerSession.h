#pragma once
// ProgrammerSession: the one way in to a programmer. It owns the chosen dongle backend for its
// lifetime and the programmer object with its set-up, and offers the operations every front end
// calls, so an operation behaves the same from the window, the command line and the tests.
#include <functional>
#include <memory>
#include <string>

#include "link/LinkView.h"
#include "link/ProgramEntry.h"
#include "link/ProgrammerGeometry.h"
#include "link/ReadProgrammer.h"
#include "link/TData.h"

namespace rizozu {

class ProgrammerSession {
 public:
  // The dongle named by `dongle` ("ftdi", "virtual:TYPE[,key=value...]"); empty takes
  // RIZOZU_DONGLE, and without it the real dongle. Throws std::invalid_argument for an unknown
  // dongle, std::runtime_error when the trace file cannot be created.
  ProgrammerSession(ILinkView& view, TData& data, const std::string& dongle);
  // A backend made by the caller (tests, benchmarks).
  ProgrammerSession(ILinkView& view, TData& data, std::unique_ptr<FtdiApi> backend);
  // Closes the link if it is still open.
  ~ProgrammerSession();
  ProgrammerSession(const ProgrammerSession&) = delete;
  ProgrammerSession& operator=(const ProgrammerSession&) = delete;

  FtdiApi& Backend() { return *backend_; }
  TReadProg& Prog() { return *prog_; }
  const ProgrammerGeometry& Geometry() const { return prog_->Geometry; }
  // Why the last failing dongle call failed, in words a user can act on; may be empty.
  std::string ErrorDetail() const;

  void SetUsbErrorBox(std::function<void(const std::string&)> box);
  void SetProgressCallback(ProgressCallback callback);
  void SetDeviceLookup(DeviceLookup lookup);

  // Identifies the programmer; the link stays open. Raises EISPException1 or EFirmwareUpdate.
  void Identify();
  // The portable programmer's tag: assigned when it has none; false when another programmer
  // took the place of the one identified before.
  bool CheckTag();
  // Identifies the programmer and reads its program list into `list`, then closes the link.
  void List(TProgramEntryList& list);
  // Reads the program list of the programmer identified last; the link stays open.
  void ReadProgramList(TProgramEntryList& list);
  // Erases the whole DataFlash of the programmer identified last, then closes the link. A step
  // the programmer refuses raises EFirmwareUpdate "Erase Failed" and leaves the link open.
  void Erase();
  // Replaces the firmware of the programmer's controller (the file its signature chooses; the
  // path names the one identification chose) with progress into `progress`; 0 on success. The
  // link is closed afterwards, whatever the outcome. Raises EISPException1 with the message.
  int32_t UpdateFirmware(const std::string& firmware_path, ProgressCallback progress = {});
  // Writes `entry.PageCount` pages of `image` from page `entry.StartPage` on; the link must be
  // open and identified and is closed afterwards. Raises EISPException1 on failure.
  bool WriteImage(const THexList& image, const TProgramEntry& entry);
  // Reads pages 0 to `pages` - 1 into an image of the whole DataFlash, each byte at its own
  // address; nullptr when the programmer refused a read. The link must be open and identified.
  std::unique_ptr<THexList> ReadUnitPages(int32_t pages,
                                          const std::function<void(int32_t, int32_t)>& progress);
  // Identifies the programmer again and compares `count` pages from `first_page` on with
  // `image` (from offset 0); pages the image leaves blank are not compared, since a write may
  // skip them. The first page that differs, or -1; the link is closed afterwards.
  int32_t FirstDifferingPage(const THexList& image, int32_t first_page, int32_t count);
  // Reads the diagnostic block and saves it as `file_name`; false when it could not.
  bool SaveDiagnosticBlock(const std::string& file_name);
  // Closes the link when it is open. The operations that close the link raise EISPException1
  // "USB dongle could not be closed..." when the close fails, since what the programmer was told
  // may then be lost (a virtual programmer whose state cannot be saved).
  void Close();
  // Releases the dongle's lines and closes it whether the link is open or not, as the window
  // does after each of its operations.
  void CloseDongle();

 private:
  ILinkView& view_;
  TData& data_;
  std::unique_ptr<FtdiApi> backend_;
  std::unique_ptr<TReadProg> prog_;
};

}  // namespace rizozu
