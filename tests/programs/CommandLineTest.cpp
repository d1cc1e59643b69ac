// The command line of both programs, run as real processes.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "device/Radar.h"
#include "programs/Programs.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace {

struct Program {
  const char* name;
  std::string path;
  const char* defaultDevice;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program kClient{"Client", kClientPath, R"(\\.\COM8)"};
const Program kServer{"Server", kServerPath, R"(\\.\COM7)"};

std::string optionList(const Program& program) {
  return std::string("Allowed options:\n") +
         "  -h [ --help ]         print usage message\n"
         "  -a [ --address ] arg  modbus unit address '1-127'\n"
         "  -d [ --device ] arg   serial device '" +
         program.defaultDevice +
         "' or '/dev/ttyUSB0'\n"
         "  -b [ --baudrate ] arg serial baudrate '115200'\n"
         "  -v [ --verbose ] arg  debug information level '0-3' 0=debug, 3=error\n";
}

constexpr char kMissingDevice[] = "/dev/radar-test-no-such-port";

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitStatus;
  bool showsOptionList;
  // The whole of standard error; with errorIsPrefix, only its beginning.
  std::string error;
  bool errorIsPrefix = false;
};

void PrintTo(const CommandLineCase& testCase, std::ostream* out) { *out << testCase.name; }

const CommandLineCase kCommandLineCases[] = {
    {"Help", {"-h"}, 0, true, ""},
    {"LongHelp", {"--help"}, 0, true, ""},
    {"HelpWithValidOptions", {"--help", "-a", "5", "-d", kMissingDevice, "-v", "3"}, 0, true, ""},
    {"UnknownOption", {"--bogus"}, 1, false, "unrecognised option '--bogus'\n"},
    {"MissingValue", {"-a"}, 1, false, "the required argument for option '--address' is missing\n"},
    {"ValueIsNoNumber",
     {"-b", "fast"},
     1,
     false,
     "the argument ('fast') for option '--baudrate' is invalid\n"},
    {"LevelIsNoNumber",
     {"--verbose=high"},
     1,
     false,
     "the argument ('high') for option '--verbose' is invalid\n"},
    {"OptionGivenTwice",
     {"-v", "1", "-v", "2"},
     1,
     false,
     "option '--verbose' cannot be specified more than once\n"},
    {"HelpWithUnknownOption", {"-h", "--bogus"}, 1, false, "unrecognised option '--bogus'\n"},
    {"DeviceDoesNotExist", {"-d", kMissingDevice}, 1, false, "open", true},
};

class CommandLineTest : public ::testing::TestWithParam<std::tuple<Program, CommandLineCase>> {};

TEST_P(CommandLineTest, ExitStatusOutputAndError) {
  const auto& [program, testCase] = GetParam();
  TempDir temp;
  ProgramRun run(program.path, testCase.arguments, temp.sub("work"));
  const std::optional<int> status = run.child().waitForExit(milliseconds(10000));
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, testCase.exitStatus);

  const std::string output = run.output();
  const std::string error = run.console();
  if (testCase.showsOptionList) {
    // One record of the logging library's default sink: its prefix, then the list.
    const auto at = output.find("Allowed options:");
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_LT(output.find("[info]"), at) << output;
    EXPECT_EQ(output.substr(at), optionList(program) + "\n\n") << output;
    EXPECT_TRUE(logFiles(run.workingDirectory()).empty());
  } else {
    EXPECT_EQ(output, "");
  }
  if (testCase.errorIsPrefix) {
    EXPECT_EQ(error.rfind(testCase.error, 0), 0u) << error;
    EXPECT_EQ(countOf(error, "\n"), 1u) << error;
    EXPECT_EQ(error.back(), '\n');
  } else {
    EXPECT_EQ(error, testCase.error);
  }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Program, CommandLineCase>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, CommandLineTest,
                         ::testing::Combine(::testing::Values(kClient, kServer),
                                            ::testing::ValuesIn(kCommandLineCases)),
                         caseName);

// A locale that is not installed: one line says so, and the program goes on as usual.
class MissingLocaleTest : public ::testing::TestWithParam<Program> {};

TEST_P(MissingLocaleTest, FallsBackToTheClassicLocale) {
  TempDir temp;
  ProgramRun run(GetParam().path, {"-h"}, temp.sub("work"), {"LC_ALL=xx_XX.UTF-8"});
  const std::optional<int> status = run.child().waitForExit(milliseconds(10000));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  const std::string error = run.console();
  EXPECT_EQ(error.rfind("The user's default locale cannot be made (", 0), 0u) << error;
  EXPECT_NE(error.find("); going on with the classic locale.\n"), std::string::npos) << error;
  EXPECT_EQ(countOf(error, "\n"), 1u) << error;
  EXPECT_NE(run.output().find(optionList(GetParam())), std::string::npos);
}

std::string programName(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(BothPrograms, MissingLocaleTest, ::testing::Values(kClient, kServer),
                         programName);

// Without options the programs use unit 100 on their default device, here a link of that
// name in the working directory to a pty; the unit address is cut to its low eight bits.
using Bytes = std::vector<unsigned char>;

Bytes initFrame(unsigned char address) {
  Bytes frame{address, 0x41, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::uint16_t crc = Quastel::Radar::crc16(frame.data(), frame.size());
  frame.push_back(static_cast<unsigned char>(crc & 0xFF));
  frame.push_back(static_cast<unsigned char>(crc >> 8));
  return frame;
}

struct AddressCase {
  const char* name;
  Program program;
  std::vector<std::string> arguments;
  unsigned char unit;
};

void PrintTo(const AddressCase& testCase, std::ostream* out) { *out << testCase.name; }

const AddressCase kAddressCases[] = {
    {"ClientDefaults", kClient, {}, 100},
    {"Client356", kClient, {"--address=356"}, 100},
    {"ClientMinusOne", kClient, {"--address=-1"}, 255},
    {"ServerDefaults", kServer, {}, 100},
    {"Server356", kServer, {"--address=356"}, 100},
    {"ServerMinusOne", kServer, {"--address=-1"}, 255},
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, DefaultDeviceAndUnitAddress) {
  const AddressCase& testCase = GetParam();
  PtyPair pty;
  TempDir temp;
  const std::string work = temp.sub("work", true);
  std::filesystem::create_symlink(pty.name(), work + "/" + testCase.program.defaultDevice);
  ProgramRun run(testCase.program.path, testCase.arguments, work);
  if (testCase.program.path == kClientPath) {
    // The client's first frame is its init request.
    EXPECT_EQ(pty.receive(11, milliseconds(5000)), initFrame(testCase.unit)) << run.console();
  } else {
    ASSERT_TRUE(
        waitUntil([&] { return holdsOpen(run.child().pid(), pty.name()); }, milliseconds(5000)))
        << run.console();
    pty.send(initFrame(testCase.unit));
    EXPECT_EQ(pty.receive(11, milliseconds(2000)), initFrame(testCase.unit)) << run.console();
  }
  EXPECT_TRUE(run.child().running());
}

std::string addressName(const ::testing::TestParamInfo<AddressCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, AddressTest, ::testing::ValuesIn(kAddressCases),
                         addressName);

}  // namespace
