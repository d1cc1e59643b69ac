/*
 * Asks a Logger for its contract by name, through a const and a non-const pointer, and expects the
 * object's own IContract pointer for the exact type name and null for the near misses. The names
 * are derived from typeid at run time, since their text is up to the compiler. A separate test
 * checks that the ILogger and IContract parts of a Logger share one address.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "logging/IContract.h"
#include "logging/ILogger.h"
#include "logging/Logger.h"

namespace {

struct QueryCase {
  const char* label;
  std::string name;  // ignored when isNull
  bool isNull;
  bool found;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }

std::string contractName() { return typeid(Ormide8::IContract).name(); }

// Changes the case of the first letter and leaves the rest, so the result differs from the name in
// one character: "N7Ormide89IContractE" becomes "n7Ormide89IContractE".
std::string otherCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      break;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      break;
    }
  }
  return name;
}

// Nothing is logged here, so the Logger makes no file and needs no sandbox.
class QueryContractTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryContractTest, BothFormsAnswerAlike) {
  Logger logger(0);
  Ormide8::IContract* contract = &logger;
  const Ormide8::IContract* constContract = &logger;
  const char* name = GetParam().isNull ? nullptr : GetParam().name.c_str();
  Ormide8::IContract* expected = GetParam().found ? contract : nullptr;
  EXPECT_EQ(contract->queryContract(name), expected);
  EXPECT_EQ(constContract->queryContract(name), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, QueryContractTest,
    ::testing::Values(QueryCase{"Null", "", true, false},
                      QueryCase{"ExactName", contractName(), false, true},
                      QueryCase{"OtherCase", otherCase(contractName()), false, false},
                      QueryCase{"OneMore", contractName() + "x", false, false},
                      QueryCase{"OneLess", contractName().substr(0, contractName().size() - 1),
                                false, false},
                      QueryCase{"Empty", "", false, false},
                      QueryCase{"LoggerName", typeid(Ormide8::ILogger).name(), false, false}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.label; });

TEST(Contract, AnILoggerStartsWithItsContract) {
  Logger logger(0);
  Ormide8::ILogger* asLogger = &logger;
  Ormide8::IContract* asContract = asLogger;
  // The casts to void* compare the raw addresses. Typed pointers would be converted to IContract
  // first and compare equal at whatever offset the base lay.
  EXPECT_EQ(static_cast<void*>(asContract), static_cast<void*>(asLogger));
}

}  // namespace
