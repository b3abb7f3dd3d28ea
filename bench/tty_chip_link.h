// brantok's real tty backend against a chip model in another process.
//
// brantok's LinuxUartRegisters opens a pseudo-terminal as its port and drives
// it with the tty driver's modem-line services. A pseudo-terminal has no modem
// lines, so this program's own ioctl (it takes the place of the C library's
// for the calls made from this executable) makes each call as the kernel sees
// it and then hands its effect, stamped with the monotonic time at which it
// was made, to the chip model: a child process that applies the line changes
// to the simulated PIC16F877 at those times, so the chip checks every edge
// against its timing rules as in real time, and answers each read of the
// modem status (DSR) once it has applied everything before it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pic16f87x/pic16f87x_simulator.h"
#include "pty/pty_pair.h"

namespace bench {

// What the chip model reports when brantok is done.
struct ChipModelResult {
  bool ran = false;
  uint64_t timing_faults = 0;
  std::vector<std::string> fault_texts;  // the first few
  bool image_ok = false;
};

class TtyChipLink {
 public:
  // Program words 0..words-1 and the configuration word that the run must
  // leave in the chip, as (address * 7 + 3) & 0x3FFF and `config`.
  TtyChipLink(int words, uint16_t config);
  ~TtyChipLink();
  TtyChipLink(const TtyChipLink&) = delete;
  TtyChipLink& operator=(const TtyChipLink&) = delete;

  // Opens the pseudo-terminal, starts the chip model and routes the modem-line
  // calls to it; the slave's path is the device to give brantok as COM2.
  bool Start();
  const std::string& device() const { return device_; }
  // Ends the chip model and collects its findings.
  ChipModelResult Finish();

 private:
  int words_;
  uint16_t config_;
  pty_sim::PtyPair pair_;
  int pid_ = -1;
  std::string device_;
};

}  // namespace bench
