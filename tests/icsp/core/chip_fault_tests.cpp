// brantok's whole run, from the command line to the exit code, against the
// simulated chip with its faults: nothing attached, the data line stuck low or
// high, a cell that will not program. Every one must end in the red error
// block, exit code 1 and the lines switched off (no programming voltage, clock
// and data low), seen both in the chip and in the last register writes.
#include <gtest/gtest.h>

#include <string>

#include "brantok_harness.h"
#include "chip_port.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"

namespace brantok_reliability {
namespace {

constexpr uint16_t kCom2 = 0x2F8;
constexpr uint16_t kLineControl = kCom2 + 3;
constexpr uint16_t kModemControl = kCom2 + 4;
constexpr uint8_t kBreak = 0x40;
constexpr uint8_t kDtrRts = 0x03;

struct ChipFault {
  const char* name;
  sim::Pic16f87xFault fault;
  int stuck_cell;          // -1: none
  const char* device_row;  // row 1 of the screen
};

void PrintTo(const ChipFault& c, std::ostream* out) {
  *out << c.name;
}

const ChipFault kFaults[] = {
    {"NoChip", sim::Pic16f87xFault::kNoChip, -1,
     "                       mikroradic: neidentifikovany s ID cislem:16383"},
    {"DataStuckLow", sim::Pic16f87xFault::kDataStuckLow, -1,
     "                       mikroradic: neidentifikovany s ID cislem:0"},
    {"DataStuckHigh", sim::Pic16f87xFault::kDataStuckHigh, -1,
     "                       mikroradic: neidentifikovany s ID cislem:16383"},
    {"CellThatWillNotProgram", sim::Pic16f87xFault::kNone, 1,
     "                       mikroradic: PIC16F877 , rev.number: 1"},
};

class ChipFaultTest : public testing::TestWithParam<ChipFault>, protected SimulatedRunParts {};

// Exit 1 for a chip that answers, 5 when none does.
TEST_P(ChipFaultTest, EndsWithTheErrorBlockExitOneOrFiveAndTheLinesOff) {
  const ChipFault& c = GetParam();
  ASSERT_TRUE(folder.ok());
  sim::Pic16f87xOptions options;
  options.fault = c.fault;
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, clock, options);
  if (c.stuck_cell >= 0) chip.AddStuckCell(c.stuck_cell);
  RecordingUart uart(&chip);
  brantok_test::ChipPort port(uart, clock);
  CountingOpener opener(*port.registers());
  const std::string path = folder.Path("image.hex");
  // Words that no fault can pass by chance: neither all zeros nor all ones.
  ASSERT_TRUE(WriteFile(path, HexText({{0, 0x0123}, {1, 0x2A55}, {2, 0x1234}})));

  brantok::Programmer programmer(time, screen, keys, opener);
  EXPECT_EQ(brantok::RunBrantok({"--yes", path, "2"}, programmer),
            c.fault == sim::Pic16f87xFault::kNone ? brantok::kExitProgrammingFailed
                                                  : brantok::kExitNoChip);

  EXPECT_EQ(opener.opens, 1);
  ASSERT_EQ(keys.snapshots.size(), 1U);  // the key after the error block
  const brantok::TextScreen& at_key = keys.snapshots.back();
  EXPECT_EQ(Trimmed(at_key, 1), c.device_row);
  EXPECT_EQ(Trimmed(at_key, 20), "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
  EXPECT_EQ(at_key.At(24, 20).colour, 12);
  EXPECT_EQ(Trimmed(at_key, 23), "                   a pokuste se znovu zahajit programovani...");
  // The run stopped at the first verify.
  EXPECT_EQ(screen.RowText(10).substr(1, 27), "Zapis do FLASH   :   HOTOVO");
  EXPECT_EQ(screen.RowText(11).substr(1, 26), "Overovani FLASH  :   CHYBA");

  // The last register writes leave the break off and DTR, RTS low...
  const int lcr = uart.LastWrite(kLineControl);
  const int mcr = uart.LastWrite(kModemControl);
  ASSERT_GE(lcr, 0);
  ASSERT_GE(mcr, 0);
  EXPECT_EQ(lcr & kBreak, 0);
  EXPECT_EQ(mcr & kDtrRts, 0);
  // ...and the chip agrees.
  EXPECT_FALSE(chip.vpp());
  EXPECT_FALSE(chip.clock_line());
  EXPECT_FALSE(chip.data_line_out());
  EXPECT_FALSE(chip.programming_mode());
  // Nothing was done to the port after the lines went off (the FT232R
  // samples DSR as it applies each byte; only writes count there).
  if (!brantok_test::ChipPort::kOnFtdi) {
    EXPECT_TRUE(uart.accesses.back().write);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ChipFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<ChipFault>& info) {
                           return std::string(info.param.name);
                         });

// A fault that appears in the middle of the run (the module pulled out after
// the identification) ends the same way.
class ChipFaultMidRun : public testing::Test, protected SimulatedRunParts {};

TEST_F(ChipFaultMidRun, DataLineLostAfterTheWriteStageFailsTheVerify) {
  ASSERT_TRUE(folder.ok());
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, clock);

  // Drops the data line once the first programming cycle has run.
  class FailingLater : public brantok::UartRegisters {
   public:
    explicit FailingLater(sim::Pic16f87xSimulator& chip) : chip_(chip) {}
    void WritePort(uint16_t address, uint8_t value) override {
      if (chip_.program_cycles() >= 3) chip_.set_fault(sim::Pic16f87xFault::kNoChip);
      chip_.WritePort(address, value);
    }
    uint8_t ReadPort(uint16_t address) override { return chip_.ReadPort(address); }

   private:
    sim::Pic16f87xSimulator& chip_;
  } failing(chip);
  RecordingUart uart(&failing);
  brantok_test::ChipPort port(uart, clock);
  CountingOpener opener(*port.registers());
  const std::string path = folder.Path("image.hex");
  ASSERT_TRUE(WriteFile(path, HexText({{0, 0x0123}, {1, 0x2A55}, {2, 0x1234}})));
  brantok::Programmer programmer(time, screen, keys, opener);
  EXPECT_EQ(brantok::RunBrantok({"--yes", path, "2"}, programmer), brantok::kExitProgrammingFailed);
  EXPECT_EQ(chip.program_cycles(), 3);
  ASSERT_FALSE(keys.snapshots.empty());
  EXPECT_EQ(Trimmed(keys.snapshots.back(), 20),
            "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
  EXPECT_EQ(uart.LastWrite(kLineControl) & kBreak, 0);
  EXPECT_EQ(uart.LastWrite(kModemControl) & kDtrRts, 0);
  EXPECT_FALSE(chip.vpp());
}

}  // namespace
}  // namespace brantok_reliability
