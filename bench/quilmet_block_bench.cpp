// quilmet-block-bench: quilmet's program write job with read-back verification,
// a full image (words 0x0004-0x1CFF: block transfers are our firmware's
// version 3, whose area starts at 0x1D00; word 3 would go to its slot), block
// transfers and word by word side by side with the same image, on both chip
// families, through the Linux serial channel and a pseudo-terminal to the
// simulated bootloader. The simulator emulates the line's byte time and the
// data sheet's erase/write time of the flash (4 ms a cycle): on the
// PIC16F876/877 every word is a cycle, on the PIC16F876A/877A every aligned
// block of four words is one.
//
//   quilmet-block-bench [--baud N] [--words N] [--write-time US] [--figures FILE]
//
// Figures per family and mode: the job's wall time; the floor, the image's
// payload on the wire (2 bytes a word at 10 bit times a byte) plus the flash's
// own write time for the image (cycles x write time); wall / floor (block mode's
// goal: at most 1.2); and word by word / block. The chip's memory is compared
// with the image afterwards, so a fast but wrong run does not count.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bootloader/pty_bootloader.h"
#include "counting_channel.h"
#include "headless_jobs.h"
#include "images/address_map.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"

namespace {

constexpr int kFirstWord = 4;
constexpr int kFullWords = quilmet::zavadec::kFirstBlockFirmwareWord - kFirstWord;  // 7420

uint16_t PatternWord(int address) {
  return static_cast<uint16_t>((address * 0x2F1 + 0x155) & 0x3FFF);
}

struct Family {
  const char* name;
  int unit_words;  // words per erase/write cycle
};

struct Run {
  double wall = 0;
  double floor = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  int questions = 0;
  int wrong = 0;
  bool ok = false;
};

// Erase/write cycles the chip needs for words first..first+words-1 at least.
int FlashCycles(int first, int words, int unit) {
  const int last = first + words - 1;
  return last / unit - first / unit + 1;
}

Run RunJob(const Family& family, bool blocks, int baud, int words, int write_us) {
  Run run;
  bootloader_sim::PtyBootloaderOptions options;
  options.byte_time_baud = baud;
  options.flash_write_us = write_us;
  options.eeprom_write_us = write_us;
  bootloader_sim::PtyBootloader chip(options);
  chip.WithFirmware([&](bootloader_sim::BootloaderFirmware& f) {
    f.set_block_mode(true);
    f.set_write_unit_words(family.unit_words);
  });
  if (!chip.Start()) {
    std::fprintf(stderr, "quilmet-block-bench: no pseudo-terminal\n");
    return run;
  }

  quilmet::PosixSerialChannel serial;
  bench::CountingChannel channel(serial);
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  quilmet::WindowState state;
  state.CheckWriting1Ticked = true;
  // The simulator announces blocks; word by word is the user's switch.
  state.ForcePerWord = !blocks;
  bench::HeadlessJobView view(chip.device_path(), quilmet::SpeedListIndex(baud));
  quilmet::JobRunner runner(link, view, state, {});
  bench::Ticker ticker;
  for (int a = kFirstWord; a < kFirstWord + words; ++a) {
    state.ProgramWordList.AppendPair(static_cast<uint16_t>(a), PatternWord(a));
  }
  state.ProgramLoaded = true;

  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  if (!state.LoaderConnected) {
    std::fprintf(stderr, "quilmet-block-bench: the simulator did not answer\n");
    return run;
  }
  if (!state.Firmware.HasBlockTransfers()) {
    std::fprintf(stderr, "quilmet-block-bench: the simulator's blocks were not recognised\n");
    return run;
  }
  channel.Reset();
  const double t0 = bench::WallSeconds();
  runner.StartJob(quilmet::ProgramWriteJob);
  runner.WaitForJobEnd();
  run.wall = bench::WallSeconds() - t0;
  run.sent = channel.sent;
  run.received = channel.received;
  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  chip.Stop();

  chip.WithFirmware([&](bootloader_sim::BootloaderFirmware& f) {
    for (int a = kFirstWord; a < kFirstWord + words; ++a) {
      run.wrong += f.flash_word(a) != PatternWord(a);
    }
  });
  const double payload_wire = 2.0 * words * 10.0 / baud;
  run.floor = payload_wire + FlashCycles(kFirstWord, words, family.unit_words) * write_us * 1e-6;
  run.questions = view.questions;
  run.ok = run.wrong == 0 && run.questions == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int baud = 115200;
  int words = kFullWords;
  int write_us = 4000;
  std::string figures_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--baud") {
      baud = std::atoi(value);
    } else if (arg == "--words") {
      words = std::atoi(value);
    } else if (arg == "--write-time") {
      write_us = std::atoi(value);
    } else if (arg == "--figures") {
      figures_path = value;
    } else {
      std::fprintf(stderr, "quilmet-block-bench: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0 || quilmet::SpeedListIndex(baud) < 0 || words < 1 || words > kFullWords ||
      write_us < 0) {
    std::fprintf(stderr,
                 "usage: quilmet-block-bench [--baud RATE] [--words 1..%d] [--write-time US] "
                 "[--figures FILE]\n",
                 kFullWords);
    return 2;
  }

  bench::Figures figures(figures_path);
  bool all_ok = true;
  for (const Family& family : {Family{"16F876_877", 1}, Family{"16F876A_877A", 4}}) {
    const Run word = RunJob(family, false, baud, words, write_us);
    const Run block = RunJob(family, true, baud, words, write_us);
    for (const auto& [mode, run] : {std::pair<const char*, const Run&>{"per_word", word},
                                    std::pair<const char*, const Run&>{"block", block}}) {
      const std::string name = std::string("blocks@") + std::to_string(baud) + "/" + family.name +
                               "/" + mode + "/program_write_verify";
      figures.Add(name, "words", words, "");
      figures.Add(name, "wall", run.wall, "s");
      figures.Add(name, "floor", run.floor, "s");
      figures.Add(name, "wall_over_floor", run.wall / run.floor, "ratio");
      figures.Add(name, "bytes_sent", static_cast<double>(run.sent), "");
      figures.Add(name, "bytes_received", static_cast<double>(run.received), "");
      figures.Add(name, "questions_asked", run.questions, "");
      figures.Add(name, "words_wrong", run.wrong, "");
      all_ok = all_ok && run.ok;
    }
    const std::string name =
        std::string("blocks@") + std::to_string(baud) + "/" + family.name + "/program_write_verify";
    figures.Add(name, "per_word_over_block", word.wall / block.wall, "ratio");
  }
  return all_ok ? 0 : 1;
}
