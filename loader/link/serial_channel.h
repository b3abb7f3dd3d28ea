// The serial device under the bootloader link: one open port, byte at a time.
//
// Thread-safety: a channel is used by one thread at a time (the running job).
// Open/Close and the byte calls must not overlap; nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quilmet {

// Why the last Open failed: the step that failed first and the system's error
// number (errno) it gave.
struct OpenFailure {
  enum class Step {
    None,      // no failure
    Device,    // the device could not be opened (missing, no permission, ...)
    Lock,      // another program holds the device
    Settings,  // the driver refused the line settings
    Rate,      // the driver cannot produce the rate
  };
  Step step = Step::None;
  int error = 0;  // errno; 0 when the step gave none
};

class SerialChannel {
 public:
  virtual ~SerialChannel() = default;

  // Opens `device` (a path such as /dev/ttyS0) exclusively for reading and writing,
  // raw 8N1 at `baud`. Every step is attempted; the result is their conjunction.
  // A false result may leave the device open: callers Close() after either result.
  virtual bool Open(const std::string& device, int baud) = 0;
  // The reason of the last false Open; Step::None after a good one.
  virtual OpenFailure LastOpenFailure() const { return {}; }
  // Releases the device; harmless when nothing is open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Writes one byte; returns within about 2 ms and never lets output pile up.
  virtual bool SendByte(uint8_t value) = 0;
  // Writes `count` bytes back to back (a block request, which the other end
  // takes without echoes) and waits for them to leave. True when all left.
  // A channel that cannot do better sends them one by one.
  virtual bool SendBytes(const uint8_t* bytes, size_t count) {
    bool sent = true;
    for (size_t i = 0; i < count; ++i) sent = SendByte(bytes[i]) && sent;
    return sent;
  }
  // One non-blocking read of at most one byte.
  virtual bool ReceiveByte(uint8_t& value) = 0;
  // Waits up to `timeout_ms` for a byte to become readable without consuming it.
  // Returns at once (true) when a byte waits or the device has failed, so that the
  // following ReceiveByte decides; false when the time ran out.
  virtual bool WaitReadable(int timeout_ms) = 0;
  // Drops output that the driver has not transmitted yet.
  virtual void DiscardOutput() = 0;
  // True once the device has gone away (adapter pulled out, line hung up): from
  // then on every receive fails at once, so waiting loops give up early.
  virtual bool HasFailed() const { return false; }
};

}  // namespace quilmet
