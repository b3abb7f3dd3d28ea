// A raw pseudo-terminal pair whose slave a host opens like a serial device.
// Header only, so that code built with its own flags (the gpsim module, the
// preloaded shims) takes it as it is.
//
//   pty_sim::PtyPair pair;
//   pair.Open();                  // false if no pty could be made
//   open(pair.slave_path().c_str(), ...);   // the host's side
//   read(pair.master(), ...);     // what the host wrote (never blocks)
//
// Both descriptors are close-on-exec; the pair keeps its own descriptor of the
// slave open, so the host may open and close the device many times.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace pty_sim {

class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair() { Close(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Opens the pair: the slave raw at 9600 Bd, reads returning at once; the
  // master non-blocking unless `blocking_master`.
  bool Open(bool blocking_master = false) {
    Close();
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      master_ = slave_ = -1;
      return false;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    if (!blocking_master) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
      cfmakeraw(&t);
      t.c_cc[VMIN] = 0;
      t.c_cc[VTIME] = 0;
      cfsetispeed(&t, B9600);
      cfsetospeed(&t, B9600);
      tcsetattr(slave_, TCSANOW, &t);
    }
    slave_path_ = name;
    return true;
  }

  void Close() {
    for (int* fd : {&master_, &slave_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  bool is_open() const { return master_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

}  // namespace pty_sim
