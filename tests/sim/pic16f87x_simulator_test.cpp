// The chip simulator against hand-driven register sequences: programming mode,
// load/program/read, EEPROM, configuration memory, bulk erase of a protected
// chip, device IDs, timing checks and faults.
#include "pic16f87x/pic16f87x_simulator.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "register_host.h"

namespace {

using sim::Pic16f87xDevice;
using sim::Pic16f87xFault;
using sim::Pic16f87xSimulator;
using sim_test::RegisterHost;

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts) all += text + "\n";
  return all;
}

class SimulatorTest : public testing::Test {
 protected:
  explicit SimulatorTest(Pic16f87xDevice device = Pic16f87xDevice::k877,
                         sim::Pic16f87xOptions options = {})
      : time_(clock_), chip_(device, clock_, options), host_(chip_, time_) {}

  void ExpectClean() { EXPECT_TRUE(chip_.violations().empty()) << Joined(chip_.violations()); }

  sim::VirtualClock clock_;
  sim::VirtualTimeSource time_;
  Pic16f87xSimulator chip_;
  RegisterHost host_;
};

TEST_F(SimulatorTest, EntersProgrammingModeWhenVppRisesWithClockAndDataLow) {
  EXPECT_FALSE(chip_.programming_mode());
  host_.EnterProgramMode();
  EXPECT_TRUE(chip_.programming_mode());
  EXPECT_EQ(chip_.address_counter(), 0);
  host_.Increment(3);
  EXPECT_EQ(chip_.address_counter(), 3);
  // A new power cycle starts the address counter again.
  host_.EnterProgramMode();
  EXPECT_EQ(chip_.address_counter(), 0);
  EXPECT_EQ(chip_.program_mode_entries(), 2);
  host_.Power(false);
  EXPECT_FALSE(chip_.programming_mode());
  ExpectClean();
}

TEST_F(SimulatorTest, LoadsProgramsAndReadsBackProgramWords) {
  host_.EnterProgramMode();
  host_.ProgramWord(0x1234);
  host_.Increment();
  host_.ProgramWord(0xC2A5);  // bits 14 and 15 are not part of the frame
  EXPECT_EQ(chip_.ProgramWord(0), 0x1234);
  EXPECT_EQ(chip_.ProgramWord(1), 0x02A5);
  EXPECT_EQ(chip_.ProgramWord(2), 0x3FFF);
  EXPECT_EQ(chip_.program_cycles(), 2);

  host_.EnterProgramMode();
  EXPECT_EQ(host_.ReadProgram(), 0x1234);
  EXPECT_EQ(host_.ReadProgram(), 0x1234);  // a read does not move the address
  host_.Increment();
  EXPECT_EQ(host_.ReadProgram(), 0x02A5);
  host_.Increment();
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);
  EXPECT_EQ(chip_.read_frames(), 4);
  ExpectClean();
}

TEST_F(SimulatorTest, ProgramsAndReadsDataEeprom) {
  chip_.SetEepromByte(1, 0x11);
  host_.EnterProgramMode();
  host_.ProgramEeprom(0x005A);
  host_.Increment();
  EXPECT_EQ(host_.ReadEeprom(), 0x11);
  host_.ProgramEeprom(0x3FA5);  // only the low byte lands
  EXPECT_EQ(host_.ReadEeprom(), 0xA5);
  EXPECT_EQ(chip_.EepromByte(0), 0x5A);
  EXPECT_EQ(chip_.EepromByte(1), 0xA5);
  // Program memory is untouched by data-memory loads.
  EXPECT_EQ(chip_.ProgramWord(0), 0x3FFF);
  ExpectClean();
}

TEST_F(SimulatorTest, ConfigurationMemoryHoldsIdsDeviceIdAndTheConfigurationWord) {
  host_.EnterProgramMode();
  host_.ToConfiguration();
  EXPECT_EQ(chip_.address_counter(), 0x2000);
  for (uint16_t id = 1; id <= 4; ++id) {
    host_.ProgramWord(id);
    EXPECT_EQ(host_.ReadProgram(), id);
    host_.Increment();
  }
  host_.Increment(2);
  EXPECT_EQ(host_.ReadProgram(), 0x09A1);  // PIC16F877, revision 1
  host_.ProgramWord(0x0000);               // the device ID cannot be written
  EXPECT_EQ(host_.ReadProgram(), 0x09A1);
  host_.Increment();
  host_.ProgramWord(0x3B72);               // bit 10 clear in the file
  EXPECT_EQ(host_.ReadProgram(), 0x3F72);  // bit 10 is unimplemented and reads 1
  EXPECT_EQ(chip_.ConfigWord(), 0x3F72);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(chip_.IdWord(i), i + 1);
  // The counter stays in configuration memory until the next power cycle.
  host_.Increment(0x2000);
  EXPECT_GE(chip_.address_counter(), 0x2000);
  ExpectClean();
}

TEST_F(SimulatorTest, BulkEraseClearsACodeProtectedChip) {
  chip_.FillAll(0x1555);
  chip_.SetConfigWord(0x0000);  // all code protection on, EEPROM protected
  host_.EnterProgramMode();
  EXPECT_EQ(host_.ReadProgram(), 0);  // protected memory reads as zeros
  EXPECT_EQ(host_.ReadEeprom(), 0);
  host_.ProgramWord(0x0123);  // and does not take new values
  EXPECT_EQ(chip_.ProgramWord(0), 0x1555);

  host_.EnterProgramMode();
  host_.BulkErase();
  EXPECT_EQ(chip_.bulk_erases(), 1);
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);  // the configuration word, erased
  host_.EnterProgramMode();
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);
  EXPECT_EQ(host_.ReadEeprom(), 0xFF);
  for (int32_t a : {0, 100, 8191}) EXPECT_EQ(chip_.ProgramWord(a), 0x3FFF) << a;
  EXPECT_EQ(chip_.EepromByte(255), 0xFF);
  EXPECT_EQ(chip_.IdWord(3), 0x3FFF);
  ExpectClean();
}

TEST_F(SimulatorTest, PartialCodeProtectionCoversTheUpperPartOnly) {
  chip_.FillAll(0x0AAA);
  chip_.SetConfigWord(0x3FFF & ~0x1010);  // CP1:CP0 = 10 in both pairs: upper 256 words
  host_.EnterProgramMode();
  EXPECT_EQ(host_.ReadProgram(), 0x0AAA);
  host_.Increment(8192 - 256 - 1);
  EXPECT_EQ(host_.ReadProgram(), 0x0AAA);  // 0x1EFF
  host_.Increment();
  EXPECT_EQ(host_.ReadProgram(), 0);  // 0x1F00
}

TEST_F(SimulatorTest, TheEraseSequenceAwayFromTheConfigurationWordErasesNothing) {
  chip_.FillAll(0x0000);
  host_.EnterProgramMode();
  host_.ToConfiguration();
  host_.Increment(6);  // 0x2006, one short
  host_.Command(1);
  host_.Command(7);
  host_.Command(8);
  host_.Wait(host_.cycle_wait_units);
  EXPECT_EQ(chip_.bulk_erases(), 0);
  EXPECT_EQ(chip_.ProgramWord(0), 0);
  ASSERT_EQ(chip_.violations().size(), 1u);
  EXPECT_NE(chip_.violations()[0].find("erase sequence away from the configuration word"),
            std::string::npos);
}

struct DeviceCase {
  Pic16f87xDevice device;
  uint16_t id;
  int32_t words;
  int32_t eeprom;
  const char* name;
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
  *out << c.name;
}

class DeviceIdTest : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceIdTest, EachDeviceReportsItsIdRevisionAndSizes) {
  const DeviceCase& c = GetParam();
  sim::VirtualClock clock;
  sim::VirtualTimeSource time(clock);
  sim::Pic16f87xOptions options;
  options.revision = 5;
  Pic16f87xSimulator chip(c.device, clock, options);
  RegisterHost host(chip, time);
  EXPECT_EQ(chip.info().program_words, c.words);
  EXPECT_EQ(chip.info().eeprom_bytes, c.eeprom);
  EXPECT_STREQ(chip.info().name, c.name);

  host.EnterProgramMode();
  host.ToConfiguration();
  host.Increment(6);
  const uint16_t id = host.ReadProgram();
  EXPECT_EQ(id & 0x3FE0, c.id);
  EXPECT_EQ(id & 0x1F, 5);

  // Program memory repeats beyond its size: the last word aliases to the first.
  host.EnterProgramMode();
  host.ProgramWord(0x0077);
  host.Increment(c.words);
  EXPECT_EQ(host.ReadProgram(), 0x0077);
  EXPECT_TRUE(chip.violations().empty()) << Joined(chip.violations());
}

INSTANTIATE_TEST_SUITE_P(
    Family, DeviceIdTest,
    testing::Values(DeviceCase{Pic16f87xDevice::k870, 0x0D00, 2048, 64, "PIC16F870"},
                    DeviceCase{Pic16f87xDevice::k871, 0x0D20, 2048, 64, "PIC16F871"},
                    DeviceCase{Pic16f87xDevice::k872, 0x08E0, 2048, 64, "PIC16F872"},
                    DeviceCase{Pic16f87xDevice::k873, 0x0960, 4096, 128, "PIC16F873"},
                    DeviceCase{Pic16f87xDevice::k874, 0x0920, 4096, 128, "PIC16F874"},
                    DeviceCase{Pic16f87xDevice::k876, 0x09E0, 8192, 256, "PIC16F876"},
                    DeviceCase{Pic16f87xDevice::k877, 0x09A0, 8192, 256, "PIC16F877"}),
    [](const testing::TestParamInfo<DeviceCase>& info) {
      return std::string(info.param.name).substr(3);
    });

// --- the A parts ---

class APartTest : public SimulatorTest {
 protected:
  APartTest() : SimulatorTest(Pic16f87xDevice::k877A) {}
  bool Violated(const std::string& text) const {
    for (const std::string& v : chip_.violations()) {
      if (v.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(APartTest, IdentifiesWithFourRevisionBitsAndTheAPartSizes) {
  const struct {
    Pic16f87xDevice device;
    uint16_t id;
    int32_t words, eeprom;
  } cases[] = {{Pic16f87xDevice::k873A, 0x0E40, 4096, 128},
               {Pic16f87xDevice::k874A, 0x0E60, 4096, 128},
               {Pic16f87xDevice::k876A, 0x0E00, 8192, 256},
               {Pic16f87xDevice::k877A, 0x0E20, 8192, 256}};
  for (const auto& c : cases) {
    sim::Pic16f87xOptions options;
    options.revision = 8;  // as a real PIC16F877A reads: 0x0E28
    Pic16f87xSimulator chip(c.device, clock_, options);
    RegisterHost host(chip, time_);
    host.EnterProgramMode();
    host.ToConfiguration();
    host.Increment(6);
    EXPECT_EQ(host.ReadProgram(), c.id | 8) << chip.info().name;
    EXPECT_TRUE(chip.info().a_part);
    EXPECT_EQ(chip.info().program_words, c.words);
    EXPECT_EQ(chip.info().eeprom_bytes, c.eeprom);
  }
}

TEST_F(APartTest, WritesProgramMemoryInAlignedBlocksOfEightWords) {
  host_.EnterProgramMode();
  host_.Increment(8);
  host_.ProgramBlock({1, 2, 3, 4, 5, 6, 7, 0x3FFF});
  for (int32_t a = 0; a < 7; ++a) EXPECT_EQ(chip_.ProgramWord(8 + a), a + 1) << a;
  EXPECT_EQ(chip_.ProgramWord(15), 0x3FFF);
  EXPECT_EQ(chip_.ProgramWord(7), 0x3FFF);
  EXPECT_EQ(chip_.program_cycles(), 1);
  // EEPROM bytes and configuration words go one at a time.
  host_.EnterProgramMode();
  host_.ProgramEeprom(0x5A);
  host_.ToConfiguration();
  host_.ProgramWord(0x0123);
  host_.Increment(7);
  host_.ProgramWord(0x2F4A);               // bits 12, 5, 4 do not exist
  EXPECT_EQ(host_.ReadProgram(), 0x3F7A);  // and read 1
  EXPECT_EQ(chip_.EepromByte(0), 0x5A);
  EXPECT_EQ(chip_.IdWord(0), 0x0123);
  ExpectClean();
}

TEST_F(APartTest, ASkippedLatchOrAMisalignedBlockIsAViolation) {
  host_.EnterProgramMode();
  // Seven loads: the eighth latch was never loaded and the word is not written.
  for (int i = 0; i < 7; ++i) {
    host_.Command(2);
    host_.Load(static_cast<uint16_t>(i + 1));
    host_.Increment();
  }
  host_.Command(8);
  host_.Wait(host_.cycle_wait_units);
  EXPECT_TRUE(Violated("latches not loaded")) << Joined(chip_.violations());
  chip_.ClearViolations();

  // Eight loads from address 4 run into the next block.
  host_.EnterProgramMode();
  host_.Increment(4);
  host_.ProgramBlock({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(Violated("across a block boundary")) << Joined(chip_.violations());
  // The block of the last four loads is written; its other half stays erased.
  EXPECT_EQ(chip_.ProgramWord(8), 5);
  EXPECT_EQ(chip_.ProgramWord(12), 0x3FFF);
  chip_.ClearViolations();

  // A single-word write, as the older parts take it.
  host_.EnterProgramMode();
  host_.ProgramWord(0x0042);
  EXPECT_TRUE(Violated("latches not loaded")) << Joined(chip_.violations());
  chip_.ClearViolations();

  // Begin Programming Only clears bits: one loaded latch writes its word and
  // the unloaded ones (0x3FFF) leave theirs.
  chip_.SetProgramWord(0x21, 0x1234);
  host_.EnterProgramMode();
  host_.Increment(0x20);
  host_.Command(2);
  host_.Load(0x0F0F);
  host_.Command(24);
  host_.Wait(host_.cycle_wait_units);
  host_.Command(23);
  EXPECT_EQ(chip_.ProgramWord(0x20), 0x0F0F);
  EXPECT_EQ(chip_.ProgramWord(0x21), 0x1234);
  ExpectClean();
}

TEST_F(APartTest, ChipEraseClearsACodeProtectedChipAndTheOldEraseDoesNot) {
  chip_.FillAll(0x0555);
  chip_.SetConfigWord(0x1FFF & ~0x0100);  // CP and CPD on
  host_.EnterProgramMode();
  EXPECT_EQ(host_.ReadProgram(), 0);  // protected memory reads as zeros
  host_.ProgramBlock({1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(chip_.ProgramWord(0), 0x0555);  // and takes no words

  // The older parts' sequence: commands 1 and 7 do not exist here, and the
  // cycle at 0x2007 only writes the configuration word.
  host_.EnterProgramMode();
  host_.BulkErase();
  EXPECT_TRUE(Violated("unknown command 1"));
  EXPECT_EQ(chip_.bulk_erases(), 0);
  EXPECT_EQ(chip_.ProgramWord(0), 0x0555);
  chip_.ClearViolations();

  host_.EnterProgramMode();
  host_.ChipErase();
  EXPECT_EQ(chip_.bulk_erases(), 1);
  for (int32_t a : {0, 4095, 8191}) EXPECT_EQ(chip_.ProgramWord(a), 0x3FFF) << a;
  EXPECT_EQ(chip_.EepromByte(255), 0xFF);
  EXPECT_EQ(chip_.IdWord(0), 0x3FFF);  // in configuration memory: the IDs too
  EXPECT_EQ(chip_.ConfigWord(), 0x3FFF);
  ExpectClean();

  // In user memory Chip Erase leaves the ID locations.
  chip_.FillAll(0x0555);
  host_.EnterProgramMode();
  host_.Command(31);
  host_.Wait(host_.cycle_wait_units);
  EXPECT_EQ(chip_.ProgramWord(0), 0x3FFF);
  EXPECT_EQ(chip_.IdWord(0), 0x0555);
  ExpectClean();
}

// --- timing ---

TEST_F(SimulatorTest, ACommandInsideTheProgrammingCycleIsAViolation) {
  host_.EnterProgramMode();
  host_.Command(2);
  host_.Load(0x0001);
  host_.Command(8);
  host_.Wait(100);  // 0.5 ms of a 4 ms cycle
  host_.Command(6);
  ASSERT_EQ(chip_.violations().size(), 1u) << Joined(chip_.violations());
  EXPECT_NE(chip_.violations()[0].find("during a programming cycle"), std::string::npos);
  // Reported once per cycle, not once per edge.
  host_.Command(6);
  EXPECT_EQ(chip_.violation_count(), 1u);
}

TEST_F(SimulatorTest, RemovingVppDuringTheCycleIsAViolation) {
  host_.EnterProgramMode();
  host_.Command(2);
  host_.Load(0x0001);
  host_.Command(8);
  host_.Power(false);
  ASSERT_EQ(chip_.violations().size(), 1u);
  EXPECT_NE(chip_.violations()[0].find("removed during a programming cycle"), std::string::npos);
}

struct TimingCase {
  const char* name;
  void (*drive)(RegisterHost&);
  const char* violation;
};

void PrintTo(const TimingCase& c, std::ostream* out) {
  *out << c.name;
}

class TimingTest : public SimulatorTest, public testing::WithParamInterface<TimingCase> {};

TEST_P(TimingTest, BreachIsRecorded) {
  GetParam().drive(host_);
  EXPECT_NE(Joined(chip_.violations()).find(GetParam().violation), std::string::npos)
      << Joined(chip_.violations());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TimingTest,
    testing::Values(TimingCase{"clock_right_after_vpp",
                               [](RegisterHost& h) {
                                 h.Power(false);
                                 h.Wait(4000);
                                 h.Power(true);
                                 h.Bit(true);
                               },
                               "clock started too soon after the programming voltage rose"},
                    TimingCase{"vpp_with_clock_high",
                               [](RegisterHost& h) {
                                 h.Power(false);
                                 h.Wait(4000);
                                 h.Lines(true, false);
                                 h.Power(true);
                               },
                               "programming voltage raised with clock or data high"},
                    TimingCase{"vpp_back_too_soon",
                               [](RegisterHost& h) {
                                 h.EnterProgramMode();
                                 h.Power(false);
                                 h.Power(true);
                               },
                               "raised again too soon"},
                    TimingCase{"clock_too_fast",
                               [](RegisterHost& h) {
                                 h.EnterProgramMode();
                                 h.half_period_units = 0;
                                 h.Command(6);
                               },
                               "clock high time too short"},
                    TimingCase{"data_changed_with_falling_edge",
                               [](RegisterHost& h) {
                                 h.EnterProgramMode();
                                 h.Lines(true, true);
                                 h.Wait(8);
                                 h.Lines(false, false);
                               },
                               "data changed together with the falling clock edge"},
                    TimingCase{"vpp_off_mid_frame",
                               [](RegisterHost& h) {
                                 h.EnterProgramMode();
                                 h.Bit(false);
                                 h.Bit(true);
                                 h.Power(false);
                               },
                               "in the middle of a frame"},
                    TimingCase{"unknown_command",
                               [](RegisterHost& h) {
                                 h.EnterProgramMode();
                                 h.Command(9);
                               },
                               "unknown command 9"}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, ViolationsAreCappedButCounted) {
  host_.EnterProgramMode();
  host_.half_period_units = 0;
  for (int i = 0; i < 100; ++i) host_.Command(6);
  EXPECT_EQ(chip_.violations().size(), Pic16f87xSimulator::kMaxViolations);
  EXPECT_GT(chip_.violation_count(), Pic16f87xSimulator::kMaxViolations);
  chip_.ClearViolations();
  EXPECT_TRUE(chip_.violations().empty());
  EXPECT_EQ(chip_.violation_count(), 0u);
}

// --- faults ---

TEST_F(SimulatorTest, WithoutAChipDsrFollowsRtsSoReadsAreAllOnes) {
  chip_.set_fault(Pic16f87xFault::kNoChip);
  host_.EnterProgramMode();
  EXPECT_FALSE(chip_.programming_mode());
  host_.ProgramWord(0x0000);
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);
  EXPECT_EQ(chip_.program_cycles(), 0);
  host_.Lines(false, false);
  EXPECT_FALSE(host_.DataIn());
  host_.Lines(false, true);
  EXPECT_TRUE(host_.DataIn());
}

TEST_F(SimulatorTest, ADataLineStuckLowReadsZerosAndProgramsZeros) {
  chip_.set_fault(Pic16f87xFault::kDataStuckLow);
  host_.EnterProgramMode();
  // Every command the chip sees is 0 (load configuration), so nothing of the
  // host's load reaches program memory; reads give 0.
  EXPECT_EQ(host_.ReadProgram(), 0);
  EXPECT_EQ(chip_.ProgramWord(0), 0x3FFF);
}

TEST_F(SimulatorTest, ADataLineStuckHighKeepsTheChipOutOfProgrammingMode) {
  chip_.set_fault(Pic16f87xFault::kDataStuckHigh);
  host_.EnterProgramMode();
  EXPECT_FALSE(chip_.programming_mode());
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);
}

TEST_F(SimulatorTest, AStuckCellKeepsItsValue) {
  chip_.AddStuckCell(5);
  chip_.AddStuckCell(0x2100 + 2);
  chip_.AddStuckCell(0x2007);
  host_.EnterProgramMode();
  host_.Increment(4);
  host_.ProgramWord(0x0004);
  host_.Increment();
  host_.ProgramWord(0x0005);
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);
  EXPECT_EQ(chip_.ProgramWord(4), 0x0004);
  host_.EnterProgramMode();
  host_.Increment(2);
  host_.ProgramEeprom(0x0042);
  EXPECT_EQ(host_.ReadEeprom(), 0xFF);
  host_.ToConfiguration();
  host_.Increment(7);
  host_.ProgramWord(0x0000);
  EXPECT_EQ(host_.ReadProgram(), 0x3FFF);
  ExpectClean();
}

TEST_F(SimulatorTest, OtherPortsAndRegistersDoNotReachTheChip) {
  EXPECT_EQ(chip_.ReadPort(0x3FE), 0xFF);
  chip_.WritePort(0x3FB, 0x43);
  EXPECT_FALSE(chip_.vpp());
  chip_.WritePort(RegisterHost::kBase + 1, 0x00);
  chip_.WritePort(RegisterHost::kBase + 2, 0xC7);
  chip_.WritePort(RegisterHost::kBase + 3, 0x80);  // divisor latch, break clear
  chip_.WritePort(RegisterHost::kBase + 0, 0x01);
  EXPECT_FALSE(chip_.vpp());
  chip_.WritePort(RegisterHost::kBase + 3, 0x43);
  EXPECT_TRUE(chip_.vpp());
  EXPECT_EQ(chip_.ReadPort(RegisterHost::kBase + 3), 0x43);
}

TEST_F(SimulatorTest, FramesAreTracedWhenAsked) {
  sim::Pic16f87xOptions options;
  options.record_commands = true;
  Pic16f87xSimulator chip(Pic16f87xDevice::k873, clock_, options);
  RegisterHost host(chip, time_);
  host.EnterProgramMode();
  host.ProgramWord(0x0155);
  host.Increment();
  host.ReadProgram();
  ASSERT_EQ(chip.frames().size(), 4u);
  EXPECT_EQ(chip.frames()[0].command, 2);
  EXPECT_EQ(chip.frames()[0].data, 0x0155);
  EXPECT_EQ(chip.frames()[1].command, 8);
  EXPECT_EQ(chip.frames()[1].data, -1);
  EXPECT_EQ(chip.frames()[2].command, 6);
  EXPECT_EQ(chip.frames()[3].command, 4);
  EXPECT_EQ(chip.frames()[3].data, 0x3FFF);
  EXPECT_EQ(chip.frames()[3].address, 1);
}

}  // namespace
