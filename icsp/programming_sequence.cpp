#include "programming_sequence.h"

#include <algorithm>
#include <string_view>

#include "device_id.h"
#include "icsp_commands.h"

namespace brantok {

namespace {

constexpr int kGrey = 7;
constexpr int kGreen = 10;
constexpr int kCyan = 11;
constexpr int kRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

constexpr int kPanelRow = 10;
constexpr int kMessageTop = 20;
constexpr int kMessageBottom = 24;

// The four bars: column, row, width, colour.
struct Bar {
  int x, y, width, colour;
};
constexpr Bar kProgramWriteBar{1, 2, 78, kYellow};
constexpr Bar kProgramVerifyBar{1, 5, 78, kGreen};
constexpr Bar kEepromWriteBar{41, 9, 38, kYellow};
constexpr Bar kEepromVerifyBar{41, 13, 38, kGreen};

constexpr int32_t kProgramRedrawStep = 32;
constexpr int32_t kLatches = 8;  // program words a PIC16F87XA writes at once
constexpr int32_t kEepromRedrawStep = 16;

constexpr std::string_view kStageLabels[kStageCount] = {
    "Zapis do FLASH   :   ", "Overovani FLASH  :   ", "ID a configurace :   ",
    "zapis do EEPROM  :   ", "overovani EEPROM :   ",
};
constexpr std::string_view kDoneMark = "HOTOVO    ";
constexpr std::string_view kWaitingMark = "ceka se     ";
constexpr std::string_view kFailedMark = "CHYBA     ";
constexpr uint16_t kWordBits = 0x3FFF;
constexpr int kIdToConfiguration = 3;  // increments from 0x2004 to 0x2007

void DrawBar(TextScreen& screen, const Bar& bar, int32_t done, int32_t total) {
  const int32_t percent = total > 0 ? done * 100 / total : 0;
  ProgressBox(screen, bar.x, bar.y, bar.width, percent, bar.colour);
}

void FrameRow(TextScreen& screen, uint8_t left, uint8_t middle, uint8_t right, int width) {
  screen.WriteChar(left);
  for (int i = 0; i < width; ++i) screen.WriteChar(middle);
  screen.WriteChar(right);
}

}  // namespace

bool IsMultiple(int32_t a, int32_t b) {
  if (b <= 0) return false;
  return (a / b) * b == a;
}

void ProgressBox(TextScreen& screen, int x, int y, int width, int percent, int colour) {
  screen.Window(x, y, x + width + 1, y + 4);
  int fill = percent * width / 100;
  if (fill < 0) fill = 0;
  if (fill > width) fill = width;
  screen.TextColor(kGrey);
  FrameRow(screen, kFrameTopLeft, kFrameHorizontal, kFrameTopRight, width);
  screen.WriteChar(kFrameVertical);
  screen.TextColor(colour);
  for (int i = 0; i < fill; ++i) screen.WriteChar(kFullBlock);
  for (int i = fill; i < width; ++i) screen.WriteChar(' ');
  screen.TextColor(kGrey);
  screen.WriteChar(kFrameVertical);
  FrameRow(screen, kFrameBottomLeft, kFrameHorizontal, kFrameBottomRight, width);
}

void StagePanel(TextScreen& screen, int row, int stage) {
  screen.Window(2, row, 40, row + 6);
  if (stage >= 0) {
    screen.TextColor(kWhite);
    for (int k = 0; k < kStageCount; ++k) {
      screen.Write(kStageLabels[k]);
      screen.Write(stage > k ? kDoneMark : kWaitingMark);
      if (k < kStageCount - 1) screen.LineEnd();
    }
    if (stage >= kStageCount) {
      screen.Window(1, kMessageTop, TextScreen::kColumns, kMessageBottom);
      screen.TextColor(kCyan);
      screen.Write("                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
      screen.LineEnd();
      screen.Write("               Poznamaka : pred jeho spustenim odpojte ICSP modul.");
      screen.LineEnd();
    }
  } else {
    screen.Window(1, kMessageTop, TextScreen::kColumns, kMessageBottom);
    screen.TextColor(kRed);
    screen.Write("                       !!! NASTALA CHYBA V PROGRAMOVANI !!!");
    screen.LineEnd();
    screen.Write("      Zrejme neni kvalitni spojeni, v horsim pripade je opotrebovana pamet");
    screen.LineEnd();
    screen.Write("         mikroradice. Ujistete se, ze je vse spravne pripojeno a zapnuto");
    screen.LineEnd();
    screen.Write("                   a pokuste se znovu zahajit programovani...");
  }
  screen.TextColor(kGrey);
}

void StageMarks(TextScreen& screen, int row, const StageState (&states)[kStageCount]) {
  screen.Window(2, row, 40, row + 6);
  screen.TextColor(kWhite);
  for (int k = 0; k < kStageCount; ++k) {
    screen.Write(kStageLabels[k]);
    screen.Write(states[k] == StageState::kDone     ? kDoneMark
                 : states[k] == StageState::kFailed ? kFailedMark
                                                    : kWaitingMark);
    if (k < kStageCount - 1) screen.LineEnd();
  }
  screen.TextColor(kGrey);
}

void AnyKeyPrompt(TextScreen& screen) {
  screen.Window(1, kMessageBottom, TextScreen::kColumns, kMessageBottom);
  screen.TextColor(kGrey);
  screen.Write(kAnyKeyPrompt);
  screen.Window(1, kMessageTop, TextScreen::kColumns, kMessageBottom);
}

bool VerifyBits(IcspLines& lines, uint16_t base, uint16_t expected, uint16_t mask, uint16_t* read) {
  for (int reads = 1;; ++reads) {
    const uint16_t value = ReadProgramWord(lines, base);
    if (read != nullptr) *read = value;
    if (((value ^ expected) & mask) == 0) return true;
    if (reads >= kVerifyReads) return false;
    WaitUnits(lines.time, lines.timing.Time2);
  }
}

namespace {

// The stages of one run; each returns the failures it found.
class ProgramRun {
 public:
  ProgramRun(IcspLines& lines, uint16_t base, const MemoryImage& image, TextScreen& screen,
             uint16_t device_id)
      : lines_(lines), base_(base), image_(image), screen_(screen), device_id_(device_id) {}

  int32_t Run() {
    for (const Bar* bar :
         {&kProgramWriteBar, &kProgramVerifyBar, &kEepromWriteBar, &kEepromVerifyBar}) {
      DrawBar(screen_, *bar, 0, 1);
    }
    StagePanel(screen_, kPanelRow, 0);
    sizes_ = ShowDevice(screen_, device_id_);

    if (sizes_.family == ChipFamily::kPic16f87xA) {
      WriteProgramBlocks();
    } else {
      WriteProgramMemory();
    }
    Done(kLabelProgramWrite);
    if (VerifyProgramMemory()) return Fail(kLabelProgramVerify);
    Done(kLabelProgramVerify);
    WriteEeprom();
    Done(kLabelEepromWrite);
    if (VerifyEeprom()) return Fail(kLabelEepromVerify);
    Done(kLabelEepromVerify);
    WriteConfiguration();
    if (failures_ == 0) ReadBackConfiguration();
    if (failures_ > 0) return Fail(kLabelConfiguration);
    StagePanel(screen_, kPanelRow, kStageCount);
    return failures_;
  }

 private:
  // The marks follow what really ran: the stages run in an order other than
  // the labels' on the screen.
  void Done(StageLabel label) {
    states_[label] = StageState::kDone;
    StageMarks(screen_, kPanelRow, states_);
  }

  int32_t Fail(StageLabel label) {
    states_[label] = StageState::kFailed;
    StageMarks(screen_, kPanelRow, states_);
    StagePanel(screen_, kPanelRow, kStageFailed);
    return failures_;
  }

  void Increment() { SendCommand(lines_, base_, kIncrementAddress); }

  void WriteProgramMemory() {
    EnterProgramMode(lines_, base_);
    const int32_t size = sizes_.ProgramSize;
    for (int32_t a = 0; a < size; ++a) {
      const ImageCell& cell = image_.Word(a);
      if (cell.present) ProgramWord(lines_, base_, cell.value);
      Increment();
      if (IsMultiple(a + 1, kProgramRedrawStep)) DrawBar(screen_, kProgramWriteBar, a + 1, size);
    }
  }

  // The PIC16F87XA writes program memory through eight latches, one aligned
  // block of eight words per cycle: Load Data with Increment Address between
  // the loads, then one Begin Erase/Programming. Every latch of a block is
  // loaded, with an erased word where the image has none, since the chip
  // writes all eight; blocks without any word of the image are only stepped
  // over.
  void WriteProgramBlocks() {
    EnterProgramMode(lines_, base_);
    const int32_t size = sizes_.ProgramSize;
    for (int32_t block = 0; block < size; block += kLatches) {
      bool any = false;
      for (int32_t i = 0; i < kLatches; ++i) any = any || image_.Word(block + i).present;
      if (any) {
        for (int32_t i = 0; i < kLatches; ++i) {
          const ImageCell& cell = image_.Word(block + i);
          LoadProgramData(lines_, base_, cell.present ? cell.value : MemoryImage::kErasedWord);
          if (i < kLatches - 1) Increment();
        }
        BeginProgramming(lines_, base_);
        Increment();
      } else {
        for (int32_t i = 0; i < kLatches; ++i) Increment();
      }
      const int32_t done = block + kLatches;
      if (IsMultiple(done, kProgramRedrawStep)) DrawBar(screen_, kProgramWriteBar, done, size);
    }
  }

  // True when a location failed; the loop ends at the first one.
  bool VerifyProgramMemory() {
    EnterProgramMode(lines_, base_);
    if (lines_.uart.Batches()) return VerifyProgramMemoryAhead();
    const int32_t size = sizes_.ProgramSize;
    for (int32_t a = 0; a < size; ++a) {
      const ImageCell& cell = image_.Word(a);
      if (cell.present && !VerifyWord(lines_, base_, cell.value)) {
        ++failures_;
        Failed(RunStage::kProgramMemory, static_cast<uint32_t>(a));
        a = size - 1;
      }
      Increment();
      if (failures_ == 0 && IsMultiple(a + 1, kProgramRedrawStep)) {
        DrawBar(screen_, kProgramVerifyBar, a + 1, size);
      }
    }
    return failures_ > 0;
  }

  // For a backend that carries many line changes in one transfer: the words
  // of a stretch of 32 addresses are read once each, with the increments
  // between them, in one go; a chip that verifies sees exactly the commands of
  // the loop above. A word that does not match at once is verified as above,
  // with its retries, once the address counter is back on it (a new
  // programming-mode session stepped up to it), and the reading ahead goes on
  // after it.
  bool VerifyProgramMemoryAhead() {
    const int32_t size = sizes_.ProgramSize;
    for (int32_t first = 0; first < size;) {
      const int32_t end = std::min(size, (first / kProgramRedrawStep + 1) * kProgramRedrawStep);
      DataWordSamples samples[kProgramRedrawStep];
      for (int32_t a = first; a < end; ++a) {
        if (image_.Word(a).present) {
          SendCommand(lines_, base_, kReadProgramData);
          QueueDataWordRead(lines_, base_, &samples[a - first]);
        }
        Increment();
      }
      FinishLines(lines_);
      int32_t next = end;
      for (int32_t a = first; a < end; ++a) {
        const ImageCell& cell = image_.Word(a);
        if (!cell.present || DataWordValue(samples[a - first]) == (cell.value & kProgramWordMask)) {
          continue;
        }
        EnterProgramMode(lines_, base_);
        for (int32_t step = 0; step < a; ++step) Increment();
        if (!VerifyWord(lines_, base_, cell.value)) {
          ++failures_;
          Failed(RunStage::kProgramMemory, static_cast<uint32_t>(a));
          Increment();
          return true;
        }
        Increment();
        next = a + 1;
        break;
      }
      if (next == end && IsMultiple(end, kProgramRedrawStep)) {
        DrawBar(screen_, kProgramVerifyBar, end, size);
      }
      first = next;
    }
    return false;
  }

  void WriteEeprom() {
    EnterProgramMode(lines_, base_);
    const int32_t size = sizes_.EepromSize;
    for (int32_t n = 0; n < size; ++n) {
      const ImageCell& cell = image_.Eeprom(n);
      if (cell.present) ProgramEepromByte(lines_, base_, cell.value);
      Increment();
      if (IsMultiple(n + 1, kEepromRedrawStep)) DrawBar(screen_, kEepromWriteBar, n + 1, size);
    }
  }

  bool VerifyEeprom() {
    EnterProgramMode(lines_, base_);
    const int32_t size = sizes_.EepromSize;
    for (int32_t n = 0; n < size; ++n) {
      const ImageCell& cell = image_.Eeprom(n);
      if (cell.present && !VerifyEepromByte(lines_, base_, cell.value)) {
        ++failures_;
        Failed(RunStage::kEeprom, static_cast<uint32_t>(MemoryImage::kEepromFirst + n));
        n = size - 1;
      }
      Increment();
      if (failures_ == 0 && IsMultiple(n + 1, kEepromRedrawStep)) {
        DrawBar(screen_, kEepromVerifyBar, n + 1, size);
      }
    }
    return failures_ > 0;
  }

  // ID locations, then (when they all verified) the configuration word, in
  // the same programming-mode session as the EEPROM verify. The
  // configuration word is compared on the bits that exist on the family.
  void WriteConfiguration() {
    SendCommand(lines_, base_, kLoadConfiguration);
    LoadDataWord(lines_, base_, kConfigurationLoadWord);
    for (int32_t i = 0; i < MemoryImage::kIdCount; ++i) {
      const ImageCell& cell = image_.Word(MemoryImage::kIdFirst + i);
      if (cell.present) {
        ProgramWord(lines_, base_, cell.value);
        Check(RunStage::kIdLocations, static_cast<uint32_t>(MemoryImage::kIdFirst + i), cell.value,
              kWordBits, false);
      }
      Increment();
    }
    if (failures_ > 0) return;
    for (int i = 0; i < kIdToConfiguration; ++i) Increment();  // 0x2004 -> 0x2007
    const ImageCell& config = image_.Config();
    if (config.present) {
      ProgramWord(lines_, base_, config.value);
      Check(RunStage::kConfiguration, MemoryImage::kConfigAddress, config.value,
            ConfigurationBits(sizes_.family), false);
    }
  }

  // The ID locations and the configuration word of the image once more, in
  // a programming-mode session of their own: what the chip keeps, not what
  // its latches held right after the write.
  void ReadBackConfiguration() {
    const ImageCell& config = image_.Config();
    bool any = config.present;
    for (int32_t i = 0; i < MemoryImage::kIdCount; ++i) {
      any = any || image_.Word(MemoryImage::kIdFirst + i).present;
    }
    if (!any) return;
    EnterProgramMode(lines_, base_);
    SendCommand(lines_, base_, kLoadConfiguration);
    LoadDataWord(lines_, base_, kConfigurationLoadWord);
    for (int32_t i = 0; i < MemoryImage::kIdCount; ++i) {
      const ImageCell& cell = image_.Word(MemoryImage::kIdFirst + i);
      if (cell.present) {
        Check(RunStage::kIdLocations, static_cast<uint32_t>(MemoryImage::kIdFirst + i), cell.value,
              kWordBits, true);
      }
      Increment();
    }
    for (int i = 0; i < kIdToConfiguration; ++i) Increment();
    if (config.present) {
      Check(RunStage::kConfiguration, MemoryImage::kConfigAddress, config.value,
            ConfigurationBits(sizes_.family), true, &report_.config);
      report_.config_read = true;
    }
  }

  // Verifies the current location on the bits of mask; a failure is counted
  // and, when it is the first, kept with the values.
  bool Check(RunStage stage, uint32_t address, uint16_t expected, uint16_t mask, bool read_back,
             uint16_t* read_out = nullptr) {
    uint16_t read = 0;
    const bool good = VerifyBits(lines_, base_, expected, mask, &read);
    if (read_out != nullptr) *read_out = read;
    if (good) return true;
    ++failures_;
    if (report_.failure.stage == RunStage::kNone) {
      report_.failure = RunFailure{stage, address, true, expected, read, mask, read_back};
    }
    return false;
  }

 public:
  const RunReport& report() const { return report_; }

 private:
  // Keeps the first failure.
  void Failed(RunStage stage, uint32_t address) {
    if (report_.failure.stage == RunStage::kNone) report_.failure = RunFailure{stage, address};
  }

  IcspLines& lines_;
  uint16_t base_;
  const MemoryImage& image_;
  TextScreen& screen_;
  uint16_t device_id_;
  ChipSizes sizes_;
  int32_t failures_ = 0;
  StageState states_[kStageCount] = {};
  RunReport report_;
};

}  // namespace

void EraseChip(IcspLines& lines, uint16_t base, ChipFamily family) {
  if (family == ChipFamily::kPic16f87xA) {
    ChipErase(lines, base);
  } else {
    BulkErase(lines, base);
  }
}

bool ProgramChip(IcspLines& lines, uint16_t base, const MemoryImage& image, TextScreen& screen,
                 Keyboard& keys, uint16_t device_id, RunReport* report) {
  ProgramRun run(lines, base, image, screen, device_id);
  const int32_t failures = run.Run();
  if (report != nullptr) *report = run.report();
  SetPower(lines, base, false);
  AnyKeyPrompt(screen);
  keys.ReadKey();
  return failures == 0;
}

}  // namespace brantok
