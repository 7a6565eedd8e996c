// Decoding firmware files: integrity, records, version line, line ends and every failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KnownFirmware.h"
#include "firmware/FirmwareCipher.h"
#include "firmware/FirmwareFile.h"
#include "image/TempDir.h"
#include "support/ExpectFailure.h"

namespace rizozu {
namespace {

// The search resumes just past the inserted text, so a replacement that contains `from` is never
// rescanned and cannot loop.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A file whose integrity line fits the records given, whatever they hold.
std::string WithIntegrityLine(const std::vector<std::string>& records) {
  // Every record ends with CR LF, the last one included. The integrity line is the Base64 of the
  // RIPEMD-256 of exactly these record bytes.
  std::string joined;
  for (const std::string& record : records) joined += record + "\r\n";
  const std::vector<uint8_t> bytes(joined.begin(), joined.end());
  return Base64Encode(Ripemd256(bytes)) + "\r\n" + joined;
}

// Write puts the text in the test folder and returns its path. Corrupted builds the expected
// message, whose parts the library separates with CR.
class FirmwareFile : public testing::Test {
 protected:
  std::string Write(const std::string& text, const std::string& name = "firmware.upd") {
    const std::string path = dir_.File(name);
    test::WriteFile(path, text);
    return path;
  }
  std::string Corrupted(const std::string& path) {
    return "Firmware file Corrupted\r" + path + "\rClosing...";
  }
  test::TempDir dir_;
};

TEST_F(FirmwareFile, DecodesAKnownFileToItsHexLines) {
  EXPECT_EQ(DecodeFirmwareFile(Write(test::kKnownFirmware), test::kKnownVersion),
            test::kKnownLines);
}

// The integrity line is left as computed over the CR LF text in every case, so the check must not
// depend on which line-end bytes follow each record. In "mixed", the first record ends in LF and
// the blank line ends in CR alone.
TEST_F(FirmwareFile, AnyLineEndConventionPassesTheIntegrityCheck) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", Replace(test::kKnownFirmware, "\r\n", "\n")},
      {"CR", Replace(test::kKnownFirmware, "\r\n", "\r")},
      {"mixed", Replace(Replace(test::kKnownFirmware, "4508\r\n", "4508\n"), "\r\n\r\n", "\r\n\r")},
      {"no end after the last line",
       test::kKnownFirmware.substr(0, test::kKnownFirmware.size() - 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeFirmwareFile(Write(c.text), test::kKnownVersion), test::kKnownLines) << c.name;
  }
}

// Only the records are lowered. The integrity line stays as computed over the text as stored, so
// it is recomputed here.
TEST_F(FirmwareFile, LowerCaseRecordsAreAccepted) {
  std::string text = test::kKnownFirmware;
  // Just past the integrity line's CR LF.
  const size_t start = text.find("\r\n") + 2;
  for (size_t i = start; i < text.size(); ++i) text[i] = static_cast<char>(std::tolower(text[i]));
  // The integrity line covers the text as stored, so it is worked out for the lower-case records.
  const std::string records = text.substr(start);
  const std::vector<uint8_t> bytes(records.begin(), records.end());
  text = Base64Encode(Ripemd256(bytes)) + "\r\n" + records;
  EXPECT_EQ(DecodeFirmwareFile(Write(text), test::kKnownVersion), test::kKnownLines);
}

// A change in the integrity line or in any record, still valid hex, must fail the digest check.
TEST_F(FirmwareFile, OneAlteredCharacterInAnyLineReportsTheFileCorrupted) {
  const std::string& good = test::kKnownFirmware;
  // The first character of each line, and one inside a long record.
  for (size_t at :
       {size_t{0}, good.find("4508"), good.find("5C1B"), good.find("802A"), good.find("F5CE")}) {
    std::string text = good;
    // A character that is already 'A' becomes 'B', so the text always changes.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    const std::string path = Write(text);
    EXPECT_FAILS_WITH(DecodeFirmwareFile(path, test::kKnownVersion), EISPException1,
                      Corrupted(path));
  }
}

// Each bad record sits where the version line goes, and the integrity line fits it. The file is
// reported corrupted, not of the wrong version, so the hex check comes before the version
// comparison.
TEST_F(FirmwareFile, RecordsThatAreNoHexTextReportTheFileCorrupted) {
  for (const char* record : {"45G8", "450", "45 08", "4508 ", "0x45"}) {
    const std::string path = Write(WithIntegrityLine({record, "802AFB27229C0C587C6D8A"}));
    EXPECT_FAILS_WITH(DecodeFirmwareFile(path, test::kKnownVersion), EISPException1,
                      Corrupted(path));
  }
}

// Three texts have no usable integrity line: an empty file, a single blank line, and a record with
// nothing before it.
TEST_F(FirmwareFile, AFileWithoutIntegrityLineIsCorrupted) {
  for (const std::string& text : {std::string(), std::string("\r\n"), std::string("4508\r\n")}) {
    const std::string path = Write(text);
    EXPECT_FAILS_WITH(DecodeFirmwareFile(path, test::kKnownVersion), EISPException1,
                      Corrupted(path));
  }
}

TEST_F(FirmwareFile, AMissingFileIsNotFound) {
  // The folder's own path counts as not found, the same as a missing file. The message includes
  // the path as given.
  for (const std::string& path : {dir_.File("absent.upd"), dir_.File("")}) {
    EXPECT_FAILS_WITH(DecodeFirmwareFile(path, test::kKnownVersion), EISPException1,
                      "Firmware file not found\r" + path + "\rClosing...");
  }
}

// 0xC0 written in decimal passes, but 128 and 0xC1 do not.
TEST_F(FirmwareFile, TheVersionLineMustBeTheExpectedVersionExactly) {
  const std::string known = Write(test::kKnownFirmware);
  EXPECT_EQ(DecodeFirmwareFile(known, 192), test::kKnownLines);
  EXPECT_FAILS_WITH(DecodeFirmwareFile(known, 128), EISPException1,
                    "Firmware File version is incorrect\rClosing...");
  EXPECT_FAILS_WITH(DecodeFirmwareFile(known, 0xC1), EISPException1,
                    "Firmware File version is incorrect\rClosing...");

  TFirmwareCipher cipher;
  const auto record = [&cipher](const std::string& plain) {
    const auto bytes = cipher.EncryptRecord(std::vector<uint8_t>(plain.begin(), plain.end()));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Two digits are appended per byte, the high nibble first.
    for (uint8_t b : bytes) hex += {kDigits[b >> 4], kDigits[b & 0x0F]};
    return hex;
  };
  // Lower case, a blank behind, a digit too many or too few, or no version line at all.
  const std::vector<std::vector<std::string>> wrong = {
      {record("c0")}, {record("C0 ")}, {record("0C0")}, {record("A")}, {}};
  // Each file is checked against the version its text nearly spells, so only the text's form is
  // wrong. The empty case has no version line at all.
  const std::vector<uint8_t> expected = {0xC0, 0xC0, 0xC0, 0x0A, 0xC0};
  for (size_t i = 0; i < wrong.size(); ++i) {
    EXPECT_FAILS_WITH(DecodeFirmwareFile(Write(WithIntegrityLine(wrong[i])), expected[i]),
                      EISPException1, "Firmware File version is incorrect\rClosing...");
  }
  // A file holding only a correct version line decodes to no lines, so the version line is not
  // part of the output.
  EXPECT_TRUE(DecodeFirmwareFile(Write(WithIntegrityLine({record("0A")})), 0x0A).empty());
}

// Lines that are not hex records, such as "", "x" and "12345678", come back unchanged at every
// version from 0x00 to 0xFF.
TEST_F(FirmwareFile, EncodingIsTheExactInverseOfDecoding) {
  EXPECT_EQ(EncodeFirmwareFile(test::kKnownVersion, test::kKnownLines), test::kKnownFirmware);
  const std::vector<std::string> lines = {
      ":100000000C9446000C9446000C9446000C94460070", "", "x", "12345678", ":00000001FF",
      ":100010000C9446000C9446000C9446000C94460060"};
  for (const uint8_t version : std::vector<uint8_t>{0x00, 0x82, 0xC1, 0xFF}) {
    const std::string text = EncodeFirmwareFile(version, lines);
    const std::string integrity = text.substr(0, text.find("\r\n"));
    // A 32-byte digest fills ten 3-byte groups and leaves two bytes over, so it gives 44 Base64
    // characters ending in a single '='.
    EXPECT_EQ(integrity.size(), 44u);
    EXPECT_EQ(integrity.back(), '=');
    EXPECT_EQ(DecodeFirmwareFile(Write(text), version), lines);
  }
}

TEST_F(FirmwareFile, IdenticalLinesGiveIdenticalRecords) {
  const std::string text = EncodeFirmwareFile(0x80, {":00000001FF", ":00000001FF"});
  // The first line is the integrity line and the second is the version record, so `first` is the
  // start of the third line and `second` the start of the fourth.
  const size_t first = text.find("\r\n", text.find("\r\n") + 2) + 2;
  const size_t second = text.find("\r\n", first) + 2;
  EXPECT_EQ(text.substr(first, second - first), text.substr(second));
}

// Versions are zero-padded to two upper-case digits, so 0x0a prints as "0A" and 0 as "00".
TEST(FirmwareVersionText, IsTwoUpperCaseHexDigits) {
  EXPECT_EQ(FirmwareVersionText(0xC0), "C0");
  EXPECT_EQ(FirmwareVersionText(0x0a), "0A");
  EXPECT_EQ(FirmwareVersionText(0), "00");
}

}  // namespace
}  // namespace rizozu
