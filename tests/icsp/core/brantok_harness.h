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

#include "startup.h"
#include "text_screen.h"
#include "uart_registers.h"

namespace brantok_reliability {

// Answers every key read with Esc unless scripted; keeps the screen as it
// stood at each read (the run clears the message rows after the last key).
class SnapshotKeyboard : public brantok::Keyboard {
 public:
  explicit SnapshotKeyboard(const brantok::TextScreen& screen) : screen_(screen) {}
  int ReadKey() override {
    snapshots.push_back(screen_);
    if (keys.empty()) return 27;
    const int key = keys.front();
    keys.pop_front();
    return key;
  }
  std::deque<int> keys;
  std::vector<brantok::TextScreen> snapshots;

 private:
  const brantok::TextScreen& screen_;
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

// A fresh folder under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/brantok_reliability_XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Word address -> value, as Intel HEX text of up to 8 words a record.
inline std::string HexText(const std::map<uint32_t, uint16_t>& words) {
  std::string out = ":020000040000FA\n";
  char text[16];
  for (auto it = words.begin(); it != words.end();) {
    const uint32_t first = it->first;
    std::vector<int> bytes;
    for (uint32_t next = first; it != words.end() && it->first == next && bytes.size() < 16;
         ++it, ++next) {
      bytes.push_back(it->second & 0xFF);
      bytes.push_back(it->second >> 8);
    }
    const uint32_t address = first * 2;
    int sum = static_cast<int>(bytes.size() + (address >> 8) + (address & 0xFF));
    std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(bytes.size()),
                  static_cast<unsigned>(address));
    out += text;
    for (int b : bytes) {
      std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(b));
      out += text;
      sum += b;
    }
    std::snprintf(text, sizeof text, "%02X\n", static_cast<unsigned>((256 - sum % 256) % 256));
    out += text;
  }
  return out + ":00000001FF\n";
}

// A screen row without its trailing blanks.
inline std::string Trimmed(const brantok::TextScreen& screen, int row) {
  std::string text = screen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace brantok_reliability
