#include <climits>
#include <cstdint>

#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"

namespace quilmet {

void DataWriteJob(JobContext& context) {
  JobView& view = context.view;
  WindowState& state = context.state;
  if (state.AutomaticReadRefresh1Ticked.load()) view.LoadDataFile(state.DataPath.c_str());

  const DataFileImage& image = state.DataFileImage;
  const uint32_t count = image.element_count;
  if (count != 0 && state.DataLoaded.load() && image.elements) {
    uint32_t index = 0;
    view.SetStatusText(job_texts::kWritingData, true);
    view.SetProgressMin(0);
    view.SetProgressMax(count > INT_MAX ? INT_MAX : static_cast<int>(count));
    context.JobAnswer = QuestionAnswer::Retry;

    while (index + 1 < count && Retrying(context) && !StopWanted(context)) {
      // Only the low 16 bits of each element count.
      const uint16_t address = static_cast<uint16_t>(image.elements[index] & 0xFFFF);
      const uint16_t value = static_cast<uint16_t>(image.elements[index + 1] & 0xFFFF);
      index += 2;
      const int position = index > INT_MAX ? INT_MAX : static_cast<int>(index);
      view.SetProgressPosition(position);
      if (index % 20 == 0) view.RefreshProgress();

      if (address >= 3 && address < 0x1E00) {
        WriteVerifyCycle(
            context, [&] { return context.link.LoaderWriteWord(address, value); }, 10,
            job_texts::kFlashWriteQuestion, [&] { return context.link.LoaderReadWord(address); },
            job_texts::kLinkQuestionLower, value);
      } else if (address >= 0x1E00 && address < 0x1F00) {
        const int eeprom = address - 0x1E00;
        WriteVerifyCycle(
            context, [&] { return context.link.LoaderWriteEeprom(eeprom, value); }, 20,
            job_texts::kLinkQuestionLower, [&] { return context.link.LoaderReadEeprom(eeprom); },
            job_texts::kLinkQuestionLower, value);
      }
      // Words 0-2 and addresses from 0x1F00 up are never sent.
    }
    view.SetStatusText(job_texts::kReady, false);
  }

  view.SetProgressMax(100);
  view.SetProgressPosition(0);
  view.RefreshProgress();
}

}  // namespace quilmet
