#include "ft232r/simulated_ft232r.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t kPinTxd = 0x01;
constexpr uint8_t kPinRts = 0x04;
constexpr uint8_t kPinDtr = 0x10;
constexpr uint8_t kPinDsr = 0x20;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kLcrBreak8N1 = 0x43;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr const char* kUnavailable = "USB device unavailable";

}  // namespace

SimulatedFt232r::SimulatedFt232r(brantok::UartRegisters& module, uint16_t module_base,
                                 VirtualClock& clock, Ft232rOptions options)
    : module_(module), base_(module_base), clock_(clock), options_(std::move(options)) {}

bool SimulatedFt232r::Gone() {
  if (present_ && open_) return false;
  error_ = present_ ? "device not open" : kUnavailable;
  return true;
}

int SimulatedFt232r::Open(const brantok::FtdiSelector& which) {
  const bool matches =
      which.kind == brantok::FtdiSelector::kFirst ||
      (which.kind == brantok::FtdiSelector::kSerial && which.text == options_.serial) ||
      (which.kind == brantok::FtdiSelector::kBusPath && which.text == options_.bus_path);
  if (!present_ || !matches) {
    error_ = "usb device not found";
    return brantok::kFtdiDeviceNotFound;
  }
  if (options_.open_result < 0) {
    error_ = "usb_open() failed";
    return options_.open_result;
  }
  open_ = true;
  return 0;
}

int SimulatedFt232r::SetBitMode(uint8_t output_mask, uint8_t mode) {
  if (Gone()) return brantok::kFtdiDeviceUnavailable;
  const uint8_t switched_on = static_cast<uint8_t>(output_mask & ~mask_);
  if (mode != 0 && (switched_on & kPinTxd) != 0 && ((latch_ & kPinTxd) != 0) != options_.inverted) {
    violations_.push_back("TXD switched to an output with the programming voltage latched");
  }
  mode_ = mode;
  mask_ = mode == 0 ? 0 : output_mask;
  DriveModule();
  return 0;
}

int SimulatedFt232r::SetBaudRate(int baud) {
  if (Gone()) return brantok::kFtdiDeviceUnavailable;
  if (baud <= 0) {
    error_ = "Silly baudrate <= 0.";
    return -1;
  }
  baud_ = baud;
  return 0;
}

int SimulatedFt232r::SetLatencyTimer(int milliseconds) {
  if (Gone()) return brantok::kFtdiDeviceUnavailable;
  if (milliseconds < 1 || milliseconds > 255) {
    error_ = "latency out of range. Only valid for 1-255";
    return -1;
  }
  latency_ms_ = milliseconds;
  return 0;
}

int SimulatedFt232r::Purge() {
  if (Gone()) return brantok::kFtdiDeviceUnavailable;
  rx_.clear();
  return 0;
}

int64_t SimulatedFt232r::byte_period_ns() const {
  return 1'000'000'000LL / (static_cast<int64_t>(baud_) * kBytesPerBaud);
}

uint8_t SimulatedFt232r::pins() const {
  const uint8_t released = static_cast<uint8_t>(~mask_);  // inputs float high
  return static_cast<uint8_t>((latch_ & mask_) | released);
}

void SimulatedFt232r::DriveModule() {
  const uint8_t levels = pins();
  auto asserted = [&](uint8_t pin) { return ((levels & pin) != 0) != options_.inverted; };
  const bool power = asserted(kPinTxd);
  const bool clock_line = asserted(kPinDtr);
  const bool data_line = asserted(kPinRts);
  const uint8_t mcr = static_cast<uint8_t>((clock_line ? 0x01 : 0) | (data_line ? 0x02 : 0));
  const bool lines_changed = clock_line != clock_line_ || data_line != data_line_;
  // Clock and data settle before the programming voltage rises, and after it falls.
  if (power && !power_ && lines_changed) module_.WritePort(base_ + brantok::kModemControl, mcr);
  if (power != power_)
    module_.WritePort(base_ + brantok::kLineControl, power ? kLcrBreak8N1 : kLcr8N1);
  if (lines_changed && !(power && !power_)) module_.WritePort(base_ + brantok::kModemControl, mcr);
  power_ = power;
  clock_line_ = clock_line;
  data_line_ = data_line;
}

uint8_t SimulatedFt232r::Sample() {
  uint8_t levels = pins();
  if ((mask_ & kPinDsr) == 0) {
    const bool dsr = (module_.ReadPort(base_ + brantok::kModemStatus) & kMsrDsr) != 0;
    const bool high = dsr != options_.inverted;
    levels = static_cast<uint8_t>(high ? levels | kPinDsr : levels & ~kPinDsr);
  }
  return levels;
}

void SimulatedFt232r::Apply(uint8_t latch) {
  latch_ = latch;
  DriveModule();
}

int SimulatedFt232r::Write(const uint8_t* data, int size) {
  if (Gone()) return brantok::kFtdiDeviceUnavailable;
  ++writes_;
  if (mode_ != brantok::kFtdiBitmodeSyncBitbang) {
    violations_.push_back("bytes written outside synchronous bit-bang mode");
  }
  const bool goes_away = options_.gone_at_write == writes_;
  const int applied = goes_away ? size / 2 : size;
  const int64_t period = byte_period_ns();
  int64_t t = std::max(clock_.NowNanoseconds() + options_.turnaround_ns, pins_free_ns_);
  int64_t last_packet_ns = t;
  int in_packet = 0;
  for (int i = 0; i < applied; ++i) {
    clock_.Advance(t - clock_.NowNanoseconds());
    const uint8_t sample = Sample();
    Apply(data[i]);
    t += period;
    // A full packet goes at once; what is left waits for the latency timer.
    const int64_t sent = ++in_packet == kPacketBytes ? clock_.NowNanoseconds() : -1;
    rx_.push_back({sent, sample});
    if (sent >= 0) {
      for (auto it = rx_.rbegin(); it != rx_.rend() && it->at_ns < 0; ++it) it->at_ns = sent;
      last_packet_ns = sent;
      in_packet = 0;
    }
  }
  clock_.Advance(t - clock_.NowNanoseconds());
  pins_free_ns_ = t;
  const int64_t rest_at = std::max(last_packet_ns + latency_ms_ * int64_t{1'000'000}, t);
  for (Arrival& a : rx_) {
    if (a.at_ns < 0) a.at_ns = rest_at;
  }
  bytes_written_ += applied;
  if (goes_away) {
    Unplug();
    return brantok::kFtdiDeviceUnavailable;
  }
  return size;
}

int SimulatedFt232r::Read(uint8_t* data, int size) {
  if (Gone()) return brantok::kFtdiDeviceUnavailable;
  ++reads_;
  const int64_t now = clock_.NowNanoseconds();
  if (!rx_.empty() && rx_.front().at_ns > now) {
    // Nothing here yet: the read waits for the next packet, at most a latency
    // period (the device then sends its status alone).
    clock_.Advance(std::min(rx_.front().at_ns, now + latency_ms_ * int64_t{1'000'000}) - now);
  } else if (rx_.empty()) {
    clock_.Advance(latency_ms_ * int64_t{1'000'000});
  }
  int n = 0;
  while (n < size && n < options_.read_limit && !rx_.empty() &&
         rx_.front().at_ns <= clock_.NowNanoseconds()) {
    data[n++] = rx_.front().value;
    rx_.pop_front();
  }
  return n;
}

void SimulatedFt232r::Close() {
  open_ = false;
  rx_.clear();
}

void SimulatedFt232r::Unplug() {
  present_ = false;
  open_ = false;
  rx_.clear();
  error_ = kUnavailable;
  // Without the adapter the module has no programming voltage and no lines.
  mask_ = 0;
  if (power_) module_.WritePort(base_ + brantok::kLineControl, kLcr8N1);
  if (clock_line_ || data_line_) module_.WritePort(base_ + brantok::kModemControl, 0);
  power_ = clock_line_ = data_line_ = false;
}

}  // namespace sim
