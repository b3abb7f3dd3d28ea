// quilmet-demo-bootloader: a simulated bootloader board on a pseudo-terminal.
//
//   quilmet-demo-bootloader [--link PATH] [--hex FILE] [--byte-time BAUD]
//                           [--write-time MICROSECONDS]
//
// Prints the slave device (and, with --link, makes PATH a symbolic link to it),
// then serves until SIGINT/SIGTERM. Every new call is answered as if the chip had
// just been reset. --hex preloads program memory from an Intel HEX file;
// --byte-time makes every byte take a byte time at that rate on its way to the
// chip and every reply one on its way back; --write-time delays
// the acknowledgement of every flash and EEPROM write.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bootloader/pty_bootloader.h"

namespace {

int HexValue(const std::string& line, size_t pos, size_t digits) {
  if (pos + digits > line.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = line[pos + i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

// Loads data records (types 00, 04) into flash; returns the number of words, or -1.
int LoadHex(const char* path, bootloader_sim::BootloaderFirmware& firmware) {
  std::ifstream in(path);
  if (!in) return -1;
  std::string line;
  uint32_t upper = 0;
  int words = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] != ':') return -1;
    const int count = HexValue(line, 1, 2);
    const int offset = HexValue(line, 3, 4);
    const int type = HexValue(line, 7, 2);
    if (count < 0 || offset < 0 || type < 0) return -1;
    if (type == 1) break;
    if (type == 4) {
      const int high = HexValue(line, 9, 4);
      if (high < 0) return -1;
      upper = static_cast<uint32_t>(high) << 16;
      continue;
    }
    if (type != 0) continue;
    for (int i = 0; i + 1 < count; i += 2) {
      const int low = HexValue(line, 9 + 2 * static_cast<size_t>(i), 2);
      const int high = HexValue(line, 11 + 2 * static_cast<size_t>(i), 2);
      if (low < 0 || high < 0) return -1;
      const uint32_t word_address = (upper + static_cast<uint32_t>(offset + i)) / 2;
      if (word_address >= bootloader_sim::BootloaderFirmware::kFlashWords) continue;
      if (firmware.IsProtectedWord(static_cast<int>(word_address))) continue;
      firmware.set_flash_word(static_cast<int>(word_address),
                              static_cast<uint16_t>(low | (high << 8)));
      ++words;
    }
  }
  return words;
}

void Usage() {
  std::fprintf(stderr,
               "usage: quilmet-demo-bootloader [--link PATH] [--hex FILE] [--byte-time BAUD] "
               "[--write-time MICROSECONDS]\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* link_path = nullptr;
  const char* hex_path = nullptr;
  bootloader_sim::PtyBootloaderOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      link_path = argv[++i];
    } else if (std::strcmp(argv[i], "--hex") == 0 && i + 1 < argc) {
      hex_path = argv[++i];
    } else if (std::strcmp(argv[i], "--byte-time") == 0 && i + 1 < argc) {
      options.byte_time_baud = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--write-time") == 0 && i + 1 < argc) {
      options.flash_write_us = std::atoi(argv[++i]);
      options.eeprom_write_us = options.flash_write_us;
    } else {
      Usage();
      return 2;
    }
  }

  // Block the stop signals before the server thread starts, so that only
  // sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  bootloader_sim::PtyBootloader board(options);
  bool hex_ok = true;
  board.WithFirmware([&](bootloader_sim::BootloaderFirmware& firmware) {
    firmware.set_recall_after_idle_call_bytes(8);
    if (hex_path) {
      const int words = LoadHex(hex_path, firmware);
      if (words < 0) {
        hex_ok = false;
      } else {
        std::printf("loaded %d words from %s\n", words, hex_path);
      }
    }
  });
  if (!hex_ok) {
    std::fprintf(stderr, "quilmet-demo-bootloader: cannot read HEX file %s\n", hex_path);
    return 1;
  }
  if (!board.Start()) {
    std::fprintf(stderr, "quilmet-demo-bootloader: cannot open a pseudo-terminal\n");
    return 1;
  }
  if (link_path) {
    unlink(link_path);
    if (symlink(board.slave_path().c_str(), link_path) != 0) {
      std::fprintf(stderr, "quilmet-demo-bootloader: cannot create %s: %s\n", link_path,
                   std::strerror(errno));
      return 1;
    }
    std::printf("%s -> %s\n", link_path, board.slave_path().c_str());
  } else {
    std::printf("%s\n", board.slave_path().c_str());
  }
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  board.Stop();
  if (link_path) unlink(link_path);
  return 0;
}
