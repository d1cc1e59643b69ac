// The command line of both programs, run as real processes.

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "programs/DeviceFrames.h"
#include "programs/Programs.h"
#include "support/PtyPair.h"
#include "support/TempDir.h"

namespace {

// One of the two programs under test, used as a parameter by the three suites below. defaultDevice
// serves twice: as text expected in the option list, and as the name of a link that leads the
// program to a pty.
struct Program {
  const char* name;
  std::string path;
  const char* defaultDevice;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Program. Without it a failing test would show the parameter as raw bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// Raw strings keep the backslashes as they are, so the name is the eight characters \\.\COM8.
const Program kClient{"Client", kClientPath, R"(\\.\COM8)"};
const Program kServer{"Server", kServerPath, R"(\\.\COM7)"};

// The expected text is compared character for character, so a change in the programs' wording,
// column widths or option order has to be repeated here. Only the default device differs between
// the two programs.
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
  // When false, the test also demands that standard output stays empty.
  bool showsOptionList;
  // The whole of standard error; with errorIsPrefix, only its beginning.
  std::string error;
  bool errorIsPrefix = false;
};

void PrintTo(const CommandLineCase& testCase, std::ostream* out) { *out << testCase.name; }

// Each name becomes part of a GoogleTest test name, so it may hold only letters and digits and
// must be unique within the table.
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
    {"GroupedDigitsUnderTheClassicLocale",
     {"-b", "115,200"},
     1,
     false,
     "the argument ('115,200') for option '--baudrate' is invalid\n"},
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
  // The result is empty if the program has not ended within ten seconds; the assertion after it
  // stops the test before the status is dereferenced.
  const std::optional<int> status = run.child().waitForExit(milliseconds(10000));
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, testCase.exitStatus);

  const std::string output = run.output();
  const std::string error = run.console();
  if (testCase.showsOptionList) {
    // One record of the logging library's default sink: its prefix, then the list.
    const auto at = output.find("Allowed options:");
    // This has to be fatal, because substr below throws when given npos.
    ASSERT_NE(at, std::string::npos) << output;
    // A missing prefix fails here too: find then gives npos, which is not less than any position.
    EXPECT_LT(output.find("[info]"), at) << output;
    // substr runs to the end of the output, so nothing may follow the list except the two newlines
    // that close the record.
    EXPECT_EQ(output.substr(at), optionList(program) + "\n\n") << output;
    EXPECT_TRUE(logFiles(run.workingDirectory()).empty());
  } else {
    EXPECT_EQ(output, "");
  }
  if (testCase.errorIsPrefix) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(error.rfind(testCase.error, 0), 0u) << error;
    EXPECT_EQ(countOf(error, "\n"), 1u) << error;
    EXPECT_EQ(error.back(), '\n');
  } else {
    EXPECT_EQ(error, testCase.error);
  }
}

// Joins both parts of the parameter, giving for example ServerUnknownOption. Case cannot be
// deduced where the function is handed over as a name generator, so each suite spells it out.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<Program, Case>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

// Combine pairs both programs with each of the 11 cases, which makes 22 tests.
INSTANTIATE_TEST_SUITE_P(BothPrograms, CommandLineTest,
                         ::testing::Combine(::testing::Values(kClient, kServer),
                                            ::testing::ValuesIn(kCommandLineCases)),
                         caseName<CommandLineCase>);

// A locale that is not installed: one line says so, and the program goes on as usual.
class MissingLocaleTest : public ::testing::TestWithParam<Program> {};

TEST_P(MissingLocaleTest, FallsBackToTheClassicLocale) {
  TempDir temp;
  ProgramRun run(GetParam().path, {"-h"}, temp.sub("work"), {"LC_ALL=xx_XX.UTF-8"});
  const std::optional<int> status = run.child().waitForExit(milliseconds(10000));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  const std::string error = run.console();
  // The text between the parentheses is left open; only the beginning and the end of the message
  // are checked.
  EXPECT_EQ(error.rfind("The user's default locale cannot be made (", 0), 0u) << error;
  EXPECT_NE(error.find("); going on with the classic locale.\n"), std::string::npos) << error;
  EXPECT_EQ(countOf(error, "\n"), 1u) << error;
  EXPECT_NE(run.output().find(optionList(GetParam())), std::string::npos);
}

std::string programName(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(BothPrograms, MissingLocaleTest, ::testing::Values(kClient, kServer),
                         programName);

// What the options and their defaults come to on the line. The device is always the default one,
// here a link of that name in the working directory to a pty.
struct SettingsCase {
  const char* name;
  std::vector<std::string> arguments;
  // The address expected in the frames: 261 is 256 + 5 and leaves 5, while -1 has all its low bits
  // set and leaves 255.
  unsigned char unit;
  speed_t speed;
  bool groupingLocale = false;
};

void PrintTo(const SettingsCase& testCase, std::ostream* out) { *out << testCase.name; }

const SettingsCase kSettingsCases[] = {
    {"Defaults", {}, 100, B115200},
    // The unit address is cut to its low eight bits.
    {"Address261", {"--address=261"}, 5, B115200},
    {"AddressMinusOne", {"--address=-1"}, 255, B115200},
    {"BaudRate9600", {"-b", "9600"}, 100, B9600},
    {"GroupedDigitsUnderTheUsersLocale", {"-b", "115,200"}, 100, B115200, true},
};

class SettingsTest : public ::testing::TestWithParam<std::tuple<Program, SettingsCase>> {
 protected:
  // The line starts out wrong in every setting that a pty keeps.
  void SetUp() override {
    termios line{};
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &line), 0);
    ::cfsetspeed(&line, B1200);
    line.c_cflag |= CSTOPB | CRTSCTS;
    line.c_iflag |= IXOFF;
    ASSERT_EQ(::tcsetattr(pty.masterFd(), TCSANOW, &line), 0);
  }

  // Makes a locale that groups digits with a comma; gives the environment that selects it.
  std::vector<std::string> groupingEnvironment() {
    const std::string folder = temp.sub("locales");
    ProgramRun localedef(LOCALEDEF_PATH, {"-i", "en_US", "-f", "ISO-8859-1", folder + "/grouping"},
                         folder);
    // An empty optional is unequal to 0, so a time-out fails here as well as a bad exit status.
    // ASSERT cannot be used, as it needs a function that returns void.
    EXPECT_EQ(localedef.child().waitForExit(milliseconds(60000)), 0) << localedef.console();
    // glibc looks in LOCPATH for a directory named like the locale, here the one just built.
    return {"LOCPATH=" + folder, "LC_ALL=grouping"};
  }

  PtyPair pty;
  TempDir temp;
};

TEST_P(SettingsTest, DeviceAddressLineAndLevel) {
  const auto& [program, testCase] = GetParam();
  const std::string work = temp.sub("work", true);
  // A backslash is an ordinary character in a POSIX file name, so the Windows device name works as
  // a relative path. The link must exist before the program starts in this directory.
  std::filesystem::create_symlink(pty.name(), work + "/" + program.defaultDevice);
  ProgramRun run(program.path, testCase.arguments, work,
                 testCase.groupingLocale ? groupingEnvironment() : kClassicEnvironment);
  const auto nextFrame = [this] { return hex(pty.receive(kRequestSize, milliseconds(5000))); };

  // The roles differ: the client speaks first and needs an answer before its second request, while
  // the server only replies.
  if (program.path == kClientPath) {
    ASSERT_EQ(nextFrame(), hex(initRequest(testCase.unit))) << run.console();
    pty.send(initReply(testCase.unit));
    // Any address but its own would move the radar away from the client.
    EXPECT_EQ(nextFrame(), hex(setAddressRequest(testCase.unit))) << run.console();
  } else {
    // The server sends nothing unasked, so its open descriptor on the pty is the sign that it has
    // reached the device.
    ASSERT_TRUE(
        waitUntil([&] { return holdsOpen(run.child().pid(), pty.name()); }, milliseconds(5000)))
        << run.console();
    pty.send(initRequest(testCase.unit));
    ASSERT_EQ(nextFrame(), hex(initReply(testCase.unit))) << run.console();
  }

  // Read only after a frame has come from the program, when it has already opened the line. The
  // master side of a Linux pty reports the settings made on the other side.
  termios line{};
  ASSERT_EQ(::tcgetattr(pty.masterFd(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), testCase.speed);
  EXPECT_FALSE(line.c_cflag & CSTOPB) << "two stop bits";
  EXPECT_FALSE(line.c_cflag & CRTSCTS) << "hardware flow control";
  EXPECT_FALSE(line.c_iflag & (IXON | IXOFF)) << "software flow control";

  // Only level 0, the default, shows the frames.
  EXPECT_TRUE(run.waitForConsole("SENT: ", 1, milliseconds(5000))) << run.console();
  EXPECT_TRUE(run.child().running());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SettingsTest,
                         ::testing::Combine(::testing::Values(kClient, kServer),
                                            ::testing::ValuesIn(kSettingsCases)),
                         caseName<SettingsCase>);

}  // namespace
