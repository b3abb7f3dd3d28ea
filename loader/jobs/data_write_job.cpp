#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "images/address_map.h"
#include "jobs/block_cycles.h"
#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "jobs/program_notices.h"

namespace quilmet {
namespace {

CellWritten WriteFlashWord(JobContext& context, uint16_t address, uint16_t value) {
  return WriteVerifyCycle(
      context, [&] { return context.link.LoaderWriteWord(address, value); }, 10,
      job_texts::kFlashWriteQuestion, [&] { return context.link.LoaderReadWord(address); },
      job_texts::kLinkQuestionLower, value);
}

// Writes the data file's words 0-3 into our firmware's slot, after the rest. A
// write of word 3 sets the slot's words 0-2 to NOP, so the slot's words that
// the file does not give are read first and written again after it.
int WriteResetWords(JobContext& context, const std::array<std::optional<uint16_t>, 4>& words) {
  std::array<std::optional<uint16_t>, 4> plan = words;
  if (words[3]) {
    for (int i = 0; i < 3 && Retrying(context) && !StopWanted(context); ++i) {
      if (plan[i]) continue;
      const int kept = RetryLoop(
          context, [&] { return context.link.LoaderReadWord(static_cast<uint16_t>(i)); }, 10,
          job_texts::kLinkQuestionLower, true);
      if (kept < 0) return 0;  // cancelled or stopped: word 3 stays unwritten
      plan[i] = static_cast<uint16_t>(kept);
    }
  }
  int done = 0;
  static constexpr int kOrder[4] = {3, 0, 1, 2};
  for (int address : kOrder) {
    if (!plan[address] || !Retrying(context) || StopWanted(context)) continue;
    const CellWritten cell =
        WriteFlashWord(context, static_cast<uint16_t>(address), *plan[address]);
    // Only the file's own words count; the kept ones are the slot's.
    if (words[address] && CountCell(context, cell)) ++done;
  }
  return done;
}

}  // namespace

void DataWriteJob(JobContext& context) {
  JobView& view = context.view;
  WindowState& state = context.state;
  if (state.AutomaticReadRefresh1Ticked.load()) view.LoadDataFile(state.DataPath.c_str());

  const DataFileImage& image = state.DataFileImage;
  const uint32_t count = image.element_count;
  if (count != 0 && state.DataLoaded.load() && image.elements) {
    const LoaderFirmware& firmware = state.Firmware;
    const bool slot = firmware.HasResetSlot();
    // With our firmware the file's words 0-3 go to the slot, after the rest;
    // the last value for an address counts. Words in its area are never sent.
    std::array<std::optional<uint16_t>, 4> reset_words{};
    std::set<int32_t> area;
    for (uint32_t i = 0; i + 1 < count; i += 2) {
      const uint16_t address = static_cast<uint16_t>(image.elements[i] & 0xFFFF);
      if (slot && address <= zavadec::kLastResetWord) {
        reset_words[address] = static_cast<uint16_t>(image.elements[i + 1] & 0xFFFF);
      } else if (firmware.IsProgramWord(address) || IsEepromCell(address)) {
        ++context.outcome.cells_planned;
      } else if (firmware.InFirmwareArea(address)) {
        area.insert(address);
      }
    }
    context.outcome.firmware_area_left_out.assign(area.begin(), area.end());
    for (const auto& word : reset_words) {
      if (word) ++context.outcome.cells_planned;
    }
    int done = 0;
    uint32_t index = 0;
    view.SetStatusText(job_texts::kWritingData, true);
    view.SetProgressMin(0);
    view.SetProgressMax(count > INT_MAX ? INT_MAX : static_cast<int>(count));
    context.JobAnswer = QuestionAnswer::Retry;

    // With block transfers the pairs ahead are looked at.
    const bool blocks = BlocksUsable(context);
    const bool eeprom_blocks = EepromBlocksUsable(context);
    const uint16_t blocks_end = BlockWordsEnd(context);
    std::vector<LocationPair> pairs;
    if (blocks || eeprom_blocks) {
      pairs.reserve(count / 2);
      for (uint32_t i = 0; i + 1 < count; i += 2) {
        pairs.push_back({static_cast<uint16_t>(image.elements[i] & 0xFFFF),
                         static_cast<uint16_t>(image.elements[i + 1] & 0xFFFF)});
      }
    }
    const auto show_progress = [&] {
      const int position = index > INT_MAX ? INT_MAX : static_cast<int>(index);
      view.SetProgressPosition(position);
      if (index % 20 == 0) view.RefreshProgress();
    };

    while (index + 1 < count && Retrying(context) && !StopWanted(context)) {
      const size_t pair = index / 2;
      if (blocks) {
        if (const int block = ProgramBlockAt(pairs, pair, blocks_end); block > 0) {
          done += WriteVerifyProgramBlock(context, &pairs[pair], block, 10,
                                          job_texts::kFlashWriteQuestion,
                                          job_texts::kLinkQuestionLower);
          for (int i = 0; i < block; ++i) {
            index += 2;
            show_progress();
          }
          continue;
        }
      }
      if (eeprom_blocks) {
        if (const int block = EepromBlockAt(pairs, pair); block > 0) {
          done +=
              WriteVerifyEepromBlock(context, &pairs[pair], block, 20,
                                     job_texts::kLinkQuestionLower, job_texts::kLinkQuestionLower);
          for (int i = 0; i < block; ++i) {
            index += 2;
            show_progress();
          }
          continue;
        }
      }
      // Only the low 16 bits of each element count.
      const uint16_t address = static_cast<uint16_t>(image.elements[index] & 0xFFFF);
      const uint16_t value = static_cast<uint16_t>(image.elements[index + 1] & 0xFFFF);
      index += 2;
      show_progress();

      CellWritten cell;
      if (slot && address <= zavadec::kLastResetWord) {
        continue;  // written after the rest
      } else if (firmware.IsProgramWord(address)) {
        cell = WriteFlashWord(context, address, value);
      } else if (IsEepromCell(address)) {
        const int eeprom = EepromOffset(address);
        cell = WriteVerifyCycle(
            context, [&] { return context.link.LoaderWriteEeprom(eeprom, value); }, 20,
            job_texts::kLinkQuestionLower, [&] { return context.link.LoaderReadEeprom(eeprom); },
            job_texts::kLinkQuestionLower, value);
      } else {
        // Words 0-2, the firmware's area and addresses above the EEPROM window
        // are never sent.
        continue;
      }
      if (CountCell(context, cell)) ++done;
    }
    if (slot && Retrying(context) && !StopWanted(context))
      done += WriteResetWords(context, reset_words);
    context.outcome.result = TransferResult(context, done == context.outcome.cells_planned);
    view.SetStatusText(job_texts::kReady, false);
    // Once, after the job: the words the firmware's area kept out.
    if (!area.empty()) {
      view.ShowMessage(job_texts::kNoticeTitle,
                       FirmwareAreaLeftOutText(context.outcome.firmware_area_left_out,
                                               firmware.FirstFirmwareWord()));
    }
  }

  view.SetProgressMax(100);
  view.SetProgressPosition(0);
  view.RefreshProgress();
}

}  // namespace quilmet
