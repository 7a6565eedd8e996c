#pragma once
// The firmware file (.upd) of the programmer's controller. A text file of lines ending in CR LF,
// LF or CR:
//   line 1       integrity line: Base64 of the RIPEMD-256 digest of lines 2 to n, each taken
//                with CR LF behind it (so the stored line ends do not matter)
//   line 2       encrypted version line: two upper-case hexadecimal digits once decrypted
//   lines 3..n   encrypted lines of a hex file holding the controller's flash image
// Every line from 2 on is one cmCTS record (FirmwareCipher.h) written as hexadecimal text, two
// digits per byte; it decrypts to as many bytes as it holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/Exceptions.h"

namespace rizozu {

// The decrypted hex lines (lines 3 to n) of a firmware file whose version line reads
// `expectedVersion`. Raises EISPException1 with the message to show:
//   "Firmware file not found\r" + path + "\rClosing..."      the file cannot be read
//   "Firmware file Corrupted\r" + path + "\rClosing..."      integrity line, hex text or records
//   "Firmware File version is incorrect\rClosing..."         another version, or no version line
std::vector<std::string> DecodeFirmwareFile(const std::string& fileName, uint8_t expectedVersion);

// As DecodeFirmwareFile, for the text of a file already read; `fileName` only names it in the
// messages.
std::vector<std::string> DecodeFirmwareText(std::string_view text, const std::string& fileName,
                                            uint8_t expectedVersion);

// The whole text of a firmware file (CR LF after every line) that DecodeFirmwareFile turns back
// into `hexLines` for `version`. Lines must not hold CR or LF.
std::string EncodeFirmwareFile(uint8_t version, const std::vector<std::string>& hexLines);

// The version as the version line holds it: two upper-case hexadecimal digits.
std::string FirmwareVersionText(uint8_t version);

}  // namespace rizozu
