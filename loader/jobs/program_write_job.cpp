#include <cstdint>
#include <string>
#include <vector>

#include "images/address_map.h"
#include "images/program_image_check.h"
#include "jobs/block_cycles.h"
#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "jobs/program_notices.h"

namespace quilmet {
namespace {

bool IsHexEepromWord(int32_t address) {
  return address >= kFirstHexEepromWord && address <= kLastHexEepromWord;
}

// What the job sends of a pair: a program word in place, a reset word after
// the rest (our firmware's slot), an EEPROM byte (when asked to), or nothing.
enum class PairUse { Skip, ProgramWord, ResetWord, EepromByte };

PairUse UseOf(const JobContext& context, int32_t address) {
  const bool slot = context.state.Firmware.HasResetSlot();
  if (slot && address <= zavadec::kLastResetWord) return PairUse::ResetWord;
  if (context.state.Firmware.IsProgramWord(address)) return PairUse::ProgramWord;
  if (context.state.WriteHexEeprom.load() && IsHexEepromWord(address)) return PairUse::EepromByte;
  return PairUse::Skip;
}

// The slot's order: word 3 first (the firmware then sets 0-2 to NOP, so no
// earlier program's reset words stay), then the file's words 0, 1, 2.
constexpr int kResetWordOrder[4] = {3, 0, 1, 2};
// Word 3 when the file does not give it: erased, as a chip burned directly
// holds it. Words 0-2 the file does not give stay NOP, as the loaders have
// always started a program that begins at word 3.
constexpr uint16_t kErasedWord = 0x3FFF;

// The reset words the job writes: word 3 always, 0-2 as the file gives them.
int ResetWordsToWrite(const ProgramImageCheck& check) {
  int count = 1;
  for (int i = 0; i < 3; ++i) count += check.reset_words[i] ? 1 : 0;
  return count;
}

CellWritten WriteProgramWord(JobContext& context, uint16_t address, uint16_t value) {
  return WriteVerifyCycle(
      context, [&] { return context.link.LoaderWriteWord(address, value); }, 10,
      job_texts::kLinkQuestion, [&] { return context.link.LoaderReadWord(address); },
      job_texts::kLinkQuestion, value);
}

}  // namespace

void ProgramWriteJob(JobContext& context) {
  JobView& view = context.view;
  WindowState& state = context.state;
  if (state.AutomaticReadRefresh1Ticked.load()) view.LoadProgramFile(state.ProgramPath.c_str());

  ProgramWordList& list = state.ProgramWordList;
  if (list.SlotCount() > 0 && state.ProgramLoaded.load()) {
    const ProgramImageCheck check = CheckProgramImage(list, state.Firmware.FirstFirmwareWord());
    const bool slot = state.Firmware.HasResetSlot();
    // Words that would be left out, or reset words the slot cannot run: nothing
    // is sent, and the window says why.
    const std::string refusal = RefusalText(check, slot);
    if (!refusal.empty()) {
      view.ShowMessage(job_texts::kRefusalTitle, refusal);
      context.outcome.result = JobResult::Refused;
      view.SetProgressMax(100);
      view.SetProgressPosition(0);
      view.RefreshProgress();
      return;
    }

    const bool reset_words = slot && check.HasResetWords();
    uint16_t address = 0;
    uint16_t value = 0;
    const int reset_count = reset_words ? ResetWordsToWrite(check) : 0;
    int planned = reset_count;
    list.Rewind();
    while (list.NextPair(address, value)) {
      const PairUse use = UseOf(context, address);
      if (use == PairUse::ProgramWord || use == PairUse::EepromByte) ++planned;
    }
    context.outcome.cells_planned = planned;
    list.Rewind();
    view.SetStatusText(job_texts::kWritingProgram, true);
    view.SetProgressMin(0);
    view.SetProgressMax(list.SlotCount() + 2 * reset_count);
    int position = 0;
    int done = 0;
    context.JobAnswer = QuestionAnswer::Retry;

    // With block transfers the pairs ahead are looked at, so the list is taken whole.
    const bool blocks = BlocksUsable(context);
    const uint16_t blocks_end = BlockWordsEnd(context);
    std::vector<LocationPair> pairs;
    if (blocks) {
      pairs.reserve(static_cast<size_t>(list.SlotCount() / 2));
      LocationPair pair{};
      while (list.NextPair(pair.address, pair.value)) pairs.push_back(pair);
      list.Rewind();
    }
    size_t index = 0;
    while (list.NextPair(address, value) && Retrying(context) && !StopWanted(context)) {
      const int block = blocks ? ProgramBlockAt(pairs, index, blocks_end) : 0;
      if (block > 0) {
        done += WriteVerifyProgramBlock(context, &pairs[index], block, 10, job_texts::kLinkQuestion,
                                        job_texts::kLinkQuestion);
        // The bar moves over the block's pairs as it would word by word.
        for (int i = 0; i < block; ++i) {
          if (i > 0) list.NextPair(address, value);
          position += 2;
          view.SetProgressPosition(position);
          if (position % 20 == 0) view.RefreshProgress();
        }
        index += static_cast<size_t>(block);
        continue;
      }
      ++index;
      position += 2;
      view.SetProgressPosition(position);
      if (position % 20 == 0) view.RefreshProgress();
      // Words 0-2 hold the jump into the bootloader (our firmware keeps the
      // program's in its slot, written below); from the EEPROM window up there
      // is no flash.
      CellWritten cell;
      switch (UseOf(context, address)) {
        case PairUse::Skip:
        case PairUse::ResetWord:
          continue;
        case PairUse::ProgramWord:
          cell = WriteProgramWord(context, address, value);
          break;
        case PairUse::EepromByte: {
          const int eeprom = address - kFirstHexEepromWord;
          const uint16_t byte = value & 0xFF;
          cell = WriteVerifyCycle(
              context, [&] { return context.link.LoaderWriteEeprom(eeprom, byte); }, 20,
              job_texts::kLinkQuestionLower, [&] { return context.link.LoaderReadEeprom(eeprom); },
              job_texts::kLinkQuestionLower, byte);
          break;
        }
      }
      if (CountCell(context, cell)) ++done;
    }
    // The reset words last: a load that breaks off before them leaves the
    // previous program's start (or the NOPs), never a start into half a program.
    for (int i = 0; reset_words && i < 4 && Retrying(context) && !StopWanted(context); ++i) {
      const int word = kResetWordOrder[i];
      if (word != 3 && !check.reset_words[word]) continue;
      const uint16_t reset_value = check.reset_words[word].value_or(kErasedWord);
      position += 2;
      view.SetProgressPosition(position);
      if (CountCell(context, WriteProgramWord(context, static_cast<uint16_t>(word), reset_value)))
        ++done;
    }
    context.outcome.result = TransferResult(context, done == context.outcome.cells_planned);
    view.SetStatusText(job_texts::kReady, false);
    // Once, after the job: what the file holds that this write did not put in.
    const std::string left_out =
        LeftOutText(check, state.WriteHexEeprom.load(), state.Firmware.recognised);
    if (!left_out.empty()) view.ShowMessage(job_texts::kNoticeTitle, left_out);
  }

  view.SetProgressMax(100);
  view.SetProgressPosition(0);
  view.RefreshProgress();
}

}  // namespace quilmet
