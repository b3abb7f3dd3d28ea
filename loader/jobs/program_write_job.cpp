#include <cstdint>
#include <vector>

#include "images/address_map.h"
#include "jobs/block_cycles.h"
#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"

namespace quilmet {
namespace {

// The list's pairs that the job sends: program words only.
int CountProgramWords(ProgramWordList& list) {
  int words = 0;
  uint16_t address = 0;
  uint16_t value = 0;
  list.Rewind();
  while (list.NextPair(address, value)) {
    if (IsProgramWord(address)) ++words;
  }
  list.Rewind();
  return words;
}

}  // namespace

void ProgramWriteJob(JobContext& context) {
  JobView& view = context.view;
  WindowState& state = context.state;
  if (state.AutomaticReadRefresh1Ticked.load()) view.LoadProgramFile(state.ProgramPath.c_str());

  ProgramWordList& list = state.ProgramWordList;
  if (list.SlotCount() > 0 && state.ProgramLoaded.load()) {
    context.outcome.cells_planned = CountProgramWords(list);
    list.Rewind();
    view.SetStatusText(job_texts::kWritingProgram, true);
    view.SetProgressMin(0);
    view.SetProgressMax(list.SlotCount());
    int position = 0;
    int done = 0;
    context.JobAnswer = QuestionAnswer::Retry;

    // With block transfers the pairs ahead are looked at, so the list is taken whole.
    const bool blocks = BlocksUsable(context);
    std::vector<LocationPair> pairs;
    if (blocks) {
      pairs.reserve(static_cast<size_t>(list.SlotCount() / 2));
      LocationPair pair{};
      while (list.NextPair(pair.address, pair.value)) pairs.push_back(pair);
      list.Rewind();
    }
    size_t index = 0;

    uint16_t address = 0;
    uint16_t value = 0;
    while (list.NextPair(address, value) && Retrying(context) && !StopWanted(context)) {
      const int block = blocks ? ProgramBlockAt(pairs, index) : 0;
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
      // Words 0-2 hold the jump into the bootloader; from the EEPROM window up
      // there is no flash.
      if (!IsProgramWord(address)) continue;
      const CellWritten cell = WriteVerifyCycle(
          context, [&] { return context.link.LoaderWriteWord(address, value); }, 10,
          job_texts::kLinkQuestion, [&] { return context.link.LoaderReadWord(address); },
          job_texts::kLinkQuestion, value);
      if (CountCell(context, cell)) ++done;
    }
    context.outcome.result = TransferResult(context, done == context.outcome.cells_planned);
    view.SetStatusText(job_texts::kReady, false);
  }

  view.SetProgressMax(100);
  view.SetProgressPosition(0);
  view.RefreshProgress();
}

}  // namespace quilmet
