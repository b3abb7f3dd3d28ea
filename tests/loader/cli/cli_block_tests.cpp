// quilmet-cli with a bootloader that announces block transfers: -w, -d, -r and
// -x go in blocks and give what they give word by word; --per-word keeps to the
// per-word transactions.
#include <string>
#include <vector>

#include "bootloader/bootloader_firmware.h"
#include "cli_fixture.h"
#include "images/data_file.h"

namespace quilmet::cli::testing {
namespace {

using bootloader_sim::BootloaderFirmware;

class CliBlockTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    sim.WithFirmware([](BootloaderFirmware& f) { f.set_block_mode(true); });
  }
  uint64_t BlockCommands() { return sim.counters().block_commands; }
};

TEST_F(CliBlockTest, EveryActionGoesInBlocksAndMatchesWordByWord) {
  const Pairs words = ProgramPattern(200);  // 0x100-0x1C7
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, words);
  const std::string data = folder.Path("data.dat");
  WriteData(data, {0x1E10, 1, 0x1E11, 2, 0x1E12, 3, 0x0300, 7, 0x0301, 8, 0x0302, 9, 0x0303, 10});
  const std::string block_read = folder.Path("block.dat");
  const std::string block_hex = folder.Path("block.hex");
  const CliResult r = RunOnSim({"-v", "-V", "-w", hex, "-d", data, "-r", block_read, "--range",
                                "0x00F0-0x1E20", "-x", block_hex});
  EXPECT_EQ(r.code, 0) << r.err;
  for (size_t k = 0; k < words.size(); k += 2) {
    EXPECT_EQ(sim.flash_word(static_cast<int>(words[k])), words[k + 1]) << words[k];
  }
  EXPECT_EQ(sim.eeprom_byte(0x12), 3);
  EXPECT_EQ(sim.flash_word(0x303), 10);
  const bootloader_sim::FirmwareCounters blocks = sim.counters();
  EXPECT_GT(blocks.block_writes, 0u);
  EXPECT_GT(blocks.block_reads, 0u);
  EXPECT_EQ(blocks.word_writes, 0u);

  // The same reads word by word give the same files.
  const std::string word_read = folder.Path("word.dat");
  const std::string word_hex = folder.Path("word.hex");
  const uint64_t before = BlockCommands();
  // Our firmware started the program after the quit: the user resets the chip.
  sim.WithFirmware([](BootloaderFirmware& f) { f.Reset(); });
  const CliResult w =
      RunOnSim({"--per-word", "-V", "-r", word_read, "--range", "0x00F0-0x1E20", "-x", word_hex});
  EXPECT_EQ(w.code, 0) << w.err;
  EXPECT_EQ(BlockCommands(), before);
  EXPECT_EQ(ReadText(block_hex), ReadText(word_hex));
  EXPECT_EQ(ReadText(block_read), ReadText(word_read));
  EXPECT_FALSE(ReadText(block_read).empty());
}

TEST_F(CliBlockTest, PerWordSendsNoBlockCommand) {
  const std::string hex = folder.Path("prog.hex");
  WriteHexFile(hex, ProgramPattern(64));
  const CliResult r = RunOnSim({"--per-word", "-v", "-w", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(BlockCommands(), 0u);
  EXPECT_EQ(sim.counters().word_writes, 64u);
}

}  // namespace
}  // namespace quilmet::cli::testing
