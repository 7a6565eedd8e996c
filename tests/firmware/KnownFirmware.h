#pragma once
// Firmware worked out independently of this code base (a separate Blowfish and RIPEMD-256), for
// known-answer tests.
#include <string>
#include <vector>

namespace rizozu::test {

// Version 0xC0 holding the lines of kKnownLines, every line ended with CR LF.
inline const std::string kKnownFirmware =
    "clG7oHvaPyTF2VzI1w3kU9UGnjuGo4sG7suD+DJDbFU=\r\n"
    "4508\r\n"
    "5C1BA1ED412FE3C130B731F5CE8149A6C9AF4A\r\n"
    "\r\n"
    "802AFB27229C0C587C6D8A\r\n";
inline const std::vector<std::string> kKnownLines = {":0400000012345678E8", "", ":00000001FF"};
constexpr uint8_t kKnownVersion = 0xC0;

}  // namespace rizozu::test
