// Integer text, the range rules, and the dialog filter conversion.
#include <gtest/gtest.h>

#include <ostream>

#include "ui/file_dialogs.h"
#include "ui/range_rules.h"

namespace quilmet {
namespace {

struct ParseCase {
  const char* text;
  std::optional<int32_t> value;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << "text '";
  for (const char* p = c.text; *p != '\0'; ++p) {
    if (*p == '\t') {
      *out << "\\t";
    } else {
      *out << *p;
    }
  }
  *out << "'";
}

class ParseIntegerTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIntegerTextTest, ReadsLikeThePlatform) {
  EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIntegerTextTest,
    ::testing::Values(ParseCase{"0", 0}, ParseCase{"7935", 7935}, ParseCase{"  42", 42},
                      ParseCase{"+5", 5}, ParseCase{"-1", -1}, ParseCase{"$1F", 31},
                      ParseCase{"$1f", 31}, ParseCase{"0x1E00", 0x1E00}, ParseCase{"0X10", 16},
                      ParseCase{"-$10", -16}, ParseCase{"2147483647", 2147483647},
                      ParseCase{"-2147483648", INT32_MIN}, ParseCase{"$FFFFFFFF", -1},
                      ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt},
                      ParseCase{"abc", std::nullopt}, ParseCase{"12 ", std::nullopt},
                      ParseCase{"1 2", std::nullopt}, ParseCase{"-", std::nullopt},
                      ParseCase{"$", std::nullopt}, ParseCase{"0x", std::nullopt},
                      ParseCase{"$G", std::nullopt}, ParseCase{"2147483648", std::nullopt},
                      ParseCase{"-2147483649", std::nullopt}, ParseCase{"$100000000", std::nullopt},
                      ParseCase{"1.5", std::nullopt}, ParseCase{"\t1", std::nullopt},
                      ParseCase{"99999999999999999999", std::nullopt}));

TEST(RangeRules, FromMustLieBetweenZeroAndTo) {
  EXPECT_EQ(AcceptRangeFrom("0", 8191), 0);
  EXPECT_EQ(AcceptRangeFrom("8191", 8191), 8191);
  EXPECT_EQ(AcceptRangeFrom("8000", 8191), 8000);  // above 7935 while To is 8191
  EXPECT_EQ(AcceptRangeFrom("8192", 8191), std::nullopt);
  EXPECT_EQ(AcceptRangeFrom("-1", 8191), std::nullopt);
  EXPECT_EQ(AcceptRangeFrom("x", 8191), std::nullopt);
}

TEST(RangeRules, ToMustLieBetweenFromAndTheLastEepromByte) {
  EXPECT_EQ(AcceptRangeTo("7935", 0), 7935);
  EXPECT_EQ(AcceptRangeTo("7936", 0), std::nullopt);
  EXPECT_EQ(AcceptRangeTo("7935", 8000), std::nullopt);
  EXPECT_EQ(AcceptRangeTo("10", 10), 10);
  EXPECT_EQ(AcceptRangeTo("9", 10), std::nullopt);
  EXPECT_EQ(AcceptRangeTo("$1EFF", 0), 0x1EFF);
}

TEST(DialogFilter, BarFormBecomesQtForm) {
  EXPECT_EQ(ConvertDialogFilter(
                QStringLiteral("intel HEX soubory (*.hex)|*.hex|všechny soubory (*.*)|*.*")),
            QStringLiteral("intel HEX soubory (*.hex);;všechny soubory (*.*)"));
  EXPECT_EQ(ConvertDialogFilter(QStringLiteral(
                "datove soubory (EEPROM/FLASH)(*.dat)|*.dat|všechny soubory (*.*)|*.*")),
            QStringLiteral("datove soubory (EEPROM/FLASH)(*.dat);;všechny soubory (*.*)"));
  // The trailing bar adds no entry.
  EXPECT_EQ(ConvertDialogFilter(QStringLiteral("datovy soubor (*.dat)|*.dat|")),
            QStringLiteral("datovy soubor (*.dat)"));
  EXPECT_EQ(ConvertDialogFilter(QStringLiteral("WorkSpace (*.wks)|*.wks")),
            QStringLiteral("WorkSpace (*.wks)"));
  // A description without its patterns gets them; several patterns are split by blanks.
  EXPECT_EQ(ConvertDialogFilter(QStringLiteral("obrazy|*.hex;*.dat")),
            QStringLiteral("obrazy (*.hex *.dat)"));
}

}  // namespace
}  // namespace quilmet
