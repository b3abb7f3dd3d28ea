// A pseudo-terminal pair (pty_pair.h) served by a thread of its own: every
// read of the host's bytes goes to `received`, a quiet line to `quiet`, and
// the handlers answer through Write(). The simulated bootloader and the
// benches' silent peer are served this way.
//
//   pty_sim::PtyServer server;
//   server.Start({.received = [&](const uint8_t* bytes, size_t n, int64_t read_us) {...},
//                 .quiet = [&](int64_t quiet_us) {...}});
//   open(server.slave_path().c_str(), ...);   // the host's side
//   server.Stop();                            // also done by the destructor
//
// Thread-safety: Start/Stop from one controlling thread; the handlers run on
// the server's thread, Write() is for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "pty/pty_pair.h"

namespace pty_sim {

struct PtyHandlers {
  // Bytes the host wrote, read at `read_us` (monotonic clock, microseconds).
  std::function<void(const uint8_t* bytes, size_t count, int64_t read_us)> received;
  // Nothing came for a poll period; `quiet_us` since the last byte (or the start).
  std::function<void(int64_t quiet_us)> quiet;
};

class PtyServer {
 public:
  PtyServer() = default;
  ~PtyServer() { Stop(); }
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  // Opens the pair and starts serving; `quiet_poll_ms` is how often a quiet
  // line is reported. False when no pair could be made.
  bool Start(PtyHandlers handlers, int quiet_poll_ms = 100);
  // Stops serving and closes the pair. Harmless when not started.
  void Stop();

  bool running() const { return thread_.joinable(); }
  // True once Stop() was asked for: handlers end their work early.
  bool stopping() const { return stop_.load(); }
  const std::string& slave_path() const { return pair_.slave_path(); }
  int slave_fd() const { return pair_.slave(); }
  // Writes all of `bytes` to the host (waits a little while its queue is full).
  void Write(const uint8_t* bytes, size_t size);

 private:
  void Serve(int quiet_poll_ms);

  PtyPair pair_;
  PtyHandlers handlers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_fds_[2] = {-1, -1};
};

// The monotonic clock in microseconds.
int64_t MonotonicMicroseconds();

}  // namespace pty_sim
