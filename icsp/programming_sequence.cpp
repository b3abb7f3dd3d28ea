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
    StagePanel(screen_, kPanelRow, 1);
    if (VerifyProgramMemory()) return Fail();
    StagePanel(screen_, kPanelRow, 2);
    WriteEeprom();
    StagePanel(screen_, kPanelRow, 3);
    if (VerifyEeprom()) return Fail();
    StagePanel(screen_, kPanelRow, 4);
    WriteConfiguration();
    if (failures_ > 0) return Fail();
    StagePanel(screen_, kPanelRow, kStageCount);
    return failures_;
  }

 private:
  int32_t Fail() {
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
  // the same programming-mode session as the EEPROM verify.
  void WriteConfiguration() {
    SendCommand(lines_, base_, kLoadConfiguration);
    LoadDataWord(lines_, base_, kConfigurationLoadWord);
    for (int32_t i = 0; i < MemoryImage::kIdCount; ++i) {
      const ImageCell& cell = image_.Word(MemoryImage::kIdFirst + i);
      if (cell.present) {
        ProgramWord(lines_, base_, cell.value);
        if (!VerifyWord(lines_, base_, cell.value)) {
          ++failures_;
          Failed(RunStage::kIdLocations, static_cast<uint32_t>(MemoryImage::kIdFirst + i));
        }
      }
      Increment();
    }
    if (failures_ > 0) return;
    for (int i = 0; i < 3; ++i) Increment();  // 0x2004 -> 0x2007
    const ImageCell& config = image_.Config();
    if (config.present) {
      ProgramWord(lines_, base_, config.value);
      if (!VerifyWord(lines_, base_, config.value)) {
        ++failures_;
        Failed(RunStage::kConfiguration, MemoryImage::kConfigAddress);
      }
    }
  }

 public:
  const RunFailure& failure() const { return failure_; }

 private:
  // Keeps the first failure.
  void Failed(RunStage stage, uint32_t address) {
    if (failure_.stage == RunStage::kNone) failure_ = RunFailure{stage, address};
  }

  IcspLines& lines_;
  uint16_t base_;
  const MemoryImage& image_;
  TextScreen& screen_;
  uint16_t device_id_;
  ChipSizes sizes_;
  int32_t failures_ = 0;
  RunFailure failure_;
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
                 Keyboard& keys, uint16_t device_id, RunFailure* failure) {
  ProgramRun run(lines, base, image, screen, device_id);
  const int32_t failures = run.Run();
  if (failure != nullptr) *failure = run.failure();
  SetPower(lines, base, false);
  keys.ReadKey();
  return failures == 0;
}

}  // namespace brantok
