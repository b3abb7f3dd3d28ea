#include "images/data_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "images/little_endian.h"

namespace quilmet {

namespace {

// Elements reserved at a time when the file's size does not back the count.
constexpr uint64_t kGrowthStep = 64 * 1024;

void ToHostOrder(uint32_t* elements, size_t count) {
  if constexpr (std::endian::native != std::endian::little) {
    for (size_t i = 0; i < count; ++i) {
      unsigned char bytes[4];
      std::memcpy(bytes, &elements[i], 4);
      elements[i] = LoadLittleEndian32(bytes);
    }
  }
}

// Bytes left after the current position when the file is a plain file; -1 when
// that cannot be told.
int64_t BytesLeftInPlainFile(std::FILE* file) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const long position = std::ftell(file);
  if (position < 0 || info.st_size < position) return -1;
  return static_cast<int64_t>(info.st_size) - position;
}

// Reads `total` elements. The array is reserved once when the file's size
// backs the count; otherwise (a short file, a pipe, a file whose size the
// system does not tell) it grows in steps as data arrive, so a count the file
// cannot back reserves no more than one step. On failure `error` says why.
bool ReadElements(std::FILE* file, uint64_t total, std::unique_ptr<uint32_t[]>& out,
                  DataReadError& error) {
  const int64_t left = BytesLeftInPlainFile(file);
  const bool backed = left >= 0 && static_cast<uint64_t>(left) / 4 >= total;
  uint64_t capacity = backed ? total : std::min(total, kGrowthStep);
  std::unique_ptr<uint32_t[]> elements(new (std::nothrow) uint32_t[capacity]);
  if (!elements) {
    error.kind = DataReadError::Kind::TooLarge;
    return false;
  }

  uint64_t have = 0;
  while (have < total) {
    if (have == capacity) {
      const uint64_t grown = std::min(total, capacity * 2);
      std::unique_ptr<uint32_t[]> bigger(new (std::nothrow) uint32_t[grown]);
      if (!bigger) {
        error.kind = DataReadError::Kind::TooLarge;
        return false;
      }
      std::memcpy(bigger.get(), elements.get(), have * sizeof(uint32_t));
      elements = std::move(bigger);
      capacity = grown;
    }
    const size_t want = static_cast<size_t>(capacity - have);
    const size_t got = std::fread(elements.get() + have, sizeof(uint32_t), want, file);
    have += got;
    if (got != want) break;
  }
  if (have < total) {
    if (std::ferror(file)) {
      error.kind = DataReadError::Kind::ReadFailed;
      error.error = errno != 0 ? errno : EIO;
    } else {
      error.kind = DataReadError::Kind::ShortRecords;
      error.records_found = static_cast<uint32_t>(have / 2);
    }
    return false;
  }
  ToHostOrder(elements.get(), static_cast<size_t>(total));
  out = std::move(elements);
  return true;
}

}  // namespace

bool ReadDataFile(DataFileImage& image, const char* path) {
  DataReadError ignored;
  return ReadDataFile(image, path, ignored);
}

bool ReadDataFile(DataFileImage& image, const char* path, DataReadError& error) {
  error = DataReadError{};
  errno = 0;
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  const int open_error = path != nullptr ? errno : EINVAL;
  image.Release();
  if (file == nullptr) {
    error.kind = DataReadError::Kind::CannotOpen;
    error.error = open_error;
    return false;
  }

  bool ok = false;
  uint32_t record_count = 0;
  if (ReadLittleEndian32(file, record_count)) {
    error.records_promised = record_count;
    const uint64_t total = 2 * static_cast<uint64_t>(record_count);
    std::unique_ptr<uint32_t[]> elements;
    // The element count must fit its 32-bit field.
    if (total > UINT32_MAX) {
      error.kind = DataReadError::Kind::TooLarge;
    } else if (ReadElements(file, total, elements, error)) {
      image.elements = std::move(elements);
      image.element_count = static_cast<uint32_t>(total);
      ok = true;
    }
  } else if (std::ferror(file)) {
    error.kind = DataReadError::Kind::ReadFailed;
    error.error = errno != 0 ? errno : EIO;
  } else {
    error.kind = DataReadError::Kind::NoCount;
  }
  std::fclose(file);
  return ok;
}

std::string DescribeDataReadError(const DataReadError& error) {
  switch (error.kind) {
    case DataReadError::Kind::None:
      return "no error";
    case DataReadError::Kind::CannotOpen:
    case DataReadError::Kind::ReadFailed:
      return std::strerror(error.error);
    case DataReadError::Kind::NoCount:
      return "shorter than the 4-byte record count";
    case DataReadError::Kind::ShortRecords:
      return "the count says " + std::to_string(error.records_promised) +
             " records, the file holds " + std::to_string(error.records_found) + " (record " +
             std::to_string(error.records_found + 1) + " is missing or cut short)";
    case DataReadError::Kind::TooLarge:
      return "the count of " + std::to_string(error.records_promised) +
             " records is more than can be held";
  }
  return {};
}

bool WriteDataFile(const char* path, const uint32_t* elements, uint32_t pair_count) {
  if (path == nullptr || (pair_count > 0 && elements == nullptr)) return false;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;

  bool ok = WriteLittleEndian32(pair_count, file);
  const uint64_t total = 2 * static_cast<uint64_t>(pair_count);
  constexpr size_t kChunkElements = 4096;
  unsigned char chunk[kChunkElements * 4];
  for (uint64_t done = 0; ok && done < total;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkElements, total - done));
    for (size_t i = 0; i < n; ++i) StoreLittleEndian32(elements[done + i], chunk + 4 * i);
    ok = std::fwrite(chunk, 4, n, file) == n;
    done += n;
  }
  // fclose flushes the last buffered bytes; its failure is a lost write too.
  const bool closed = std::fclose(file) == 0;
  return ok && closed;
}

}  // namespace quilmet
