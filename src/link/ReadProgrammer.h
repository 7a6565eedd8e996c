#pragma once
// TReadProg: the programmer object. Identification, the one-byte command protocol over the
// dongle's MPSSE link, DataFlash pages, the program list and multi-page transfers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/Hexlist2.h"
#include "link/D2XXUnit.h"
#include "link/Exceptions.h"
#include "link/LinkView.h"
#include "link/ProgramEntry.h"
#include "link/ProgrammerGeometry.h"
#include "link/TData.h"

namespace rizozu {

constexpr uint8_t kAnswerOk = '*';
constexpr uint8_t kAnswerDone = '!';
constexpr uint8_t kAnswerBusy = 0xFA;

// Longest the link waits for the programmer to stop answering busy.
constexpr uint32_t kBusyLimitMs = 2000;
// Busy answers taken before giving up even when no time passes (a virtual clock).
constexpr uint32_t kBusyLimitReads = 20000;

using ProgressCallback = std::function<void(int32_t position, int32_t maximum)>;
// Device name for an 8-digit identity text; the identity itself until definitions are known.
using DeviceLookup = std::function<std::string(const std::string& id_text)>;

class TReadProg {
 public:
  // `api` is the dongle backend (not owned); see D2XXUnit.
  TReadProg(ILinkView& view, TData& data, FtdiApi* api);
  virtual ~TReadProg();
  TReadProg(const TReadProg&) = delete;
  TReadProg& operator=(const TReadProg&) = delete;

  // Command protocol.
  uint8_t ExchangeByte(uint8_t b);
  uint8_t SendByte(uint8_t b) { return ExchangeByte(b); }
  uint8_t ReceiveByte() { return ExchangeByte(0xFF); }
  uint8_t ReadRawByte();
  void ClearAcbus2();
  void SetAcbus2();
  void ClearAcbus3();
  void SetAcbus3();
  void SetLowLine(uint8_t bit);
  void ClearLowLine(uint8_t bit);
  void ReleaseControllerReset();
  void HoldControllerReset();
  void SetClockSpeed(int32_t index);
  // Clocks n bytes out and in with ACBUS2 low; the bytes clocked in are in Usb.RxBuffer.
  void IspTransfer(const uint8_t* data, uint32_t n);

  // Detection and identification.
  bool OpenDongle();
  void EnterIspMode();
  void PowerUpProgrammer();
  void IdentifyProgrammer();
  void CloseDongle(bool cycle_port = false);
  bool LoadProgrammerSettings();
  void AssignProgrammerTag();
  bool CheckProgrammerTag();

  // DataFlash pages.
  bool ReadPage(int32_t page, int32_t n, int32_t mode);
  bool WritePage(int32_t page, int32_t n, int32_t offset);
  bool WritePageInHalves(int32_t page, int32_t n, int32_t offset);
  bool ReadDiagnosticBlock(int32_t n);
  // Reads the 512-byte diagnostic block and saves it (every line) as `file_name`; closes the link.
  bool SaveDiagnosticBlock(const std::string& file_name);

  // Program list and whole-programmer transfers.
  int32_t ReadProgramList(TProgramEntryList& list);
  // Turns the header in PageImage into an entry; false (nothing added) when it ends the chain.
  bool ParseProgramHeader(int32_t page, int32_t count, TProgramEntryList& list, int32_t& next_page);
  bool WriteImagePages();
  bool EraseDataflash();

  void SetProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }
  void ReportProgress(int32_t position, int32_t maximum) {
    if (progress_) progress_(position, maximum);
  }

  // The 24-bit DataFlash address of a page for the current programmer type.
  uint32_t PageAddress(int32_t page) const;

  // The dongle, and the geometry every identification sets.
  D2XXUnit Usb;
  ProgrammerGeometry Geometry;

  // Fields.
  uint32_t ClockDivisor = 0;
  uint32_t PostWriteWait = 0;
  uint32_t HalfPageWait = 0;
  uint8_t LowByteImage = 0;
  uint8_t LowLineBit = 0;  // the low-byte line every low-byte change clears
  uint8_t Acbus2Bit = 0;
  uint8_t Acbus3Bit = 0;
  uint8_t Acbus1Bit = 0;
  bool ControllerAlive = false;
  int32_t SpeedIndex = 0;
  std::string DongleSerials[127];
  int32_t DongleIndex = 0;
  std::unique_ptr<THexList> PageImage;
  bool WholeReadMode = false;
  bool LinkOpen = false;
  // What the first failed close of an open dongle since the caller last took it said (empty:
  // none). A failed close may have lost what the programmer was told, as when a virtual
  // programmer's state cannot be saved; closing a dongle already closed loses nothing.
  std::string FailedClose;
  bool UpdateMode = false;
  uint16_t ProgrammerTag = 0;

  // What a page write takes from the main window: the slot (or whole-unit) image, the program
  // being written, and what the blank-page skip needs from the device and the options.
  const THexList* SlotImage = nullptr;
  const TProgramEntry* CurrentEntry = nullptr;
  uint32_t DeviceFlashSize = 0;
  uint32_t DeviceRowSize = 0;
  bool EraseWholeSlot = false;
  DeviceLookup LookUpDevice;

 protected:
  ILinkView& view_;
  TData& data_;

 private:
  void SetHighLines(bool set, uint8_t bit);
  void ChangeLowLine(bool set, uint8_t bit);
  void WriteSequence(std::initializer_list<uint8_t> bytes);
  void IdentifyAfterHandshake();
  bool BlankPageSkipped(int32_t page, int32_t offset, uint32_t limit) const;
  void SendPageWrite(uint32_t address, int32_t n, int32_t offset);
  void SaveDataflashError();

  ProgressCallback progress_;
};

// Whether `size` bytes of `image` from `offset` are all erased (0xFF) or 0x3F: a page the page
// writer may leave out, and so one a read-back cannot expect to find written.
bool IsBlankPage(const THexList& image, uint32_t offset, int32_t size);

}  // namespace rizozu
