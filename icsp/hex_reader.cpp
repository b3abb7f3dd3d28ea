#include "hex_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace brantok {

namespace {

constexpr size_t kMinRecord = 11;  // ":" count(2) address(4) type(2) checksum(2)
constexpr int kCtrlZ = 0x1A;
constexpr size_t kReadChunk = 64 * 1024;  // bytes read from a file at a time

enum RecordType : int32_t { kData = 0, kEndOfFile = 1, kExtendedLinearAddress = 4 };

// Characters are numbered from 1, as in a record's description.
char At(std::string_view line, size_t position) {
  return line[position - 1];
}

// The byte written as the pair of characters at position and position + 1, or -1.
int32_t PairValue(std::string_view line, size_t position) {
  return HexWordValue(At(line, position), At(line, position + 1), '0', '0');
}

// The four characters at position read as a big-endian 16-bit number, or -1.
int32_t BigEndianWord(std::string_view line, size_t position) {
  return HexWordValue(At(line, position + 2), At(line, position + 3), At(line, position),
                      At(line, position + 1));
}

bool ChecksumIsZero(std::string_view line) {
  const size_t pairs = (line.size() - 1) / 2;
  uint32_t sum = 0;
  for (size_t i = 0; i < pairs; ++i) {
    const int32_t byte = PairValue(line, 2 + 2 * i);
    sum += byte < 0 ? 255U : static_cast<uint32_t>(byte);
  }
  return (sum & 0xFF) == 0;
}

// How far into text the next line end or Ctrl-Z lies (text.size() when none).
size_t DistanceToLineEnd(std::string_view text) {
  size_t distance = text.size();
  for (const char end : {'\r', '\n', static_cast<char>(kCtrlZ)}) {
    const void* found = std::memchr(text.data(), end, distance);
    if (found != nullptr)
      distance = static_cast<size_t>(static_cast<const char*>(found) - text.data());
  }
  return distance;
}

// Splits the input into lines and gives each to LoadHexLine. next_chunk()
// hands out the input piece by piece and an empty piece at its end. The
// first kMaxHexLine characters of a line decide it: an overlong line is
// judged as soon as it is known to be overlong, a rejected one ends the
// reading there (an endless stream of junk is not read to its end), and the
// uncounted rest of an accepted one is skipped in one search.
template <typename NextChunk>
bool LoadHexStream(MemoryImage& image, NextChunk next_chunk, HexReadState& state) {
  image.ClearImage();
  state = HexReadState{};
  std::string line;
  bool pending = false;   // characters seen since the last line end
  bool after_cr = false;  // an LF right behind a CR belongs to that line end
  bool judged = false;    // the current (overlong) line went to LoadHexLine already
  auto end_line = [&]() { return judged || LoadHexLine(image, line, state); };
  for (std::string_view chunk = next_chunk(); !chunk.empty(); chunk = next_chunk()) {
    size_t i = 0;
    while (i < chunk.size()) {
      const char c = chunk[i];
      if (after_cr) {
        after_cr = false;
        if (c == '\n') {
          ++i;
          continue;
        }
      }
      if (c == static_cast<char>(kCtrlZ)) return !pending || end_line();
      if (c == '\r' || c == '\n') {
        if (!end_line()) return false;
        if (state.ended) return true;  // nothing after the end record is read
        line.clear();
        pending = false;
        judged = false;
        after_cr = c == '\r';
        ++i;
        continue;
      }
      pending = true;
      if (line.size() < kMaxHexLine) {
        line.push_back(c);
        ++i;
      } else {
        if (!judged && !LoadHexLine(image, line, state)) return false;
        if (state.ended) return true;
        judged = true;
        i += DistanceToLineEnd(chunk.substr(i));
      }
    }
  }
  // A last line without a line end.
  return !pending || end_line();
}

}  // namespace

int32_t HexCharValue(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t HexWordValue(char c1, char c2, char c3, char c4) {
  const int32_t d1 = HexCharValue(c1);
  const int32_t d2 = HexCharValue(c2);
  const int32_t d3 = HexCharValue(c3);
  const int32_t d4 = HexCharValue(c4);
  if (d1 < 0 || d2 < 0 || d3 < 0 || d4 < 0) return -1;
  return ((d3 * 16 + d4) * 16 + d1) * 16 + d2;
}

bool LoadHexLine(MemoryImage& image, std::string_view line, HexReadState& state) {
  if (line.size() > kMaxHexLine) line = line.substr(0, kMaxHexLine);
  if (line.size() < kMinRecord || At(line, 1) != ':') return false;
  if (!ChecksumIsZero(line)) return false;
  const int32_t count = PairValue(line, 2);
  const int32_t address = BigEndianWord(line, 4);
  const int32_t type = PairValue(line, 8);
  if (type < 0) return false;
  switch (type) {
    case kData: {
      // Fields that are no hexadecimal numbers, or more data announced than
      // the line holds, make the record unusable.
      if (count < 0 || address < 0) return false;
      const size_t data_end = 9 + 2 * static_cast<size_t>(count);  // last data character
      if (line.size() < data_end + 2) return false;
      const int32_t words = count / 2;
      std::vector<int32_t> values;
      for (int32_t i = 0; i < words; ++i) {
        const size_t p = 10 + 4 * static_cast<size_t>(i);
        const int32_t value =
            HexWordValue(At(line, p), At(line, p + 1), At(line, p + 2), At(line, p + 3));
        if (value < 0) return false;
        values.push_back(value);
      }
      if (state.upper_address != 0) {  // outside the chip
        if (state.above_64k_words == 0 && words > 0) {
          state.first_above_64k =
              (static_cast<uint32_t>(state.upper_address) << 16) | static_cast<uint32_t>(address);
        }
        state.above_64k_words += static_cast<uint32_t>(words);
        return true;
      }
      for (int32_t i = 0; i < words; ++i) {
        const uint32_t word_address = static_cast<uint32_t>(address) / 2 + static_cast<uint32_t>(i);
        if (image.Cell(word_address) == nullptr) {
          const bool first = state.outside_words++ == 0;
          state.first_outside = first ? word_address : std::min(state.first_outside, word_address);
          state.last_outside = first ? word_address : std::max(state.last_outside, word_address);
        }
        image.SetCell(static_cast<uint16_t>(word_address), static_cast<uint16_t>(values[i]));
      }
      return true;
    }
    case kEndOfFile:
      state.ended = true;
      return true;
    case kExtendedLinearAddress: {
      if (count < 2 || line.size() < 15) return false;
      const int32_t upper = BigEndianWord(line, 10);
      if (upper < 0) return false;
      state.upper_address = static_cast<uint16_t>(upper);
      return true;
    }
    default:
      return false;
  }
}

bool LoadHexText(MemoryImage& image, std::string_view text, HexReadState* facts) {
  HexReadState state;
  bool handed = false;
  const bool loaded = LoadHexStream(
      image,
      [&]() -> std::string_view {
        if (handed) return {};
        handed = true;
        return text;
      },
      state);
  if (facts != nullptr) *facts = state;
  return loaded;
}

bool LoadHexFile(MemoryImage& image, const std::string& path, HexReadState* facts) {
  if (path.empty()) return false;
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::vector<char> buffer(kReadChunk);
  HexReadState state;
  const bool loaded = LoadHexStream(
      image,
      [&]() -> std::string_view {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
        return std::string_view(buffer.data(), got);
      },
      state);
  if (facts != nullptr) *facts = state;
  // A read error (a directory, a failing device) is a failed load, not an end.
  return loaded && std::ferror(file.get()) == 0;
}

}  // namespace brantok
