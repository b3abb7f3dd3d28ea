#include "link/block_transfer.h"

namespace quilmet {

namespace {

// Letter, two address bytes, count, 64 data bytes, CRC.
constexpr size_t kMaxRequest = 4 + 2 * kBlockMaxCells + 2;
// Reading on after a failure ends at the latest after this many bytes, so a
// line that never falls quiet cannot hold the job.
constexpr int kMaxDrainedBytes = 4096;

void DrainUntilQuiet(BootloaderLink& link) {
  uint8_t byte = 0;
  for (int i = 0; i < kMaxDrainedBytes && link.ReceiveTimed(byte); ++i) {
  }
}

int Failed(BootloaderLink& link, int result) {
  DrainUntilQuiet(link);
  return result;
}

int StatusResult(uint8_t status) {
  switch (status) {
    case kBlockDone:
      return 0;
    case kBlockRefused:
      return kBlockStatusRefused;
    case kBlockWriteFailed:
      return kBlockStatusWriteFailed;
    case kBlockCrcWrong:
      return kBlockStatusCrcWrong;
    default:
      return kBlockStatusUnknown;
  }
}

class Request {
 public:
  explicit Request(uint8_t letter) { Add(letter); }
  void Add(uint8_t byte) { bytes_[size_++] = byte; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  uint8_t bytes_[kMaxRequest] = {};
  size_t size_ = 0;
};

// Sends `request` with its CRC and takes the status. Returns 0 when the status
// is "done"; a failure has already been drained.
int SendRequest(BootloaderLink& link, Request& request) {
  const uint16_t crc = BlockCrc(request.data(), request.size());
  // High byte first: the CRC run on over the request and its CRC gives 0.
  request.Add(static_cast<uint8_t>(crc >> 8));
  request.Add(static_cast<uint8_t>(crc & 0xFF));

  const uint8_t letter = request.data()[0];
  uint8_t reply = 0;
  link.SendByte(letter);
  // A silent line has been quiet for a whole time-out already.
  if (!link.ReceiveTimed(reply)) return kBlockNoEcho;
  if (reply != letter) return Failed(link, kBlockNoEcho);
  // The rest in one burst: the chip echoes none of it.
  link.channel().SendBytes(request.data() + 1, request.size() - 1);
  if (!link.ReceiveTimed(reply)) return Failed(link, kBlockNoStatus);
  const int result = StatusResult(reply);
  // After a status of no meaning the chip may still be talking.
  if (result == kBlockStatusUnknown) return Failed(link, result);
  return result;
}

// The reply of a read after its status: `size` data bytes (none for CRC only)
// and the CRC, which must match the request's header and `expected_data` (for
// CRC only) or the data received. Returns kBlockSame or kBlockDiffers (CRC
// only), 0 (data), or a failure, already drained.
int TakeReadReply(BootloaderLink& link, const Request& request, size_t header_size, uint8_t* data,
                  const uint8_t* expected_data, size_t size) {
  uint16_t crc = BlockCrc(request.data(), header_size);
  if (expected_data == nullptr) {
    for (size_t i = 0; i < size; ++i) {
      if (!link.ReceiveTimed(data[i])) return Failed(link, kBlockDataMissing);
    }
    crc = BlockCrc(data, size, crc);
  } else {
    crc = BlockCrc(expected_data, size, crc);
  }
  uint8_t high = 0;
  uint8_t low = 0;
  if (!link.ReceiveTimed(high) || !link.ReceiveTimed(low)) return Failed(link, kBlockCrcMissing);
  const bool matches = (low | (high << 8)) == crc;
  if (expected_data != nullptr) return matches ? kBlockSame : kBlockDiffers;
  // A reply that lost or gained a byte: more may follow.
  return matches ? 0 : Failed(link, kBlockReplyCrcWrong);
}

bool CountFits(int count) {
  return count >= 1 && count <= kBlockMaxCells;
}

// The count byte: cells - 1 in bits 0-4.
uint8_t CountByte(int count, uint8_t flags = 0) {
  return static_cast<uint8_t>((count - 1) | flags);
}

void AddWords(Request& request, const uint16_t* words, int count) {
  for (int i = 0; i < count; ++i) {
    request.Add(static_cast<uint8_t>(words[i] & 0xFF));
    request.Add(static_cast<uint8_t>(words[i] >> 8));
  }
}

Request ProgramHeader(uint8_t letter, uint16_t address, uint8_t count_byte) {
  Request request(letter);
  request.Add(static_cast<uint8_t>(address & 0xFF));
  request.Add(static_cast<uint8_t>(address >> 8));
  request.Add(count_byte);
  return request;
}

Request EepromHeader(uint8_t letter, int address, uint8_t count_byte) {
  Request request(letter);
  request.Add(static_cast<uint8_t>(address & 0xFF));
  request.Add(count_byte);
  return request;
}

// The words as the wire carries them, for the CRC of a verify.
void WordBytes(const uint16_t* words, int count, uint8_t* bytes) {
  for (int i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
}

}  // namespace

uint16_t BlockCrc(const uint8_t* data, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i) {
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

int LoaderWriteBlock(BootloaderLink& link, uint16_t address, const uint16_t* words, int count) {
  if (!CountFits(count)) return kBlockBadArguments;
  Request request = ProgramHeader(kWriteProgramBlock, address, CountByte(count));
  AddWords(request, words, count);
  return SendRequest(link, request);
}

int LoaderReadBlock(BootloaderLink& link, uint16_t address, int count, uint16_t* words) {
  if (!CountFits(count)) return kBlockBadArguments;
  Request request = ProgramHeader(kReadProgramBlock, address, CountByte(count));
  const size_t header_size = request.size();
  int result = SendRequest(link, request);
  if (result < 0) return result;
  uint8_t bytes[2 * kBlockMaxCells];
  const size_t size = 2 * static_cast<size_t>(count);
  result = TakeReadReply(link, request, header_size, bytes, nullptr, size);
  if (result < 0) return result;
  for (int i = 0; i < count; ++i)
    words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return count;
}

int LoaderVerifyBlock(BootloaderLink& link, uint16_t address, const uint16_t* words, int count) {
  if (!CountFits(count)) return kBlockBadArguments;
  Request request = ProgramHeader(kReadProgramBlock, address, CountByte(count, kBlockCrcOnly));
  const size_t header_size = request.size();
  const int result = SendRequest(link, request);
  if (result < 0) return result;
  uint8_t expected[2 * kBlockMaxCells];
  WordBytes(words, count, expected);
  return TakeReadReply(link, request, header_size, nullptr, expected,
                       2 * static_cast<size_t>(count));
}

int LoaderWriteEepromBlock(BootloaderLink& link, int address, const uint8_t* bytes, int count) {
  if (!CountFits(count)) return kBlockBadArguments;
  Request request = EepromHeader(kWriteEepromBlock, address, CountByte(count));
  for (int i = 0; i < count; ++i) request.Add(bytes[i]);
  return SendRequest(link, request);
}

int LoaderReadEepromBlock(BootloaderLink& link, int address, int count, uint8_t* bytes) {
  if (!CountFits(count)) return kBlockBadArguments;
  Request request = EepromHeader(kReadEepromBlock, address, CountByte(count));
  const size_t header_size = request.size();
  int result = SendRequest(link, request);
  if (result < 0) return result;
  result = TakeReadReply(link, request, header_size, bytes, nullptr, static_cast<size_t>(count));
  return result < 0 ? result : count;
}

int LoaderVerifyEepromBlock(BootloaderLink& link, int address, const uint8_t* bytes, int count) {
  if (!CountFits(count)) return kBlockBadArguments;
  Request request = EepromHeader(kReadEepromBlock, address, CountByte(count, kBlockCrcOnly));
  const size_t header_size = request.size();
  const int result = SendRequest(link, request);
  if (result < 0) return result;
  return TakeReadReply(link, request, header_size, nullptr, bytes, static_cast<size_t>(count));
}

}  // namespace quilmet
