#include "ftdi_bitbang_registers.h"

#include <algorithm>

namespace brantok {

namespace {

constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kMsrDsr = 0x20;
// libftdi1's codes for a device that could not be opened or claimed (often
// a missing permission, or another program holding it).
constexpr int kFtdiCannotOpen = -4;
constexpr int kFtdiCannotClaim = -5;

}  // namespace

FtdiBitbangRegisters::FtdiBitbangRegisters(FtdiDevice& device, int64_t unit_nanoseconds)
    : device_(device), unit_ns_(unit_nanoseconds > 0 ? unit_nanoseconds : 1) {}

FtdiBitbangRegisters::~FtdiBitbangRegisters() {
  Close();
}

std::string FtdiBitbangRegisters::DeviceName(const FtdiSelector& which) {
  switch (which.kind) {
    case FtdiSelector::kSerial:
      return "FTDI " + which.text;
    case FtdiSelector::kBusPath:
      return "FTDI na " + which.text;
    case FtdiSelector::kFirst:
      break;
  }
  return "FTDI";
}

int FtdiBitbangRegisters::Open(const FtdiSelector& which, bool inverted) {
  Close();
  failed_ = false;
  error_.clear();
  inverted_ = inverted;
  name_ = DeviceName(which);
  clock_ = data_ = power_ = false;
  int result = device_.Open(which);
  if (result < 0) {
    std::string cause;
    if (result == kFtdiDeviceNotFound) {
      cause = which.kind == FtdiSelector::kFirst ? "zadny prevodnik FTDI neni pripojen"
                                                 : "takovy prevodnik FTDI neni pripojen";
    } else if (result == kFtdiCannotOpen || result == kFtdiCannotClaim) {
      cause = "pristup odepren, nebo ho pouziva jiny program (" + device_.ErrorText() +
              ")\nUzivatel musi byt ve skupine plugdev (sudo adduser $USER plugdev);\n"
              "pak prevodnik odpojte, pripojte a prihlaste se znovu.";
    } else {
      cause = device_.ErrorText();
    }
    error_ = "Prevodnik " + name_ + " nelze otevrit: " + cause;
    failed_ = true;
    return result;
  }
  open_ = true;
  // Behind a level shifter the pins are inputs (floating high: every line
  // released) while the safe levels are latched, so that switching the
  // outputs on drives no programming voltage, not even for a moment. For a
  // TTL module a floating pin is an asserted line: the outputs go on at once
  // and take the safe levels with the first byte.
  const uint8_t safe = PinByte();
  uint8_t sample = 0;
  if ((result = device_.Purge()) < 0 ||
      (result = device_.SetLatencyTimer(kLatencyMilliseconds)) < 0 ||
      (result = device_.SetBaudRate(kBitbangBaud)) < 0 ||
      (inverted && (result = device_.SetBitMode(0, kFtdiBitmodeSyncBitbang)) < 0) ||
      (inverted && !Transfer(&safe, 1, &sample)) ||
      (result = device_.SetBitMode(kOutputs, kFtdiBitmodeSyncBitbang)) < 0 ||
      !Transfer(&safe, 1, &sample)) {
    if (error_.empty()) error_ = "Prevodnik " + name_ + " nelze nastavit: " + device_.ErrorText();
    failed_ = true;
    device_.Close();
    open_ = false;
    return result < 0 ? result : kFtdiDeviceUnavailable;
  }
  return 0;
}

void FtdiBitbangRegisters::Close() {
  if (!open_) return;
  if (!failed_) {
    Flush();
    // The programming voltage first, then clock and data.
    power_ = false;
    Append();
    clock_ = data_ = false;
    Append();
    Flush();
  }
  DropQueue();
  device_.Close();
  open_ = false;
}

uint8_t FtdiBitbangRegisters::PinByte() const {
  uint8_t asserted = (power_ ? kPinTxd : 0) | (data_ ? kPinRts : 0) | (clock_ ? kPinDtr : 0);
  return inverted_ ? static_cast<uint8_t>(~asserted & kOutputs) : asserted;
}

void FtdiBitbangRegisters::Append() {
  queue_.push_back(PinByte());
  credit_ns_ = kBytePeriodNanoseconds;
}

void FtdiBitbangRegisters::WritePort(uint16_t address, uint8_t value) {
  if (!open_ || failed_) return;
  switch (address & 7) {
    case kModemControl:
      clock_ = (value & kMcrDtr) != 0;
      data_ = (value & kMcrRts) != 0;
      Append();
      break;
    case kLineControl: {
      const bool on = (value & kLcrBreak) != 0;
      if (on == power_) break;
      power_ = on;
      Append();
      break;
    }
    default:
      break;  // IER, FCR and the divisor latch have no pins
  }
}

uint8_t FtdiBitbangRegisters::ReadPort(uint16_t address) {
  uint8_t value = 0;
  QueueRead(address, &value);
  Flush();
  return value;
}

void FtdiBitbangRegisters::HoldLines(int32_t n) {
  if (n <= 0 || !open_ || failed_) return;
  const int64_t need = unit_ns_ * n - credit_ns_;
  if (need <= 0) {
    credit_ns_ = -need;
    return;
  }
  const int64_t bytes = (need + kBytePeriodNanoseconds - 1) / kBytePeriodNanoseconds;
  queue_.insert(queue_.end(), static_cast<size_t>(bytes), PinByte());
  credit_ns_ = bytes * kBytePeriodNanoseconds - need;
}

void FtdiBitbangRegisters::QueueRead(uint16_t address, uint8_t* value) {
  *value = 0;
  if (!open_ || failed_ || (address & 7) != kModemStatus) return;
  samples_.push_back({queue_.size(), value});
}

void FtdiBitbangRegisters::Flush() {
  if (!open_ || failed_) {
    DropQueue();
    return;
  }
  // A sample at the end needs the byte after it: the chip samples as it applies a byte.
  if (!samples_.empty() && samples_.back().index >= queue_.size()) queue_.push_back(PinByte());
  std::vector<uint8_t> read_back(queue_.size());
  for (size_t done = 0; done < queue_.size();) {
    const int size = static_cast<int>(std::min<size_t>(kTransferBytes, queue_.size() - done));
    if (!Transfer(queue_.data() + done, size, read_back.data() + done)) {
      DropQueue();
      return;
    }
    done += static_cast<size_t>(size);
  }
  for (const Sample& s : samples_) {
    const bool pin_high = (read_back[s.index] & kPinDsr) != 0;
    *s.value = pin_high != inverted_ ? kMsrDsr : 0;
  }
  samples_.clear();
  queue_.clear();
  // Between two transfers the lines have held for an unknown time: no credit.
  credit_ns_ = 0;
}

void FtdiBitbangRegisters::StopNow() {
  std::lock_guard<std::mutex> lock(device_mutex_);
  if (stopped_) return;
  stopped_ = true;
  if (!open_ || failed_) return;
  const uint8_t released = inverted_ ? kOutputs : 0;
  const uint8_t power_off = static_cast<uint8_t>((last_sent_ & ~kPinTxd) | (released & kPinTxd));
  const uint8_t safe[2] = {power_off, released};
  uint8_t samples[2];
  if (device_.Write(safe, 2) != 2) return;
  for (int got = 0, tries = 0; got < 2 && tries < kEmptyReadLimit; ++tries) {
    const int n = device_.Read(samples + got, 2 - got);
    if (n < 0) return;
    got += n;
  }
}

bool FtdiBitbangRegisters::Transfer(const uint8_t* data, int size, uint8_t* samples) {
  std::lock_guard<std::mutex> lock(device_mutex_);
  if (stopped_) return false;
  last_sent_ = data[size - 1];
  const int written = device_.Write(data, size);
  if (written != size) {
    Fail(written < 0 ? written : kFtdiDeviceUnavailable, "zapis");
    return false;
  }
  ++transfers_;
  bytes_ += size;
  int got = 0;
  for (int empty = 0; got < size;) {
    const int n = device_.Read(samples + got, size - got);
    if (n < 0) {
      Fail(n, "cteni");
      return false;
    }
    if (n == 0 && ++empty >= kEmptyReadLimit) {
      Fail(kFtdiDeviceUnavailable, "cteni (prevodnik neodpovida)");
      return false;
    }
    if (n > 0) empty = 0;
    got += n;
  }
  return true;
}

void FtdiBitbangRegisters::Fail(int code, const std::string& what) {
  failed_ = true;
  if (!error_.empty()) return;
  const std::string cause =
      code == kFtdiDeviceUnavailable ? "prevodnik byl odpojen" : device_.ErrorText();
  error_ = "Prevodnik " + name_ + ": " + what + " selhal: " + cause;
}

void FtdiBitbangRegisters::DropQueue() {
  for (const Sample& s : samples_) *s.value = 0;
  samples_.clear();
  queue_.clear();
  credit_ns_ = 0;
}

}  // namespace brantok
