// What the brantok reliability tests share: a keyboard that keeps the screen
// of every key read, a UART that records every register access before handing
// it on, an opener that counts its calls, a scratch folder, and HEX text.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "icsp_fakes.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"
#include "support/hex_text.h"
#include "support/scratch_folder.h"
#include "text_screen.h"
#include "uart_registers.h"

namespace brantok_reliability {

// Answers every key read with Esc unless scripted; keeps the screen as it
// stood at each read (the run clears the message rows after the last key).
class SnapshotKeyboard : public brantok_test::ScriptedKeyboard {
 public:
  explicit SnapshotKeyboard(const brantok::TextScreen& screen) : ScriptedKeyboard(&screen) {}
};

struct RegisterAccess {
  bool write;
  uint16_t address;
  uint8_t value;
};

// Records every access, then passes it to the UART behind (if any).
class RecordingUart : public brantok::UartRegisters {
 public:
  explicit RecordingUart(brantok::UartRegisters* behind = nullptr) : behind_(behind) {}
  void WritePort(uint16_t address, uint8_t value) override {
    accesses.push_back({true, address, value});
    if (behind_ != nullptr) behind_->WritePort(address, value);
  }
  uint8_t ReadPort(uint16_t address) override {
    const uint8_t value = behind_ != nullptr ? behind_->ReadPort(address) : 0;
    accesses.push_back({false, address, value});
    return value;
  }
  // The last value written to base + offset, or -1 when none was.
  int LastWrite(uint16_t address) const {
    for (auto it = accesses.rbegin(); it != accesses.rend(); ++it) {
      if (it->write && it->address == address) return it->value;
    }
    return -1;
  }
  std::vector<RegisterAccess> accesses;

 private:
  brantok::UartRegisters* behind_;
};

// Hands out one UART and counts how often it was asked.
class CountingOpener : public brantok::UartOpener {
 public:
  explicit CountingOpener(brantok::UartRegisters& uart) : uart_(uart) {}
  brantok::UartRegisters* OpenUart(uint16_t, std::string&) override {
    ++opens;
    return &uart_;
  }
  int opens = 0;

 private:
  brantok::UartRegisters& uart_;
};

using test_support::ScratchFolder;

// What a whole run on the simulated chip needs beside the chip: virtual time,
// the screen with its keys, and a folder for the files.
struct SimulatedRunParts {
  sim::VirtualClock clock;
  sim::VirtualTimeSource time{clock};
  brantok::TextScreen screen;
  SnapshotKeyboard keys{screen};
  ScratchFolder folder;
};

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  return test_support::WriteBytes(path, bytes);
}

// Word address -> value, as Intel HEX text of up to 8 words a record.
inline std::string HexText(const std::map<uint32_t, uint16_t>& words) {
  return test_support::HexFileText(words, "\n");
}

// A screen row without its trailing blanks.
inline std::string Trimmed(const brantok::TextScreen& screen, int row) {
  std::string text = screen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first row that reads text (trailing blanks removed), or 0.
inline int RowOf(const brantok::TextScreen& screen, const std::string& text) {
  for (int row = 1; row <= brantok::TextScreen::kRows; ++row) {
    if (Trimmed(screen, row) == text) return row;
  }
  return 0;
}

}  // namespace brantok_reliability
