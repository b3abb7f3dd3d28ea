#include "cli_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "images/data_file.h"
#include "images/hex_writer.h"

namespace quilmet::cli::testing {

void WriteHexFile(const std::string& path, const Pairs& pairs) {
  ASSERT_TRUE(WriteTextFile(path.c_str(),
                            FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2),
                                          /*skip_blank=*/false)));
}

void WriteData(const std::string& path, const Pairs& pairs) {
  ASSERT_TRUE(WriteDataFile(path.c_str(), pairs.data(), static_cast<uint32_t>(pairs.size() / 2)));
}

std::string ReadText(const std::string& path) {
  return test_support::ReadBytes(path);
}

bool FileExists(const std::string& path) {
  return test_support::FileExists(path);
}

void CliTest::SetUp() {
  ASSERT_TRUE(sim.Start());
}

CliResult CliTest::Run(const std::vector<std::string>& args, bool terminal) {
  return RunCliCaptured(args, flags, std::chrono::milliseconds(10), terminal);
}

CliResult CliTest::RunOnSim(std::vector<std::string> args, bool terminal) {
  args.push_back(sim.device_path());
  return Run(args, terminal);
}

void CliTest::FreshZavadec(bool blocks,
                           const std::function<void(bootloader_sim::BootloaderFirmware&)>& more) {
  sim.WithFirmware([&](bootloader_sim::BootloaderFirmware& f) {
    f.EraseMemory();
    f.set_generation(bootloader_sim::BootloaderFirmware::Generation::kZavadec);
    f.set_block_mode(blocks);
    if (more) more(f);
    f.Reset();
  });
}

Pairs CliTest::ProgramPattern(int count) const {
  Pairs pairs;
  for (int i = 0; i < count; ++i) {
    pairs.push_back(static_cast<uint32_t>(0x100 + i));
    pairs.push_back(static_cast<uint32_t>((i * 37 + 5) & 0x3FFF));
  }
  return pairs;
}

}  // namespace quilmet::cli::testing
