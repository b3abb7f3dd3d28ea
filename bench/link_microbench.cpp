// quilmet-link-microbench: the host's own CPU cost per transaction and per HEX
// file, with the bootloader simulated in-process (no line, no waiting), so
// that what is left is quilmet's code and the firmware model.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bootloader/simulated_channel.h"
#include "images/address_map.h"
#include "images/hex_reader.h"
#include "link/bootloader_link.h"

namespace {

struct CalledBoard {
  CalledBoard() {
    link.OpenPort(1, 115200);
    link.LoaderCall([] { return false; });
  }
  bootloader_sim::SimulatedBootloaderBoard board;
  quilmet::BootloaderLink link{board.channel(), board.clock()};
};

// One program word written and read back, as the verified write job does it.
void WriteAndVerifyWord(benchmark::State& state) {
  CalledBoard called;
  uint16_t address = quilmet::kFirstProgramWord;
  for (auto _ : state) {
    const uint16_t value = static_cast<uint16_t>(address * 7 + 3) & 0x3FFF;
    benchmark::DoNotOptimize(called.link.LoaderWriteWord(address, value));
    benchmark::DoNotOptimize(called.link.LoaderReadWord(address));
    address = address >= quilmet::kLastProgramWord ? quilmet::kFirstProgramWord : address + 1;
    if (address == quilmet::kFirstProgramWord) called.board.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteAndVerifyWord);

void ReadEepromByte(benchmark::State& state) {
  CalledBoard called;
  int address = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(called.link.LoaderReadEeprom(address));
    address = (address + 1) & 0xFF;
    if (address == 0) called.board.ClearLogs();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadEepromByte);

// Reading a HEX file that fills every program word the jobs send.
void ReadFullHexFile(benchmark::State& state) {
  char path[] = "/tmp/quilmet-microbench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  std::FILE* f = fdopen(fd, "w");
  constexpr int kEnd = quilmet::kLastProgramWord + 1;
  for (int first = quilmet::kFirstProgramWord; first < kEnd; first += 8) {
    const int count = first + 8 <= kEnd ? 8 : kEnd - first;
    int sum = 2 * count + ((first * 2) >> 8) + ((first * 2) & 0xFF);
    std::fprintf(f, ":%02X%04X00", 2 * count, first * 2);
    for (int a = first; a < first + count; ++a) {
      std::fprintf(f, "%02X%02X", a & 0xFF, (a >> 8) & 0x3F);
      sum += (a & 0xFF) + ((a >> 8) & 0x3F);
    }
    std::fprintf(f, "%02X\n", (256 - sum % 256) % 256);
  }
  std::fprintf(f, ":00000001FF\n");
  std::fclose(f);
  quilmet::ProgramWordList list;
  for (auto _ : state) {
    list.Clear();
    if (!quilmet::ReadHexFile(list, path)) state.SkipWithError("HEX file refused");
    benchmark::DoNotOptimize(list.SlotCount());
  }
  std::remove(path);
}
BENCHMARK(ReadFullHexFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
