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

// Erases the whole chip, code protection included, as its family wants it:
// the PIC16F87x's bulk-erase sequence, or the PIC16F87XA's Chip Erase.
void EraseChip(IcspLines& lines, uint16_t base, ChipFamily family);

// Where a run failed: the stage whose verification failed first and the
// location (a PIC word address; EEPROM bytes as 0x2100 + n).
enum class RunStage { kNone, kProgramMemory, kEeprom, kIdLocations, kConfiguration };
struct RunFailure {
  RunStage stage = RunStage::kNone;
  uint32_t address = 0;
};

// One programming run on an erased chip whose device ID was read before the
// erase. Ends with the programming lines off and one key read. True when
// every verification passed; otherwise *failure (if given) tells where.
bool ProgramChip(IcspLines& lines, uint16_t base, const MemoryImage& image, TextScreen& screen,
                 Keyboard& keys, uint16_t device_id, RunFailure* failure = nullptr);

}  // namespace brantok
