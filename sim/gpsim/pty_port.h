// The board's serial connector: a raw pseudo-terminal whose slave the host
// opens like a serial device, reached through a symbolic link at a path of the
// caller's choice. POSIX only; the gpsim module drives it.
//
//   PtyPort port;
//   port.Open("/tmp/board-tty");    // false if no pty or no link could be made
//   port.Read(buffer, size);        // what the host wrote (never blocks)
//   port.Write(byte);               // to the host
//   port.LineBaud();                // the rate the host set on its side
//   port.Close();                   // also done by the destructor
//
// The port keeps its own descriptor of the slave open, so the host may open
// and close the device many times. A host that dies leaves its exclusive-open
// claim (TIOCEXCL) on the slave; DropStaleClaim() clears it, for calling on a
// quiet line (a live host keeps others out through its lock on the device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pty/pty_pair.h"

namespace gpsim_board {

class PtyPort {
 public:
  PtyPort() = default;
  ~PtyPort() { Close(); }
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  bool Open(const std::string& link_path);
  void Close();
  bool is_open() const { return pair_.is_open(); }
  const std::string& slave_path() const { return pair_.slave_path(); }

  // Up to `size` bytes the host has written; 0 when none are waiting.
  size_t Read(uint8_t* buffer, size_t size);
  // One byte to the host; false if it could not be queued.
  bool Write(uint8_t byte);
  // Waits up to `timeout_ns` for bytes from the host; true when some wait.
  bool WaitReadable(int64_t timeout_ns);
  // The rate (baud) of the slave's termios, 9600 when it cannot be read.
  int LineBaud() const;
  void DropStaleClaim();

 private:
  pty_sim::PtyPair pair_;
  std::string link_path_;
};

// The output rate of the tty `fd` in baud (also rates set through BOTHER);
// 0 when it cannot be read. Kernel headers only, in its own file.
int TtyOutputBaud(int fd);

}  // namespace gpsim_board
