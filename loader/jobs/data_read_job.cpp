#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "images/address_map.h"
#include "images/data_file.h"
#include "jobs/block_cycles.h"
#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/block_transfer.h"

namespace quilmet {
namespace {

// Result of a checked read whose two reads of one cell disagreed.
constexpr int kReadMismatch = -100;

// One read of `read`, or with "Ověřování čtení" two reads that must agree.
int CheckedRead(const Transaction& read, bool twice) {
  const int first = read();
  if (first < 0 || !twice) return first;
  const int second = read();
  if (second < 0) return second;
  return first == second ? first : kReadMismatch;
}

// How many addresses from `address` on (up to `to`) one block read takes:
// program words from 4 up to `words_end` within a 256-word page (with `words`)
// and EEPROM bytes 0x1E00..0x1EFF (with `bytes`), never across the two; 0
// where none (words 0-3 go per word).
int32_t BlockReadAt(int32_t address, int32_t to, bool words, int32_t words_end, bool bytes) {
  int32_t end;
  if (words && address >= kFirstBlockWord && address < words_end) {
    // Within the 256-word page.
    end = (address / kBlockPageWords + 1) * kBlockPageWords;
    if (end > words_end) end = words_end;
  } else if (bytes && IsEepromCell(address)) {
    end = kFirstUnmappedAddress;
  } else {
    return 0;
  }
  if (to + 1 < end) end = to + 1;
  const int32_t count = end - address;
  return count < kBlockMaxCells ? count : kBlockMaxCells;
}

}  // namespace

void DataReadJob(JobContext& context) {
  JobView& view = context.view;
  BootloaderLink& link = context.link;
  // Taken once: the range fields stay editable while the job runs.
  const int32_t from = context.state.RangeFrom.load();
  const int32_t to = context.state.RangeTo.load();

  // A range from a workspace file may be empty, reversed or outside the map;
  // refuse it before the output file is touched.
  if (from < 0 || from > to || to > kLastLoaderAddress) {
    view.SetStatusText(job_texts::kBadRange, true);
    context.outcome.result = JobResult::Refused;
    return;
  }

  // Without an output file (the command line's HEX backup) the pairs go into
  // the outcome only.
  const bool to_file = context.state.OutputPath.NamesFile();
  const char* path = context.state.OutputPath.c_str();
  if (to_file) {
    std::FILE* probe = std::fopen(path, "wb");  // created or emptied now, as the run starts
    if (probe == nullptr) {
      context.outcome.result = JobResult::OutputFailed;
      return;
    }
    std::fclose(probe);
  }
  // Our firmware's words are no part of a backup: the file gets no pair for
  // them, so that writing it back never sends them (to any bootloader).
  const LoaderFirmware& firmware = context.state.Firmware;
  for (int32_t address = from; address <= to; ++address) {
    if (SendsProgramWord(context, address) || IsEepromCell(address))
      ++context.outcome.cells_planned;
    if (firmware.InFirmwareArea(address)) context.outcome.firmware_area_left_out.push_back(address);
  }

  view.SetStatusText(job_texts::kReading, true);
  view.SetProgressMin(from);
  view.SetProgressMax(to);
  view.SetProgressPosition(from);

  const bool twice = context.state.CheckReading1Ticked.load();
  const std::string question = job_texts::kLinkQuestionLower;
  // Only the pairs the loop completes go into the file.
  std::vector<uint32_t> pairs;
  pairs.reserve(2 * static_cast<size_t>(to - from + 1));
  context.JobAnswer = QuestionAnswer::Retry;

  const bool word_blocks = BlocksUsable(context);
  const bool eeprom_blocks = EepromBlocksUsable(context);
  const int32_t blocks_end = BlockWordsEnd(context);
  int32_t address = from;
  for (; address <= to && Retrying(context) && !StopWanted(context); ++address) {
    if (firmware.InFirmwareArea(address)) {
      view.SetProgressPosition(address);
      continue;
    }
    const int32_t block = BlockReadAt(address, to, word_blocks, blocks_end, eeprom_blocks);
    if (block > 0) {
      int values[kBlockMaxCells];
      const uint16_t first = static_cast<uint16_t>(address);
      const int read = RetryLoop(
          context,
          [&] { return ReadCheckedBlock(link, first, static_cast<int>(block), twice, values); }, 10,
          question, true);
      // As a failed word below: the run ended by Cancel or STOP.
      if (read < 0) break;
      for (int32_t i = 0; i < block; ++i) {
        view.SetProgressPosition(address + i);
        pairs.push_back(static_cast<uint32_t>(address + i));
        pairs.push_back(static_cast<uint32_t>(values[i]));
      }
      context.outcome.cells_sent += block;
      if (twice) context.outcome.cells_verified += block;
      address += block - 1;
      continue;
    }
    view.SetProgressPosition(address);
    int value = 0;
    const bool mapped = SendsProgramWord(context, address) || IsEepromCell(address);
    if (SendsProgramWord(context, address)) {
      const uint16_t word = static_cast<uint16_t>(address);
      value = RetryLoop(
          context, [&] { return CheckedRead([&] { return link.LoaderReadWord(word); }, twice); },
          10, question, true);
    } else if (IsEepromCell(address)) {
      const int eeprom = EepromOffset(address);
      value = RetryLoop(
          context,
          [&] { return CheckedRead([&] { return link.LoaderReadEeprom(eeprom); }, twice); }, 10,
          question, true);
    }
    // A read that still failed ended the run by Cancel or STOP: no pair for it,
    // or a later data write would put a 0 into the chip there.
    if (value < 0) break;
    pairs.push_back(static_cast<uint32_t>(address));
    pairs.push_back(static_cast<uint32_t>(value));
    if (mapped) ++context.outcome.cells_sent;
    if (mapped && twice) ++context.outcome.cells_verified;
  }
  context.outcome.result = TransferResult(context, address > to);

  const bool written =
      !to_file || WriteDataFile(path, pairs.data(), static_cast<uint32_t>(pairs.size() / 2));
  if (!written) context.outcome.result = JobResult::OutputFailed;
  context.outcome.values_read = std::move(pairs);
  view.SetStatusText(written ? job_texts::kReady : job_texts::kOutputWriteFailed, false);
  view.SetProgressMin(0);
  view.SetProgressPosition(0);
  view.SetProgressMax(kLastProgramMemoryWord);
  view.RefreshProgress();
}

}  // namespace quilmet
