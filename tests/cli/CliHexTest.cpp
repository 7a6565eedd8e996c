// rizozu-cli hex detect / convert, run as a separate process the way a user runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "TestImage.h"
#include "image/FileLoader.h"

namespace rizozu {
namespace {

using Result = test::ProgramResult;

// Each test gets a fresh TempDir, so no test sees another's files; Cli runs the program at
// RIZOZU_CLI inside it and returns its exit code, stdout and stderr.
class CliHex : public testing::Test {
 protected:
  // The arguments follow one space as a single command line; the `<` redirections in later tests
  // work only because that line is run through a shell.
  Result Cli(const std::string& arguments) {
    return test::RunProgram(dir_, std::string(RIZOZU_CLI) + " " + arguments);
  }
  test::TempDir dir_;
};

// Detect prints the format code, a tab and the format name on one stdout line, and an S1 file must
// give code 4.
TEST_F(CliHex, DetectPrintsTheFormatCode) {
  const std::string file = dir_.File("in.s19");
  test::WriteFile(file, "S10500001234B4\r\nS9030000FC\r\n");
  const Result r = Cli("hex detect " + file);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "4\tS-records S1\n");
}

// Each case must exit 1, print nothing on stdout and give its reason on stderr: an empty file, a
// file whose second line is an S5 record, and plain text.
TEST_F(CliHex, DetectOfAnEmptyOrUnknownFileFailsSayingWhy) {
  struct Case {
    std::string text;
    std::string says;
  };
  const Case cases[] = {
      {"", "is empty: it holds no lines"},
      {"S10500001234B4\r\nS5030001FB\r\nS9030000FC\r\n",
       "line 2 is an S5 record, which no reader takes"},
      {"hello\n", "fit none of the formats read"},
  };
  // in.txt is rewritten on each pass, so every case reads only its own text.
  for (const Case& c : cases) {
    const std::string file = dir_.File("in.txt");
    test::WriteFile(file, c.text);
    const Result r = Cli("hex detect " + file);
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(CliHex, DashReadsStandardInputAndWritesStandardOutput) {
  THexList image = test::Pattern(0x1000);
  const std::string in = dir_.File("in.hex");
  ASSERT_EQ(TFileLoader::SaveFile(in, image, 1), 0);
  const Result detect = Cli("hex detect - <" + in);
  EXPECT_EQ(detect.exitCode, 0) << detect.err;
  EXPECT_EQ(detect.out, "1\tIntel HEX\n");
  // Converting a format 1 file to format 1 through the standard streams must give back the very
  // bytes TFileLoader::SaveFile wrote, so the CLI writes Intel HEX as the loader does.
  const Result convert = Cli("hex convert - - --format 1 <" + in);
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
  EXPECT_EQ(convert.out, test::ReadFile(in));
}

// A 6 KB file stays a few KB in any format: the image ends with the data.
TEST_F(CliHex, ConvertWithoutSizeSizesTheImageToTheData) {
  // 0x1800 is 6144 bytes; with no --size the image must end at the data, so format 4 writes
  // exactly 6144 bytes and format 10 stays under 8 × 6144 = 49152.
  THexList image = test::Pattern(0x1800);
  const std::string in = dir_.File("in.hex");
  ASSERT_EQ(TFileLoader::SaveFile(in, image, 1), 0);
  for (int format : {4, 10}) {
    const std::string out = dir_.File("out" + std::to_string(format));
    const Result r = Cli("hex convert " + in + " " + out + " --format " + std::to_string(format));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    THexList back(0x1800);
    if (format == 4) {
      EXPECT_EQ(test::ReadFile(out).size(), 0x1800u);
    } else {
      EXPECT_LT(test::ReadFile(out).size(), 0x1800u * 8);
      EXPECT_EQ(TFileLoader::LoadFile(out, back), 0);
      EXPECT_EQ(back.Values(), image.Values());
    }
  }
}

TEST_F(CliHex, DetectOfAnUnreadableFileFailsNamingIt) {
  // A missing file and an empty name under the folder must both fail with exit 1 and empty stdout,
  // the message quoting the path as it was passed.
  for (const std::string& file : {dir_.File("absent.hex"), dir_.File("")}) {
    const Result r = Cli("hex detect " + file);
    EXPECT_EQ(r.exitCode, 1) << file;
    EXPECT_NE(r.err.find(file), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << file;
  }
}

TEST_F(CliHex, ConvertWritesTheImageInTheChosenFormat) {
  THexList image = test::Pattern(0x20000);
  const std::string in = dir_.File("in.hex");
  ASSERT_EQ(TFileLoader::SaveFile(in, image, 1), 0);
  // 0x20000 is 131072, the --size given, so each format holds the whole pattern; format 4 is
  // compared as raw bytes and the others are loaded back.
  for (int format : {1, 4, 5, 7, 9}) {
    const std::string out = dir_.File("out" + std::to_string(format));
    const Result r = Cli("hex convert " + in + " " + out + " --format " + std::to_string(format) +
                         " --size 131072");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    THexList back(0x20000);
    if (format == 4) {
      EXPECT_EQ(test::ReadFile(out), std::string(image.Values().begin(), image.Values().end()));
    } else {
      EXPECT_EQ(TFileLoader::LoadFile(out, back), 0);
      EXPECT_EQ(back.Values(), image.Values()) << format;
    }
  }
}

TEST_F(CliHex, ConvertFailuresSayWhyAndExitNonZero) {
  const std::string good = dir_.File("good.hex");
  test::WriteFile(good, ":02001000ABCD76\r\n:00000001FF\r\n");
  const std::string garbage = dir_.File("garbage.hex");
  test::WriteFile(garbage, "this is no hex file\r\n");
  const std::string out = dir_.File("out.hex");
  struct Case {
    std::string arguments;
    std::string says;
  };
  // The expected message shows the good file's data at address 0x10, so --size 16 leaves it out;
  // --size 40 fails for format 3 because 40 is 2.5 lines of 16 bytes and the third line reads
  // address 0x28 = 40, past the end.
  const Case cases[] = {
      {"hex convert " + garbage + " " + out + " --format 1", "no known hex format"},
      {"hex convert " + good + " " + out + " --format 1 --size 16",
       "the file holds data at or beyond --size 16; give a larger --size, or none to size the "
       "image to the data (" +
           good + ":1: Set Value of Address: 00000010 out of range)"},
      {"hex convert " + good + " " + out + " --format 3 --size 40",
       "code 3 writes every 16-byte line, so --size must be a multiple of 16 "
       "(" +
           out + ": THexList:GetValue:00000028 out of range)"},
      {"hex convert " + good + " " + out + " --format 1 --size 0", "a size of 0 holds no byte"},
      {"hex convert " + dir_.File("absent.hex") + " " + out + " --format 1", "absent.hex"},
      {"hex convert " + good + " " + dir_.File("no/folder/out.hex") + " --format 1",
       "no/folder/out.hex"},
      {"hex convert " + good + " " + out + " --format 11", "--format"},
  };
  for (const Case& c : cases) {
    const Result r = Cli(c.arguments);
    EXPECT_NE(r.exitCode, 0) << c.arguments;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // Four entries means no failing convert left out.hex or any other file behind.
  EXPECT_EQ(dir_.EntryCount(), 4u) << "only the inputs and the captured output";
}

TEST_F(CliHex, EveryCommandHasHelp) {
  // Help must exit 0 and print a usage text on stdout at each level of the command.
  for (const char* command : {"hex --help", "hex detect --help", "hex convert --help"}) {
    const Result r = Cli(command);
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace rizozu
