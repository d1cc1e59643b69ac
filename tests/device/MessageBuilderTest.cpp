/*
 * Pins down the text a MessageBuilder makes from labels and numbers, with attention to number base
 * and locale. Each table row holds one chain of insertions and its expected text under two
 * locales, and a test for each locale replays the chain on a fresh builder. The remaining tests
 * cover state: the base belongs to one builder, str() leaves the text in place, and the locale is
 * fixed at construction.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <locale>
#include <ostream>
#include <string>

#include "DeviceTestSupport.h"
#include "device/MessageBuilder.h"

namespace {

using devicetest::groupingLocale;
using devicetest::ScopedGlobalLocale;
using Quastel::MessageBuilder;

struct BuildCase {
  std::string name;
  // Takes the builder by reference, so the same chain can be replayed on a new builder for each
  // locale.
  std::function<void(MessageBuilder&)> insert;
  std::string classic;   // under the classic locale
  std::string grouping;  // under a locale that groups by three with a comma
};

// Names the case in test output.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// Grouping counts digits in the current base, not the size of the value: 0xA001 has four hex
// digits and becomes a,001, while 0x0FFF prints as fff and gets no comma. A byte needs at most
// three digits in decimal and two in hex, so it is never split.
const BuildCase kBuildCases[] = {
    {"DecimalByDefault", [](MessageBuilder& b) { b << 251; }, "251", "251"},
    {"HexIsLowerCaseWithoutPrefix",
     [](MessageBuilder& b) { b << std::hex << 65 << ' ' << 255 << ' ' << 0; }, "41 ff 0",
     "41 ff 0"},
    {"DecAfterHex", [](MessageBuilder& b) { b << std::hex << 255 << std::dec << ' ' << 255; },
     "ff 255", "ff 255"},
    {"BasePersistsAcrossLabels", [](MessageBuilder& b) { b << std::hex << 26 << " then " << 26; },
     "1a then 1a", "1a then 1a"},
    {"LabelsAndStringsUnchanged",
     [](MessageBuilder& b) { b << "CRC Error. Received:" << std::string(" 1,2 ") << 'x'; },
     "CRC Error. Received: 1,2 x", "CRC Error. Received: 1,2 x"},
    {"FourHexDigitsGrouped", [](MessageBuilder& b) { b << std::hex << 0xA001; }, "a001", "a,001"},
    {"ThreeHexDigitsNotGrouped", [](MessageBuilder& b) { b << std::hex << 0x0FFF; }, "fff", "fff"},
    {"UnsignedDecimalGrouped", [](MessageBuilder& b) { b << std::dec << 115200u; }, "115200",
     "115,200"},
    {"ByteValuesNeverGrouped", [](MessageBuilder& b) { b << 255 << ' ' << std::hex << 255; },
     "255 ff", "255 ff"},
};

class MessageBuilderCases : public ::testing::TestWithParam<BuildCase> {};

TEST_P(MessageBuilderCases, UnderTheClassicLocale) {
  // The locale has to be in place before the builder is constructed; swapping these two lines
  // would test the locale in force earlier.
  ScopedGlobalLocale classic(std::locale::classic());
  MessageBuilder builder;
  GetParam().insert(builder);
  EXPECT_EQ(builder.str(), GetParam().classic);
}

TEST_P(MessageBuilderCases, UnderAGroupingLocale) {
  ScopedGlobalLocale grouping(groupingLocale());
  MessageBuilder builder;
  GetParam().insert(builder);
  EXPECT_EQ(builder.str(), GetParam().grouping);
}

// The suite has two TEST_P bodies, so the nine rows run as 18 tests.
INSTANTIATE_TEST_SUITE_P(Insertions, MessageBuilderCases, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) {
                           return info.param.name;
                         });

// std::hex stays in force within one builder but must not leak into the next: the same 26 reads 1a
// in the first and 26 in the second.
TEST(MessageBuilder, ANewBuilderStartsInDecimalAgain) {
  MessageBuilder first;
  first << std::hex << 26;
  MessageBuilder second;
  second << 26;
  EXPECT_EQ(first.str(), "1a");
  EXPECT_EQ(second.str(), "26");
}

TEST(MessageBuilder, StrKeepsTheTextAndLaterInsertionsAppend) {
  MessageBuilder builder;
  builder << "Slave Error. Received:" << 101;
  EXPECT_EQ(builder.str(), "Slave Error. Received:101");
  // The second call shows that reading the text does not empty the builder.
  EXPECT_EQ(builder.str(), "Slave Error. Received:101");
  builder << " Expected:" << 100;
  EXPECT_EQ(builder.str(), "Slave Error. Received:101 Expected:100");
}

// The stream takes the global locale when the builder is made, not when a number goes in.
TEST(MessageBuilder, KeepsTheLocaleOfItsCreation) {
  ScopedGlobalLocale classic(std::locale::classic());
  MessageBuilder madeUnderClassic;
  {
    ScopedGlobalLocale grouping(groupingLocale());
    MessageBuilder madeUnderGrouping;
    // The grouping locale is the global one at this point, yet the number goes into a stream that
    // was made under the classic one.
    madeUnderClassic << 115200;
    madeUnderGrouping << 115200;
    // Proves that the grouping locale was really in force, without which the check of
    // madeUnderClassic would mean nothing.
    EXPECT_EQ(madeUnderGrouping.str(), "115,200");
  }
  EXPECT_EQ(madeUnderClassic.str(), "115200");
}

}  // namespace
