// The programming run: identify the chip, write and verify program memory,
// data EEPROM, the ID locations and the configuration word, with a status
// screen of four progress bars, a stage panel and a closing message block.
#pragma once

#include <cstdint>

#include "device_id.h"
#include "line_driver.h"
#include "memory_image.h"
#include "text_screen.h"

namespace brantok {

// Code page 437 frame and bar characters.
constexpr uint8_t kFrameTopLeft = 201;
constexpr uint8_t kFrameHorizontal = 205;
constexpr uint8_t kFrameTopRight = 187;
constexpr uint8_t kFrameVertical = 186;
constexpr uint8_t kFullBlock = 219;
constexpr uint8_t kFrameBottomLeft = 200;
constexpr uint8_t kFrameBottomRight = 188;

// Stage count of a failed run.
constexpr int kStageFailed = -1;
constexpr int kStageCount = 5;

// True when a is a whole multiple of b (b > 0).
bool IsMultiple(int32_t a, int32_t b);

// A framed bar with its top-left corner at column x, row y; width cells inside
// the frame, percent of them filled in colour.
void ProgressBox(TextScreen& screen, int x, int y, int width, int percent, int colour);

// The five stage labels from row on, the first stage labels marked done; from
// stage 5 on the success block, for a negative stage the error block instead.
void StagePanel(TextScreen& screen, int row, int stage);

// The mark of each stage on its own, for a run whose stages do not run in
// the labels' screen order: the ID locations and the configuration word
// come last although their label stands third.
enum class StageState { kWaiting, kDone, kFailed };
// Label indexes of the stages.
enum StageLabel : int {
  kLabelProgramWrite = 0,
  kLabelProgramVerify = 1,
  kLabelConfiguration = 2,
  kLabelEepromWrite = 3,
  kLabelEepromVerify = 4,
};
// The five labels, each marked "HOTOVO    ", "ceka se     " or, for the stage
// that failed, "CHYBA     ". Draws no closing block.
void StageMarks(TextScreen& screen, int row, const StageState (&states)[kStageCount]);

// Erases the whole chip, code protection included, as its family wants it:
// the PIC16F87x's bulk-erase sequence, or the PIC16F87XA's Chip Erase.
void EraseChip(IcspLines& lines, uint16_t base, ChipFamily family);

// Where a run failed: the stage whose verification failed first and the
// location (a PIC word address; EEPROM bytes as 0x2100 + n). For the ID
// locations and the configuration word also what was expected, what was
// read and which of the location's bits count (the configuration word's
// that exist on the family); read_back tells a failure of the read-back at
// the end of the run from one right after the write.
enum class RunStage { kNone, kProgramMemory, kEeprom, kIdLocations, kConfiguration };
struct RunFailure {
  RunStage stage = RunStage::kNone;
  uint32_t address = 0;
  bool values_known = false;
  uint16_t expected = 0;
  uint16_t read = 0;
  uint16_t bits = 0;
  bool read_back = false;
};

// What a run found, for the caller's summary: the failure, and the
// configuration word as the read-back at the end gave it (when the file has
// one).
struct RunReport {
  RunFailure failure;
  bool config_read = false;
  uint16_t config = 0;
};

// Reads the current word until the bits of mask equal expected's, at most 50
// reads with a programming cycle's wait between two of them. *read gets the
// last word read.
bool VerifyBits(IcspLines& lines, uint16_t base, uint16_t expected, uint16_t mask, uint16_t* read);

// One programming run on an erased chip whose device ID was read before the
// erase. After the last stage the ID locations and the configuration word
// that the image holds are read back in a programming-mode session of their
// own. Ends with the programming lines off and one key read (the key is
// asked for on the screen's last row). True when every verification passed;
// otherwise *report (if given) tells where.
bool ProgramChip(IcspLines& lines, uint16_t base, const MemoryImage& image, TextScreen& screen,
                 Keyboard& keys, uint16_t device_id, RunReport* report = nullptr);

// What a wait for a key says; the run writes it on row 24, below its closing
// block, and leaves the rows 20 to 24 as its current text window.
constexpr const char* kAnyKeyPrompt = "                        Stisknete libovolnou klavesu.";
void AnyKeyPrompt(TextScreen& screen);

}  // namespace brantok
