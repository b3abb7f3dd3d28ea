// Test doubles for brantok's seams: a UART and delay unit that log every
// access in one event list, a clock for the calibration, and a keyboard that
// plays a script of keys and keeps a picture of the screen at every key read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/hex_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "line_driver.h"
#include "startup.h"
#include "support/scratch_folder.h"
#include "text_screen.h"
#include "time_source.h"
#include "uart_registers.h"

namespace brantok_test {

struct Event {
  enum Kind { kWrite, kRead, kWait } kind;
  uint16_t address = 0;  // register accesses
  uint8_t value = 0;     // written or read
  int32_t units = 0;     // waits
  bool operator==(const Event&) const = default;
};

inline Event Write(uint16_t address, uint8_t value) {
  return Event{Event::kWrite, address, value, 0};
}
inline Event Wait(int32_t units) {
  return Event{Event::kWait, 0, 0, units};
}

// Logs register writes and reads and the waits between them. The modem status
// register reads what msr() gives; it is told how many reads came before.
class Recorder : public brantok::UartRegisters, public brantok::TimeSource {
 public:
  void WritePort(uint16_t address, uint8_t value) override {
    events.push_back(Write(address, value));
  }
  uint8_t ReadPort(uint16_t address) override {
    const uint8_t value = msr ? msr(reads_++) : 0;
    events.push_back(Event{Event::kRead, address, value, 0});
    return value;
  }
  void DelayUnit() override { DelayUnits(1); }
  void DelayUnits(int32_t n) override {
    units += n;
    events.push_back(Wait(n));
  }
  int SecondsOfDay() override { return 0; }

  // Bits that the data line carried at every rising clock edge (MCR writes
  // with DTR set), in order.
  std::vector<bool> ClockedBits() const {
    std::vector<bool> bits;
    for (const Event& e : events) {
      if (e.kind == Event::kWrite && (e.address & 7) == brantok::kModemControl &&
          (e.value & brantok::kMcrClock) != 0) {
        bits.push_back((e.value & brantok::kMcrDataOut) != 0);
      }
    }
    return bits;
  }
  int CountReads() const {
    int n = 0;
    for (const Event& e : events) n += e.kind == Event::kRead;
    return n;
  }
  int CountWaits(int32_t length) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == Event::kWait && e.units == length;
    return n;
  }
  // Makes the data-in line deliver one 14-bit word per read frame.
  void DeliverWords(std::function<uint16_t(int frame)> word) {
    msr = [word](int read) -> uint8_t {
      return ((word(read / 14) >> (read % 14)) & 1) != 0 ? brantok::kMsrDataIn : 0;
    };
  }

  std::vector<Event> events;
  int64_t units = 0;
  std::function<uint8_t(int read)> msr;

 private:
  int reads_ = 0;
};

// A delay unit of fixed length on a virtual clock whose seconds field the
// calibration reads; every reading of the time of day costs a little time.
class CalibrationClock : public brantok::TimeSource {
 public:
  CalibrationClock(int64_t unit_us, int64_t start_us, int64_t read_cost_us = 10)
      : unit_us_(unit_us), now_us_(start_us), read_cost_us_(read_cost_us) {}
  void DelayUnit() override { now_us_ += unit_us_; }
  void DelayUnits(int32_t n) override {
    if (n > 0) now_us_ += unit_us_ * n;
  }
  int SecondsOfDay() override {
    const int seconds = static_cast<int>((now_us_ / 1'000'000) % 60);
    now_us_ += read_cost_us_;
    return seconds;
  }
  int64_t now_us() const { return now_us_; }

 private:
  int64_t unit_us_;
  int64_t now_us_;
  int64_t read_cost_us_;
};

// Plays keys in order; with the script used up every read gives Esc. Keeps
// a copy of the screen as it stood at each read.
class ScriptedKeyboard : public brantok::Keyboard {
 public:
  explicit ScriptedKeyboard(const brantok::TextScreen* screen = nullptr) : screen_(screen) {}
  int ReadKey() override {
    if (screen_ != nullptr) snapshots.push_back(*screen_);
    ++reads;
    if (keys.empty()) return 27;
    const int key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<int> keys;
  std::vector<brantok::TextScreen> snapshots;
  int reads = 0;

 private:
  const brantok::TextScreen* screen_;
};

// Hands out one UART, or fails with a message; remembers what it was asked.
class FakeOpener : public brantok::UartOpener {
 public:
  explicit FakeOpener(brantok::UartRegisters* uart, std::string failure = "")
      : uart_(uart), failure_(std::move(failure)) {}
  void UseDevice(const std::string& path) override { devices.push_back(path); }
  brantok::UartRegisters* OpenUart(uint16_t base, std::string& message) override {
    bases.push_back(base);
    if (uart_ == nullptr) {
      message = failure_;
      return nullptr;
    }
    return uart_;
  }
  std::vector<uint16_t> bases;
  std::vector<std::string> devices;  // named by UseDevice

 private:
  brantok::UartRegisters* uart_;
  std::string failure_;
};

// A fresh directory for the files of one test, removed with it.
class ScratchDirectory : public test_support::ScratchFolder {
 public:
  ScratchDirectory() : ScratchFolder("icsp") {}
  std::filesystem::path path() const { return ScratchFolder::path(); }
};

// The text of columns first..last of a screen row.
inline std::string Cells(const brantok::TextScreen& screen, int row, int first, int last) {
  return screen.RowText(row).substr(first - 1, last - first + 1);
}
// A row's text with trailing blanks removed.
inline std::string Trimmed(const brantok::TextScreen& screen, int row) {
  std::string text = screen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Word address -> value, written out as a HEX file of 8-word records.
using Image = std::map<uint32_t, uint16_t>;

inline std::string HexText(const Image& image) {
  return test_support::HexFileText(image, "\n");
}

// The first row that reads text (trailing blanks removed), or 0.
inline int RowOf(const brantok::TextScreen& screen, const std::string& text) {
  for (int row = 1; row <= brantok::TextScreen::kRows; ++row) {
    if (Trimmed(screen, row) == text) return row;
  }
  return 0;
}

}  // namespace brantok_test
