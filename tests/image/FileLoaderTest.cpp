/*
 * Exercises the static TFileLoader routines against THexList images: hex-digit helpers, line
 * splitting, format detection by numeric code, loading from lines, text or files, and writing text
 * or files for each format code. The tests expect a file that fails detection to return -1 and
 * leave the image erased. A range error after detection also returns -1 but keeps the bytes stored
 * before it. Parameterized suites pair each format code with the lines it reads or writes, and a
 * round-trip suite saves a patterned image in every code and loads it back. Failure tests compare
 * exact reason strings, which carry a line number or a file path.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "TestImage.h"
#include "image/FileLoader.h"
#include "support/ExpectFailure.h"

namespace rizozu {
namespace {

using test::Bytes;
using test::ImageWith;
using test::Pattern;
using Text = std::vector<std::string>;

// Puts a CR LF after every line, the last one included, which is the form BuildText must produce;
// an empty list gives an empty string.
std::string Crlf(const Text& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// HexDigitValue maps non-hex characters such as 'G' or ':' to 0 instead of failing. HexToWord and
// HexToLongWord accept either letter case, and HexToLongWord reads an empty string as 0. PadLeft
// only widens, so "12345" stays five characters when four are asked for.
TEST(HexConversions, FollowTheProductRules) {
  EXPECT_EQ(TFileLoader::HexPairToByte('1', '2'), 0x12);
  EXPECT_EQ(TFileLoader::HexPairToByte('A', 'F'), 0xAF);
  EXPECT_EQ(TFileLoader::HexPairToByte('F', 'F'), 0xFF);
  EXPECT_EQ(TFileLoader::HexPairToByte('0', 'C'), 0x0C);
  EXPECT_EQ(TFileLoader::HexDigitValue('7'), 7);
  EXPECT_EQ(TFileLoader::HexDigitValue('E'), 14);
  EXPECT_EQ(TFileLoader::HexDigitValue('G'), 0);
  EXPECT_EQ(TFileLoader::HexDigitValue(':'), 0);
  EXPECT_EQ(TFileLoader::HexToWord("12aB"), 0x12AB);
  EXPECT_EQ(TFileLoader::HexToWord("FFFF"), 0xFFFF);
  EXPECT_EQ(TFileLoader::HexToLongWord("12345"), 0x12345u);
  EXPECT_EQ(TFileLoader::HexToLongWord("DEADbeef"), 0xDEADBEEFu);
  EXPECT_EQ(TFileLoader::HexToLongWord(""), 0u);
  EXPECT_EQ(TFileLoader::PadLeft("7", '0', 4), "0007");
  EXPECT_EQ(TFileLoader::PadLeft("12345", '0', 4), "12345");
}

// CR LF, a lone LF and a lone CR each end one line, and a final line end adds no empty line after
// it. LF followed by CR counts as two ends, so "a\n\rb" has an empty line in the middle.
TEST(SplitLines, EndsLinesAtCrLfLfOrCr) {
  const std::pair<std::string, Text> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& [text, expected] : cases) {
    const THexLines lines = TFileLoader::SplitLines(text);
    // The input is printed escaped, so its line ends are visible when a case fails.
    EXPECT_EQ(Text(lines.begin(), lines.end()), expected) << testing::PrintToString(text);
  }
}

// One detection input: a test-name suffix, the lines, and the code DetectFormat must return.
struct DetectCase {
  const char* name;
  Text lines;
  int code;
};

class DetectFormat : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectFormat, GivesTheFormatCode) {
  EXPECT_EQ(TFileLoader::DetectFormat(GetParam().lines), GetParam().code);
}

// Codes as these cases pin them: -2 for no lines and 0 for no format. Intel is 1 to 3, raised to 2
// by a segment record and to 3 by a linear or start record. S-records are 4 to 6 by address width,
// extended Tektronix is 7, Tektronix 8, word listing 9 and byte listing 10, and only empty lines
// also give 9. Text after an Intel end record or an S9 is ignored, but one foreign line elsewhere
// makes the whole file 0.
const DetectCase kDetectCases[] = {
    {"NoLinesAtAll", {}, -2},
    {"OnlyEmptyLines", {"", ""}, 9},
    {"IntelDataAndEnd", {":020000001234B8", "", ":00000001FF"}, 1},
    {"IntelLowerCase", {":0200000012abxx"}, 0},
    {"IntelLowerCaseDigits", {":0200000012ab41", ":00000001ff"}, 1},
    {"IntelSegmentRecord", {":020000021000EC", ":020000001234B8"}, 2},
    {"IntelLinearRecord", {":020000040001F9", ":020000001234B8"}, 3},
    {"IntelStartRecord", {":0400000300001000E9", ":020000001234B8"}, 3},
    {"IntelTextAfterEnd", {":020000001234B8", ":00000001FF", "written by hand"}, 1},
    {"IntelGarbageLine", {":020000001234B8", "garbage", ":00000001FF"}, 0},
    {"IntelUnknownType", {":020000061234B2"}, 0},
    {"IntelCountMismatch", {":030000001234B8"}, 0},
    {"IntelOddLength", {":020000001234B8F"}, 0},
    {"IntelShortLine", {":00000001F"}, 0},
    {"IntelBaseRecordWithoutData", {":00000004FC", ":020000001234B8"}, 0},
    {"SRecordS1", {"S00600004844521B", "S10500001234B4", "S9030000FC"}, 4},
    {"SRecordS2", {"S2060100001234B2", "S804000000FB"}, 5},
    {"SRecordS3", {"S10500001234B4", "S307000100001234B1", "S70500000000FA"}, 6},
    {"SRecordCountRecord", {"S10500001234B4", "S5030001FB"}, 0},
    {"SRecordLowerCaseS", {"s10500001234B4"}, 0},
    {"SRecordTextAfterS9", {"S10500001234B4", "S9030000FC", "junk"}, 4},
    {"SRecordTooShortForItsAddress", {"S3030000FC"}, 0},
    {"ExtendedTektronix", {"%0F6255000101234", "%0E81E800000000"}, 7},
    {"ExtendedTektronixSymbolRecord", {"%0A3??anything", "%0F6255000101234"}, 7},
    {"ExtendedTektronixAddressPastLineEnd", {"%0A6009FFFF"}, 0},
    {"ExtendedTektronixLengthMismatch", {"%106255000101234"}, 0},
    {"Tektronix", {"/0010020312340A", "/00000000"}, 8},
    {"TektronixBadHeaderChecksum", {"/0010020412340A"}, 0},
    {"WordListing", {"000010:1234", "000011:ABCD"}, 9},
    {"ByteListing", {"0010:12", "", "0011:AB"}, 10},
    {"MixedListing", {"000010:1234", "0010:12"}, 0},
    {"ListingColonMisplaced", {"00001:01234"}, 0},
    {"ListingExtraColon", {"12:456:8901"}, 0},
    {"ListingWrongLength", {"0010:123"}, 0},
};

// The lambda turns each case's name into its test name, so names must be valid identifiers and
// unique within the table.
INSTANTIATE_TEST_SUITE_P(Cases, DetectFormat, testing::ValuesIn(kDetectCases),
                         [](const auto& c) { return std::string(c.param.name); });

// With default options checksums are ignored, so each bad line still gets its format's code. With
// IgnoreChecksums false, detection gives 0 and LoadLines returns -1. Each bad line differs by one
// digit from the good line in the same row.
TEST(DetectFormat, RejectsWrongChecksumsOnlyWhenAskedTo) {
  const std::pair<Text, int> good[] = {
      {{":020000001234B8"}, 1},
      {{"S10500001234B4"}, 4},
      {{"%0F6255000101234"}, 7},
      {{"/0010020312340A"}, 8},
  };
  const Text bad[] = {
      {":020000001234B9"},
      {"S10500001234B5"},
      {"%0F6265000101234"},
      {"/0010020312340B"},
  };
  // Only IgnoreChecksums is set; every other option keeps its default.
  const TLoadOptions verified{.IgnoreChecksums = false};
  for (const auto& [lines, code] : good) {
    EXPECT_EQ(TFileLoader::DetectFormat(lines, verified), code);
  }
  for (const auto& lines : bad) {
    EXPECT_EQ(TFileLoader::DetectFormat(lines, verified), 0) << lines[0];
    THexList image(16);
    EXPECT_EQ(TFileLoader::LoadLines(image, lines, 0, nullptr, verified), -1) << lines[0];
  }
  // Pairs bad[i] with good[i] by index, so the two tables must stay in the same format order.
  for (size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_EQ(TFileLoader::DetectFormat(bad[i]), good[i].second) << bad[i][0];
  }
}

// One load input: a test-name suffix, the lines, and the address and byte pairs expected
// afterwards.
struct ReadCase {
  const char* name;
  Text lines;
  Bytes expected;  // every other address must read 0xFF
};

class Reader : public testing::TestWithParam<ReadCase> {};

TEST_P(Reader, StoresTheBytesAtTheirAddresses) {
  // 0x30000 covers the highest address any read case reaches, 0x20010.
  const THexList expected = ImageWith(0x30000, GetParam().expected);
  THexList image(0x30000);
  // A load that skipped erasing would leave this 0x00 and fail the comparison.
  image.SetValue(0x2FFFF, 0x00);  // loading clears the image first
  ASSERT_EQ(TFileLoader::LoadLines(image, GetParam().lines), 0);
  EXPECT_EQ(image.Values(), expected.Values());

  // The same lines as one file's text, with either line end.
  for (const char* end : {"\r\n", "\n"}) {
    std::string text;
    for (const auto& line : GetParam().lines) text += line + end;
    THexList fromText(0x30000);
    ASSERT_EQ(TFileLoader::LoadText(fromText, text), 0) << testing::PrintToString(end);
    EXPECT_EQ(fromText.Values(), expected.Values()) << testing::PrintToString(end);
  }
}

// Intel adds the linear base shifted by 16 bits and the segment base shifted by 4 bits, so linear
// 0x0001, segment 0x1000 and offset 0x0010 give 0x10000 + 0x10000 + 0x10 = 0x20010. An Intel end
// record stops reading, while S-record loading goes on past S9 and skips short or foreign lines. A
// word listing's address counts 16-bit words, so word 0x10 lands at byte 0x20. Its text gives the
// high byte first, and the low byte is stored at the lower address.
const ReadCase kReadCases[] = {
    {"IntelData", {":020000001234B8", ":00000001FF"}, {{0, 0x12}, {1, 0x34}}},
    {"IntelLinearBase", {":020000040001F9", ":02001000ABCD76"}, {{0x10010, 0xAB}, {0x10011, 0xCD}}},
    {"IntelReaderAddsSegmentAndLinearBases",
     {":020000040001F9", ":020000021000EC", ":01001000AA45"},
     {{0x20010, 0xAA}}},
    {"IntelStopsAtEndRecord", {":0100000011EE", ":00000001FF", ":0100010022DC"}, {{0, 0x11}}},
    {"IntelLowerCaseDigits", {":01000000ab54"}, {{0, 0xAB}}},
    {"SRecordTwoByteAddress", {"S00600004844521B", "S10500101234A4"}, {{0x10, 0x12}, {0x11, 0x34}}},
    {"SRecordThreeByteAddress", {"S2060100001234B2"}, {{0x10000, 0x12}, {0x10001, 0x34}}},
    {"SRecordFourByteAddress", {"S307000200001234B0"}, {{0x20000, 0x12}, {0x20001, 0x34}}},
    {"SRecordReadsOnAfterEndRecords",
     {"S10500001234B4", "S9030000FC", "S1", "not a record", "S10400200AD1"},
     {{0, 0x12}, {1, 0x34}, {0x20, 0x0A}}},
    {"ExtendedTektronixFiveDigitAddress",
     {"%0F6255000101234", "%0E81E800000000"},
     {{0x10, 0x12}, {0x11, 0x34}}},
    {"ExtendedTektronixOddDigitIgnored", {"%0B6002101AB"}, {{0x10, 0x1A}}},
    {"ExtendedTektronixStopsAtTermination", {"%0E81E800000000", "%0F6255000101234"}, {}},
    {"TektronixData", {"/0010020312340A", "/00000000"}, {{0x10, 0x12}, {0x11, 0x34}}},
    {"WordListingHighByteFirst", {"000010:1234"}, {{0x20, 0x34}, {0x21, 0x12}}},
    {"ByteListing", {"0010:12", "0011:ab"}, {{0x10, 0x12}, {0x11, 0xAB}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Reader, testing::ValuesIn(kReadCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The garbage line fails detection, so nothing is stored. Even the good first line's bytes are
// missing, and byte 3 reads 0xFF again.
TEST(Loading, LinesInNoFormatFailAndLeaveTheImageErased) {
  THexList image(64);
  image.SetValue(3, 0);
  EXPECT_EQ(TFileLoader::LoadLines(image, Text{":020000001234B8", "garbage"}), -1);
  EXPECT_EQ(image.Values(), ImageWith(64, {}).Values());
}

// Every file stores 0x12 at 0 and 0xAB at 0x3F in a 64-byte image, and its last line then reaches
// 0x40. The load returns -1, yet both earlier bytes stay in place.
TEST(Loading, AnAddressOutsideTheImageFailsKeepingWhatCameBefore) {
  const Text files[] = {
      {":020000001234B8", ":02003F00ABCD47"},       {"S10500001234B4", "S105003FABCD43"},
      {"%0F6255000001234", "%0F62550003FABCD"},     {"/0000020212340A", "/003F0214ABCD2E"},
      {"0000:12", "0001:34", "003F:AB", "0040:CD"},
  };
  for (const Text& lines : files) {
    THexList image(0x40);
    std::string reason;
    EXPECT_EQ(TFileLoader::LoadLines(image, lines, 0, &reason), -1) << lines[0];
    // The reason is THexList's range message after the 1-based number of the failing line.
    EXPECT_EQ(reason, "line " + std::to_string(lines.size()) +
                          ": Set Value of Address: 00000040 out of range")
        << lines[0];
    EXPECT_EQ(image.GetValue(0), 0x12) << lines[0];
    EXPECT_EQ(image.GetValue(0x3F), 0xAB) << lines[0];
  }
}

TEST(Loading, TextThatIsNoFileOfOneFormatLeavesTheImageErasedNamingTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      // a record cut in two by a line end
      {":020000\r\n001234B8\r\n:00000001FF\r\n", "line 1: no known hex format"},
      // a record outside the image, then a line in no format: no format, not a range error
      {":0100400012AD\r\n\r\nnot hex\r\n", "line 3: no known hex format"},
      // a record with more digits than its count
      {":020000001234B800\r\n", "line 1: no known hex format"},
      // the line that ends the longest match of any format
      {"S10500001234B4\r\nS10500001234B4\r\n/0010\r\n", "line 3: no known hex format"},
      {"0010:12\r\n0011:34\r\n000012:5678\r\n", "line 3: no known hex format"},
  };
  // Detection fails on each text, so the reason names the line where detection stopped. The image
  // ends up erased, which clearing byte 0 beforehand makes visible.
  for (const auto& [text, says] : cases) {
    THexList image(0x40);
    image.SetValue(0, 0);
    std::string reason;
    EXPECT_EQ(TFileLoader::LoadText(image, text, 0, &reason), -1) << text;
    EXPECT_EQ(reason, says) << text;
    EXPECT_EQ(image.Values(), ImageWith(0x40, {}).Values()) << text;
  }
}

TEST(Loading, IntelAddressesPastFourGigabytesAreOutsideRatherThanWrapped) {
  THexList image(0x100);
  // Linear base 0xFFFF plus segment base 0x1000: the sum lies beyond 32 bits.
  EXPECT_EQ(
      TFileLoader::LoadLines(image, Text{":02000004FFFFFC", ":020000021000EC", ":020000001234B8"}),
      -1);
  // The data line comes after both base records, so no byte was stored before the failure.
  EXPECT_EQ(image.Values(), ImageWith(0x100, {}).Values());
}

TEST(Loading, NoLinesLeavesTheImageErased) {
  THexList image(16);
  image.SetValue(0, 0);
  // -2 is the same code DetectFormat gives for an empty list, and the image is still erased
  // afterwards.
  EXPECT_EQ(TFileLoader::LoadLines(image, Text{}), -2);
  EXPECT_EQ(image.GetValue(0), 0xFF);
}

TEST(Loading, LoadFileNamesTheImageAndReadsCrLfText) {
  test::TempDir dir;
  const std::string path = dir.File("flash.hex");
  test::WriteFile(path, Crlf({":020000001234B8", ":00000001FF"}));
  THexList image(16);
  // On success LoadFile also records the path as the image's file name.
  EXPECT_EQ(TFileLoader::LoadFile(path, image), 0);
  EXPECT_EQ(image.FileName(), path);
  EXPECT_EQ(image.GetValue(1), 0x34);
}

// A missing file makes both LoadFile and DetectFile throw EFileError naming the path. Once the
// file exists, failures return nonzero with the reason as path:line: message, or path: alone for
// an empty file.
TEST(Loading, FileFailuresNameTheFileAndTheLine) {
  test::TempDir dir;
  const std::string path = dir.File("flash.hex");
  THexList image(16);
  EXPECT_FAILS_WITH(TFileLoader::LoadFile(path, image), EFileError,
                    "Cannot open the file " + path + ": no such file or folder");
  EXPECT_FAILS_WITH(TFileLoader::DetectFile(path), EFileError,
                    "Cannot open the file " + path + ": no such file or folder");

  const std::pair<std::string, std::string> cases[] = {
      {":020000001234B8\r\n:02001000ABCD76\r\n",
       path + ":2: Set Value of Address: 00000010 out of range"},
      {":020000001234B8\r\nS1\r\n", path + ":2: no known hex format"},
      {"", path + ": the file holds no lines"},
  };
  for (const auto& [text, says] : cases) {
    test::WriteFile(path, text);
    std::string reason;
    // EXPECT_NE is used because these cases are not held to one shared nonzero code.
    EXPECT_NE(TFileLoader::LoadFile(path, image, 0, &reason), 0) << text;
    EXPECT_EQ(reason, says);
  }
}

// One writer case: the format code, the image size, the bytes set in an otherwise erased image,
// and the exact lines expected.
struct WriteCase {
  const char* name;
  int format;
  uint32_t size;
  Bytes bytes;
  Text lines;
};

class Writer : public testing::TestWithParam<WriteCase> {};

TEST_P(Writer, WritesExactlyTheseLines) {
  const THexList image = ImageWith(GetParam().size, GetParam().bytes);
  EXPECT_EQ(TFileLoader::BuildText(image, GetParam().format), Crlf(GetParam().lines));
}

// Writers work in 16-byte lines and leave out lines that are all 0xFF. Within a written line,
// erased bytes before the last used one are kept as FF, and trailing ones are dropped. Intel code
// 1 writes a linear base record for every 64 KiB block of the image, even a block with no data,
// and code 3 writes every line. Code 5 uses S1 below 0x10000 and S2 above it. A listing word with
// one used byte prints its erased byte as FF, and an empty image gives only the end record, or
// nothing for a listing.
const WriteCase kWriteCases[] = {
    {"IntelTwoBytes", 1, 64, {{0, 0x12}, {1, 0x34}}, {":020000001234B8", ":00000001FF"}},
    {"IntelKeepsInnerErasedBytesDropsTrailingOnes",
     2,
     64,
     {{0x20, 0x01}, {0x22, 0x02}},
     {":0300200001FF02DB", ":00000001FF"}},
    {"IntelEmptyImage", 1, 64, {}, {":00000001FF"}},
    {"IntelAbove64KiBAddsLinearRecords",
     1,
     0x30000,
     {{0, 0x12}, {0x20000, 0x34}},
     {":020000040000FA", ":0100000012ED", ":020000040001F9", ":020000040002F8", ":0100000034CB",
      ":00000001FF"}},
    {"IntelEveryLine",
     3,
     32,
     {{1, 0x00}},
     {":10000000FF00FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0",
      ":00000001FF"}},
    {"SRecordS1ThenS2",
     5,
     0x20000,
     {{0x10, 0x12}, {0x10000, 0x34}},
     {"S104001012D9", "S20501000034C5", "S9030000FC"}},
    {"SRecordEmptyImage", 6, 64, {}, {"S9030000FC"}},
    {"ExtendedTektronix",
     7,
     64,
     {{0x10, 0x12}, {0x11, 0x34}},
     {"%0F6255000101234", "%0E81E800000000"}},
    {"ExtendedTektronixLongAddress",
     7,
     0x100010,
     {{0x100000, 0xAB}},
     {"%10625800100000AB", "%0E81E800000000"}},
    {"Tektronix", 8, 64, {{0x10, 0x12}, {0x11, 0x34}}, {"/0010020312340A", "/00000000"}},
    {"WordListing",
     9,
     64,
     {{0x20, 0x34}, {0x21, 0x12}, {0x25, 0x00}},
     {"000010:1234", "000012:00FF"}},
    {"ByteListing", 10, 64, {{0x10, 0x12}, {0x3F, 0xAB}}, {"0010:12", "003F:AB"}},
    {"ListingEmptyImage", 10, 64, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Writer, testing::ValuesIn(kWriteCases),
                         [](const auto& c) { return std::string(c.param.name); });

struct RoundTripCase {
  int format;
  uint32_t size;  // what the format's addresses can reach
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Code 4 is raw binary, so it is compared byte for byte with the image instead of being loaded.
// Every other code must end all lines in CR LF and load back to equal values.
TEST_P(RoundTrip, SavedFileLoadsBackToTheSameImage) {
  test::TempDir dir;
  const std::string path = dir.File("image.out");
  THexList image = Pattern(GetParam().size);
  ASSERT_EQ(TFileLoader::SaveFile(path, image, GetParam().format), 0);
  THexList loaded(GetParam().size);
  if (GetParam().format == 4) {
    const std::string raw = test::ReadFile(path);
    EXPECT_EQ(raw, std::string(image.Values().begin(), image.Values().end()));
    return;
  }
  const std::string text = test::ReadFile(path);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Each LF found must follow a CR, so a bare LF anywhere fails.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ASSERT_EQ(text[at - 1], '\r') << "every line ends in CR LF";
  }
  ASSERT_EQ(TFileLoader::LoadFile(path, loaded), 0);
  EXPECT_EQ(loaded.Values(), image.Values());
}

// Codes 8 and 10 get 64 KiB, since the saving tests show they cannot address 0x10000. The others
// get 0x31000, three whole 64 KiB blocks and part of a fourth.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         testing::Values(RoundTripCase{1, 0x31000}, RoundTripCase{2, 0x31000},
                                         RoundTripCase{3, 0x31000}, RoundTripCase{4, 0x31000},
                                         RoundTripCase{5, 0x31000}, RoundTripCase{6, 0x31000},
                                         RoundTripCase{7, 0x31000}, RoundTripCase{8, 0x10000},
                                         RoundTripCase{9, 0x31000}, RoundTripCase{10, 0x10000}),
                         [](const auto& c) { return "Format" + std::to_string(c.param.format); });

// The binary file holds every byte, erased ones included, and unlike text saving it sets the
// image's file name to the path.
TEST(Saving, BinaryIsTheWholeImageAndNamesIt) {
  test::TempDir dir;
  const std::string path = dir.File("unit.bin");
  THexList image = ImageWith(100, {{99, 0x01}});
  ASSERT_EQ(TFileLoader::SaveFile(path, image, 4), 0);
  EXPECT_EQ(test::ReadFile(path).size(), 100u);
  EXPECT_EQ(image.FileName(), path);
}

TEST(Saving, TextFormatsLeaveTheImageNameAlone) {
  test::TempDir dir;
  THexList image = ImageWith(16, {{0, 1}});
  image.SetFileName("source.hex");
  ASSERT_EQ(TFileLoader::SaveFile(dir.File("out.hex"), image, 1), 0);
  EXPECT_EQ(image.FileName(), "source.hex");
}

// Codes with no writer still return 0 and create an empty file.
TEST(Saving, CodesWithoutWriterWriteAnEmptyFile) {
  test::TempDir dir;
  THexList image = ImageWith(16, {{0, 1}});
  for (int code : {0, 11, -1}) {
    const std::string path = dir.File("empty" + std::to_string(code));
    EXPECT_EQ(TFileLoader::SaveFile(path, image, code), 0);
    EXPECT_EQ(test::ReadFile(path), "");
  }
}

// Each failing save returns 1 with a non-empty reason and leaves the folder empty, so no partial
// file is left.
TEST(Saving, FailureGivesOneAndLeavesNoFileBehind) {
  struct Case {
    const char* name;
    int format;
    uint32_t size;
    Bytes bytes;
  };
  // A 20-byte image ends four bytes into its second line. Code 3 fails even with no data because
  // it writes every line, and codes 8 and 10 fail on a byte at 0x10000.
  const Case cases[] = {
      // Writers read whole 16-byte lines: a partial last line holding data cannot be written.
      {"PartialLastLineIntel", 1, 20, {{18, 0}}},
      {"PartialLastLineSRecord", 5, 20, {{18, 0}}},
      {"PartialLastLineExtendedTektronix", 7, 20, {{18, 0}}},
      {"PartialLastLineTektronix", 8, 20, {{18, 0}}},
      {"PartialLastLineWordListing", 9, 20, {{18, 0}}},
      {"PartialLastLineByteListing", 10, 20, {{18, 0}}},
      {"EveryLineNeedsWholeLines", 3, 20, {}},
      {"TektronixAbove64KiB", 8, 0x10010, {{0x10000, 0}}},
      {"ByteListingAbove64KiB", 10, 0x10010, {{0x10000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    THexList image = ImageWith(c.size, c.bytes);
    std::string reason;
    EXPECT_EQ(TFileLoader::SaveFile(dir.File("out"), image, c.format, &reason), 1);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(dir.EntryCount(), 0u);
  }
}

// A failed save leaves the earlier file's contents as they were and adds no other entry beside it.
TEST(Saving, FailedSaveKeepsTheEarlierFile) {
  test::TempDir dir;
  const std::string path = dir.File("keep.hex");
  test::WriteFile(path, "earlier contents");
  THexList bad = ImageWith(20, {{18, 0}});
  EXPECT_EQ(TFileLoader::SaveFile(path, bad, 1), 1);
  EXPECT_EQ(test::ReadFile(path), "earlier contents");
  EXPECT_EQ(dir.EntryCount(), 1u);
}

// Text and binary codes fail alike when the folder is missing, but SaveBinary itself throws
// EFileError instead of returning 1.
TEST(Saving, FailuresNameTheFile) {
  test::TempDir dir;
  THexList image = ImageWith(16, {{0, 1}});
  const std::string missing = dir.File("no/such/folder.hex");
  for (int format : {1, 4}) {
    std::string reason;
    EXPECT_EQ(TFileLoader::SaveFile(missing, image, format, &reason), 1);
    EXPECT_EQ(reason, "Cannot write the file " + missing + ": no such folder");
  }
  EXPECT_FAILS_WITH(TFileLoader::SaveBinary(missing, image), EFileError,
                    "Cannot write the file " + missing + ": no such folder");
  THexList partial = ImageWith(20, {{18, 0}});
  std::string reason;
  EXPECT_EQ(TFileLoader::SaveFile(dir.File("out.hex"), partial, 1, &reason), 1);
  // The reason is the path followed by GetValue's message for 0x14, the first address past the
  // 20-byte image.
  EXPECT_EQ(reason, dir.File("out.hex") + ": THexList:GetValue:00000014 out of range");
}

}  // namespace
}  // namespace rizozu
