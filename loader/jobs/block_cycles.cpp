#include "jobs/block_cycles.h"

#include <functional>

#include "images/address_map.h"
#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/block_transfer.h"

namespace quilmet {

namespace {

constexpr uint16_t kEepromStart = kFirstEepromCell;
constexpr uint16_t kEepromEnd = kFirstUnmappedAddress;
constexpr int kMinEepromBlock = 2;
// Result of a checked block read whose second read disagreed.
constexpr int kReadMismatch = -100;

// Consecutive pairs from `index` with consecutive addresses below `end` and
// values up to `max_value`, at most `limit`.
int RunAt(const std::vector<LocationPair>& pairs, size_t index, uint16_t end, uint16_t max_value,
          int limit = kBlockMaxCells) {
  int run = 0;
  const uint16_t start = pairs[index].address;
  while (run < limit && index + run < pairs.size()) {
    const LocationPair& pair = pairs[index + run];
    if (pair.address != start + run || pair.address >= end || pair.value > max_value) break;
    ++run;
  }
  return run;
}

}  // namespace

bool BlocksUsable(const JobContext& context) {
  return context.state.Firmware.HasBlockTransfers() && !context.state.ForcePerWord.load();
}

bool EepromBlocksUsable(const JobContext& context) {
  return context.state.Firmware.HasEepromBlocks() && !context.state.ForcePerWord.load();
}

uint16_t BlockWordsEnd(const JobContext& context) {
  const int32_t area = context.state.Firmware.FirstFirmwareWord();
  return static_cast<uint16_t>(area < kBlockWordsEnd ? area : kBlockWordsEnd);
}

int ProgramBlockAt(const std::vector<LocationPair>& pairs, size_t index, uint16_t words_end) {
  if (index >= pairs.size()) return 0;
  const uint16_t address = pairs[index].address;
  if (address < kFirstBlockWord || address % kBlockUnitWords != 0) return 0;
  // A block stays within its 256-word page.
  const int page_left = kBlockPageWords - address % kBlockPageWords;
  const int run = RunAt(pairs, index, words_end, 0x3FFF,
                        page_left < kBlockMaxCells ? page_left : kBlockMaxCells);
  return run - run % kBlockUnitWords;
}

int EepromBlockAt(const std::vector<LocationPair>& pairs, size_t index) {
  if (index >= pairs.size()) return 0;
  const uint16_t address = pairs[index].address;
  if (address < kEepromStart || address >= kEepromEnd) return 0;
  const int run = RunAt(pairs, index, kEepromEnd, 0xFF);
  return run >= kMinEepromBlock ? run : 0;
}

namespace {

// The block's write and verify, then word by word (`per_word` for cell i) if it
// read back different. Returns the cells done.
int WriteVerifyBlock(JobContext& context, int count, const Transaction& write, int write_n,
                     const std::string& write_question, const Transaction& verify,
                     const std::string& read_question,
                     const std::function<CellWritten(int)>& per_word) {
  const bool written = RetryLoop(context, write, write_n, write_question, true) >= 0;
  const bool check = context.state.CheckWriting1Ticked.load();
  const int verified = check ? RetryLoop(context, verify, 10, read_question, true) : kBlockSame;
  if (verified == kBlockSame || !check) {
    CellWritten cell;
    cell.written = written;
    cell.verified = check && written && verified == kBlockSame;
    int done = 0;
    for (int i = 0; i < count; ++i) done += CountCell(context, cell) ? 1 : 0;
    return done;
  }
  // Read back different (or not at all, after Cancel or STOP): the words
  // that differ are found, and asked about, as in the per-word protocol.
  int done = 0;
  if (verified != kBlockDiffers || !Retrying(context) || StopWanted(context)) {
    CellWritten cell;
    cell.written = written;
    for (int i = 0; i < count; ++i) CountCell(context, cell);
    return 0;
  }
  int i = 0;
  for (; i < count && Retrying(context) && !StopWanted(context); ++i) {
    if (CountCell(context, per_word(i))) ++done;
  }
  return done;
}

}  // namespace

int WriteVerifyProgramBlock(JobContext& context, const LocationPair* first, int count, int write_n,
                            const std::string& write_question, const std::string& read_question) {
  BootloaderLink& link = context.link;
  const uint16_t address = first->address;
  uint16_t words[kBlockMaxCells];
  for (int i = 0; i < count; ++i) words[i] = first[i].value;
  return WriteVerifyBlock(
      context, count, [&] { return LoaderWriteBlock(link, address, words, count); }, write_n,
      write_question, [&] { return LoaderVerifyBlock(link, address, words, count); }, read_question,
      [&](int i) {
        const uint16_t word_address = first[i].address;
        const uint16_t value = first[i].value;
        return WriteVerifyCycle(
            context, [&] { return link.LoaderWriteWord(word_address, value); }, write_n,
            write_question, [&] { return link.LoaderReadWord(word_address); }, read_question,
            value);
      });
}

int WriteVerifyEepromBlock(JobContext& context, const LocationPair* first, int count, int write_n,
                           const std::string& write_question, const std::string& read_question) {
  BootloaderLink& link = context.link;
  const int address = first->address - kEepromStart;
  uint8_t bytes[kBlockMaxCells];
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first[i].value);
  return WriteVerifyBlock(
      context, count, [&] { return LoaderWriteEepromBlock(link, address, bytes, count); }, write_n,
      write_question, [&] { return LoaderVerifyEepromBlock(link, address, bytes, count); },
      read_question,
      [&](int i) {
        const int byte_address = first[i].address - kEepromStart;
        const uint16_t value = first[i].value;
        return WriteVerifyCycle(
            context, [&] { return link.LoaderWriteEeprom(byte_address, value); }, write_n,
            write_question, [&] { return link.LoaderReadEeprom(byte_address); }, read_question,
            value);
      });
}

namespace {

// A block read into `cells` and, with `twice`, its CRC read once more; then
// the cells into `values`. Cell is uint8_t (EEPROM) or uint16_t (program words).
template <typename Cell, typename Read, typename Verify>
int ReadAndCheck(int count, bool twice, int* values, const Read& read, const Verify& verify) {
  Cell cells[kBlockMaxCells];
  const int result = read(cells);
  if (result < 0) return result;
  if (twice) {
    const int again = verify(cells);
    if (again < 0) return again;
    if (again == kBlockDiffers) return kReadMismatch;
  }
  for (int i = 0; i < count; ++i) values[i] = cells[i];
  return count;
}

}  // namespace

int ReadCheckedBlock(BootloaderLink& link, uint16_t address, int count, bool twice, int* values) {
  if (address >= kEepromStart) {
    const int offset = address - kEepromStart;
    return ReadAndCheck<uint8_t>(
        count, twice, values,
        [&](uint8_t* bytes) { return LoaderReadEepromBlock(link, offset, count, bytes); },
        [&](const uint8_t* bytes) { return LoaderVerifyEepromBlock(link, offset, bytes, count); });
  }
  return ReadAndCheck<uint16_t>(
      count, twice, values,
      [&](uint16_t* words) { return LoaderReadBlock(link, address, count, words); },
      [&](const uint16_t* words) { return LoaderVerifyBlock(link, address, words, count); });
}

}  // namespace quilmet
