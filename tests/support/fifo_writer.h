// Streams `head` whole and then `filler` bytes, up to `total` in all, into a FIFO made at
// `path`, once a reader opens it and until the reader goes away. To any reader
// the FIFO is a source without end, and no byte of it is written to disk.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace test_support {

class FifoWriter {
 public:
  FifoWriter(std::string path, std::string head, char filler, long long total);
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  // Lets a writer that still waits for a reader go, and waits for it.
  void Join();
  // Bytes that got into the pipe (final after Join).
  long long written() const { return written_; }

 private:
  std::string path_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<long long> written_{0};
  std::thread thread_;
};

}  // namespace test_support
