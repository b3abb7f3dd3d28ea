#include "support/fifo_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace test_support {

FifoWriter::FifoWriter(std::string path, std::string head, char filler, long long total)
    : path_(std::move(path)) {
  signal(SIGPIPE, SIG_IGN);  // a reader that stops early gives EPIPE, not a signal
  ok_ = mkfifo(path_.c_str(), 0600) == 0;
  if (!ok_) return;
  thread_ = std::thread([this, head = std::move(head), filler, total] {
    int fd = -1;
    // Polls for the reader, so that a test that never opens cannot hang here.
    while (fd < 0 && !stop_) {
      fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    // The head goes out whole; the filler only up to `total` bytes in all.
    std::string chunk = head;
    bool in_head = !chunk.empty();
    long long sent = 0;
    while (in_head || sent < total) {
      if (chunk.empty()) {
        in_head = false;
        if (sent >= total) break;
        chunk.assign(64 * 1024, filler);
      }
      const long long room = total - sent;
      const size_t size = in_head || chunk.size() < static_cast<size_t>(room)
                              ? chunk.size()
                              : static_cast<size_t>(room);
      const ssize_t n = write(fd, chunk.data(), size);
      if (n <= 0) break;
      sent += n;
      written_ += n;
      chunk.erase(0, static_cast<size_t>(n));
    }
    close(fd);
  });
}

void FifoWriter::Join() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

FifoWriter::~FifoWriter() {
  Join();
  if (ok_) unlink(path_.c_str());
}

}  // namespace test_support
