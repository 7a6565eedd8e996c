#pragma once
// The choice of a virtual programmer: "virtual:TYPE[,key=value...]", TYPE being single, 8way or
// portable.
//
// Keys (values in hexadecimal where they are bytes, "0x" or "$" optional):
//   version=NN   version of the demo firmware programmed into the controller at the start
//                (default C1 for single and 8-way, 82 for portable, as the shipped
//                progsetting.ini expects); a state folder's controller flash replaces it
//   id=NN        DataFlash device byte (default 24 single, 27 8-way, 28 portable)
//   binary=0|1   DataFlash starts in binary page mode (default 1; matters for the 8-way; the
//                single programmer's 264-byte pages have no binary mode)
//   busy=K       every answer the link takes with ReceiveByte starts with K busy bytes (not the
//                data of 'R' and 'x', which the link takes raw)
//   state=DIR    keep the programmer's state in DIR between runs (loaded at creation, saved when
//                the first channel is closed and at destruction, whenever something changed)
//   image=FILE   fill the DataFlash from a whole-unit hex file at start (after state=)
//   clock=virtual  the whole process's waits become virtual while the dongle exists
//   fault=NAME   a failure on request; repeat the key or join names with '+', e.g.
//                "fault=read@3+no-c". Names: see Faults.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace rizozu::virt {

enum class ProgrammerKind { kSingle, kEightWay, kPortable };

struct Faults {
  bool no_usb = false;        // no-usb: no USB device at all
  bool no_dongle = false;     // no-dongle: one "FT232R USB UART", no "Dual RS232 A"
  bool wrong_serial = false;  // wrong-serial: "Dual RS232 A" with serial "FTX7QA", no "MTLA"
  // no-permission: the dongle is listed but its strings cannot be read, as when the user may
  // not use it; ErrorDetail names the udev rule.
  bool no_permission = false;
  bool no_handshake = false;  // no-handshake: programming enable never echoed
  bool flat_battery = false;  // flat-battery: handshake works, the running board reads 0xFF
  // no-firmware: the controller starts with only the demo firmware's identity record programmed,
  // no program: its boot section answers 'D' with '?' and 'V' with the version.
  bool no_firmware = false;
  // echo-once: the controller's first programming session is out of frame: it echoes the
  // instructions (signature 00 01 02) until its reset is released.
  bool echo_once = false;
  bool wrong_signature = false;  // wrong-signature: the controller's signature reads FF FF FF
  bool binary_refused = false;   // binary-refused: 'B' answered '?'
  bool no_c = false;             // no-c: 'C' answered '?'
  // swap: from the first controller restart after a 'D' was answered, another programmer of
  // the same type is attached: its tag differs and its DataFlash is erased.
  bool swap = false;
  // verify / verify@A: controller flash byte A (0 without @) keeps bit 0 inverted whenever its
  // page is programmed, so the firmware update's verification fails.
  std::optional<uint32_t> weak_flash_byte;
  bool endless_busy = false;  // endless-busy: the running board answers 0xFA for ever
  // no-version (N = 0) / no-version@N: the N-th 'V' (from 0, since creation) and every later
  // one gets no answer at all (reads 0x00).
  std::optional<uint32_t> no_version_from;
  std::set<uint32_t> read_pages;  // read@N: a read starting in page N ends without '!'
  // write@N: a write to page N leaves the page as it was and answers status bit 6 set (8-way)
  // or status 0x01 (single, portable).
  std::set<uint32_t> write_pages;
  std::set<uint32_t> erase_steps;  // erase@N: the erase of pages 8N..8N+7 answered '?'
};

struct VirtualOptions {
  ProgrammerKind kind = ProgrammerKind::kSingle;
  std::optional<uint8_t> version;
  std::optional<uint8_t> dataflash_device;
  bool binary = true;
  uint32_t busy = 0;
  std::string state_dir;
  std::string image_file;
  // Protocol waits cost no real time while this dongle exists (scripts, demonstrations).
  bool virtual_clock = false;
  Faults faults;
};

// Parses "TYPE[,key=value...]" (a leading "virtual:" is accepted). Throws std::invalid_argument
// naming the part that is wrong.
VirtualOptions ParseVirtualOptions(const std::string& choice);

}  // namespace rizozu::virt
