// The UART line driver: exact register writes and the waits between them.
#include "line_driver.h"

#include <gtest/gtest.h>

#include "icsp_fakes.h"

namespace brantok_test {
namespace {

using brantok::IcspLines;

struct LineDriverTest : ::testing::Test {
  Recorder rec;
  IcspLines lines{rec, rec, brantok::Timing{3, 1000, 777}};
};

TEST_F(LineDriverTest, InitUartProgramsTheRegistersInOrder) {
  brantok::InitUart(lines, 0x2E8);
  const std::vector<Event> expected = {Write(0x2E9, 0x00), Write(0x2EB, 0x80), Write(0x2E8, 0x01),
                                       Write(0x2E9, 0x00), Write(0x2EB, 0x43), Write(0x2EA, 0xC7),
                                       Write(0x2EC, 0x08)};
  EXPECT_EQ(rec.events, expected);
}

TEST_F(LineDriverTest, SetLinesWritesClockAndDataTogetherWithOtherBitsClear) {
  struct Case {
    bool dtr, rts;
    uint8_t mcr;
  };
  for (const Case& c : {Case{false, false, 0x00}, Case{true, false, 0x01}, Case{false, true, 0x02},
                        Case{true, true, 0x03}}) {
    rec.events.clear();
    brantok::SetLines(lines, 0x3F8, c.dtr, c.rts);
    EXPECT_EQ(rec.events, std::vector<Event>{Write(0x3FC, c.mcr)}) << c.dtr << c.rts;
  }
}

TEST_F(LineDriverTest, SetPowerOnWritesLineControlOnly) {
  brantok::SetPower(lines, 0x3F8, true);
  EXPECT_EQ(rec.events, std::vector<Event>{Write(0x3FB, 0x43)});
}

TEST_F(LineDriverTest, SetPowerOffClearsBreakThenDropsClockAndData) {
  brantok::SetPower(lines, 0x3F8, false);
  EXPECT_EQ(rec.events, (std::vector<Event>{Write(0x3FB, 0x03), Write(0x3FC, 0x00)}));
}

TEST_F(LineDriverTest, ReadDataLineLooksAtDsrOnly) {
  struct Case {
    uint8_t msr;
    bool expected;
  };
  for (const Case& c : {Case{0x20, true}, Case{0xFF, true}, Case{0xDF, false}, Case{0x00, false}}) {
    rec.msr = [&](int) { return c.msr; };
    rec.events.clear();
    EXPECT_EQ(brantok::ReadDataLine(lines, 0x2F8), c.expected) << int(c.msr);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, Event::kRead);
    EXPECT_EQ(rec.events[0].address, 0x2FE);
  }
}

TEST_F(LineDriverTest, ClockBitHoldsTheDataBitThroughBothHalves) {
  lines.timing.Time1 = 1;
  brantok::ClockBit(lines, 0x3F8, false);
  EXPECT_EQ(rec.events,
            (std::vector<Event>{Write(0x3FC, 0x01), Wait(1), Write(0x3FC, 0x00), Wait(1)}));
  rec.events.clear();
  brantok::ClockBit(lines, 0x3F8, true);
  EXPECT_EQ(rec.events,
            (std::vector<Event>{Write(0x3FC, 0x03), Wait(1), Write(0x3FC, 0x02), Wait(1)}));
}

TEST_F(LineDriverTest, EnterProgramModeCyclesThePowerWithLinesLow) {
  brantok::EnterProgramMode(lines, 0x2F8);
  EXPECT_EQ(rec.events, (std::vector<Event>{Write(0x2FB, 0x03), Write(0x2FC, 0x00), Wait(777),
                                            Write(0x2FB, 0x43), Wait(777)}));
}

TEST(PortTable, KnowsComOneToFourOnly) {
  EXPECT_EQ(brantok::PortBaseForCom(1), 0x3F8);
  EXPECT_EQ(brantok::PortBaseForCom(2), 0x2F8);
  EXPECT_EQ(brantok::PortBaseForCom(3), 0x3E8);
  EXPECT_EQ(brantok::PortBaseForCom(4), 0x2E8);
  EXPECT_EQ(brantok::PortBaseForCom(0), 0);
  EXPECT_EQ(brantok::PortBaseForCom(5), 0);
}

TEST(PortTable, ParameterMustBeExactlyOneDigit) {
  struct Case {
    const char* text;
    uint16_t base;
  };
  for (const Case& c :
       {Case{"1", 0x3F8}, Case{"2", 0x2F8}, Case{"3", 0x3E8}, Case{"4", 0x2E8}, Case{"01", 0},
        Case{" 2", 0}, Case{"2 ", 0}, Case{"5", 0}, Case{"0", 0}, Case{"COM2", 0}, Case{"", 0}}) {
    EXPECT_EQ(brantok::PortBaseForParameter(c.text), c.base) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace brantok_test
