#include "pty/pty_server.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace pty_sim {

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

bool PtyServer::Start(PtyHandlers handlers, int quiet_poll_ms) {
  if (running()) return true;
  if (!pair_.Open()) return false;
  if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pair_.Close();
    return false;
  }
  handlers_ = std::move(handlers);
  stop_ = false;
  thread_ = std::thread([this, quiet_poll_ms] { Serve(quiet_poll_ms); });
  return true;
}

void PtyServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const char wake = 1;
    [[maybe_unused]] ssize_t n = write(wake_fds_[1], &wake, 1);
    thread_.join();
  }
  pair_.Close();
  for (int& fd : wake_fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void PtyServer::Write(const uint8_t* data, size_t size) {
  const int fd = pair_.master();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 100) <= 0) return;
    } else {
      return;
    }
  }
}

void PtyServer::Serve(int quiet_poll_ms) {
  uint8_t buffer[256];
  int64_t last_byte_us = MonotonicMicroseconds();
  while (!stop_) {
    pollfd fds[2] = {{pair_.master(), POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, quiet_poll_ms);
    if (ready < 0 && errno != EINTR) return;
    if (stop_) return;
    if (ready == 0) {
      if (handlers_.quiet) handlers_.quiet(MonotonicMicroseconds() - last_byte_us);
      continue;
    }
    if (ready < 0 || !(fds[0].revents & POLLIN)) {
      // The pair's own slave descriptor keeps it alive, so a hang-up here is
      // unexpected; do not spin on it.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      continue;
    }
    const ssize_t n = read(pair_.master(), buffer, sizeof buffer);
    if (n <= 0) continue;
    last_byte_us = MonotonicMicroseconds();
    if (handlers_.received) handlers_.received(buffer, static_cast<size_t>(n), last_byte_us);
  }
}

}  // namespace pty_sim
