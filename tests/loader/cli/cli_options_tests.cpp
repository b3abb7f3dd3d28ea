#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilmet::cli {
namespace {

TEST(CliOptions, DefaultsAreTheWindowsStartValues) {
  const ParseResult r = ParseArguments({"COM1"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.port_item_index, 0);
  EXPECT_EQ(r.options.speed_item_index, 2);  // 9600
  EXPECT_FALSE(r.options.verify_write);
  EXPECT_FALSE(r.options.verify_read);
  EXPECT_EQ(r.options.retries, 3);
  EXPECT_EQ(r.options.data_range.from, 0x0000);
  EXPECT_EQ(r.options.data_range.to, 0x1EFF);
  EXPECT_EQ(r.options.hex_words.from, 0x0003);
  EXPECT_EQ(r.options.hex_words.to, 0x1DFF);
  EXPECT_TRUE(r.options.actions.empty());
}

TEST(CliOptions, PortsAreComNumbersOrDevicePaths) {
  const struct {
    const char* port;
    int item_index;
  } cases[] = {{"COM1", 0}, {"com9", 8}, {"Com3", 2}, {"/dev/ttyUSB0", -1}, {"/tmp/pty", -1}};
  for (const auto& c : cases) {
    const ParseResult r = ParseArguments({c.port});
    ASSERT_TRUE(r.ok) << c.port << ": " << r.error;
    EXPECT_EQ(r.options.port, c.port);
    EXPECT_EQ(r.options.port_item_index, c.item_index) << c.port;
  }
}

TEST(CliOptions, EveryRateOfTheSpeedListHasItsIndex) {
  const int rates[] = {2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  for (int i = 0; i < 11; ++i) {
    const ParseResult r = ParseArguments({"-b", std::to_string(rates[i]), "COM2"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.speed_item_index, i) << rates[i];
  }
  EXPECT_FALSE(ParseArguments({"-b", "300", "COM2"}).ok);
}

TEST(CliOptions, ActionsKeepTheirOrderAndTheirFiles) {
  const ParseResult r =
      ParseArguments({"-x", "before.hex", "--write-hex", "a.hex", "-d", "b.dat",
                      "--read-data=c.dat", "-wd.hex", "/dev/ttyS1", "-v", "--verify-read", "-n",
                      "0", "-R", "16-0x1F", "--words=0x10-0x1F", "--skip-blank", "--per-word"});
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<Action> expected = {{ActionKind::ReadHex, "before.hex"},
                                        {ActionKind::WriteHex, "a.hex"},
                                        {ActionKind::WriteData, "b.dat"},
                                        {ActionKind::ReadData, "c.dat"},
                                        {ActionKind::WriteHex, "d.hex"}};
  ASSERT_EQ(r.options.actions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.options.actions[i].kind, expected[i].kind) << i;
    EXPECT_EQ(r.options.actions[i].path, expected[i].path) << i;
  }
  EXPECT_EQ(r.options.port, "/dev/ttyS1");
  EXPECT_TRUE(r.options.verify_write);
  EXPECT_TRUE(r.options.verify_read);
  EXPECT_EQ(r.options.retries, 0);
  EXPECT_EQ(r.options.data_range.from, 16);
  EXPECT_EQ(r.options.data_range.to, 0x1F);
  EXPECT_EQ(r.options.hex_words.from, 0x10);
  EXPECT_TRUE(r.options.skip_blank);
  EXPECT_TRUE(r.options.per_word);
  EXPECT_FALSE(ParseArguments({"COM2"}).options.per_word);
}

TEST(CliOptions, HelpAndVersionNeedNoPort) {
  EXPECT_TRUE(ParseArguments({"--help"}).options.help);
  EXPECT_TRUE(ParseArguments({"-h"}).options.help);
  EXPECT_TRUE(ParseArguments({"--version"}).options.version);
}

TEST(CliOptions, AFileNamedLikeAnOptionFollowsTwoDashes) {
  const ParseResult r = ParseArguments({"-w", "-odd.hex", "--", "/dev/ttyS0"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.actions[0].path, "-odd.hex");
  EXPECT_EQ(r.options.port, "/dev/ttyS0");
}

TEST(CliOptions, RangesAreCheckedAgainstTheAddressMap) {
  const struct {
    const char* option;
    const char* value;
    bool ok;
  } cases[] = {
      {"--range", "0-0xFFFF", true},     {"--range", "0x10000-0x10000", false},
      {"--range", "5-5", true},          {"--range", "6-5", false},
      {"--range", "5", false},           {"--range", "-5", false},
      {"--range", "0x-5", false},        {"--range", "1e3-2000", false},
      {"--words", "3-0x1DFF", true},     {"--words", "2-0x10", false},
      {"--words", "0x10-0x1E00", false}, {"--retries", "1000000", true},
      {"--retries", "1000001", false},   {"--retries", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseArguments({c.option, c.value, "COM1"}).ok, c.ok) << c.option << " " << c.value;
  }
}

}  // namespace
}  // namespace quilmet::cli
