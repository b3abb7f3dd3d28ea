// The jobs' block mode: where our firmware announced block transfers, runs of
// consecutive locations go as blocks (block_transfer.h) instead of word by word.
// Everything a block cannot carry goes per word exactly as before, and so does
// everything with any other bootloader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/job_runner.h"

namespace quilmet {

// One (LoaderAddress, value) pair of a HEX file or a data file.
struct LocationPair {
  uint16_t address;
  uint16_t value;
};

// Our firmware (as the call recognised it, WindowState::Firmware) announced program (EEPROM) blocks
// and the user did not force the per-word protocol.
bool BlocksUsable(const JobContext& context);
bool EepromBlocksUsable(const JobContext& context);

// Where program blocks end (not included): at the firmware's area, 0x1E00 or
// from version 3 on 0x1D00.
uint16_t BlockWordsEnd(const JobContext& context);

// The number of pairs from `index` on that one program block carries: a multiple
// of 4 (up to 32) of pairs with consecutive addresses from an aligned address of
// 4 up to `words_end` (BlockWordsEnd) within one 256-word page, values of 14
// bits; 0 when no block starts there.
int ProgramBlockAt(const std::vector<LocationPair>& pairs, size_t index, uint16_t words_end);
// Likewise for EEPROM bytes (LoaderAddress 0x1E00..0x1EFF, values up to 0xFF):
// 2 to 32 pairs, or 0.
int EepromBlockAt(const std::vector<LocationPair>& pairs, size_t index);

// WriteVerifyCycle for a block of `count` pairs from `first`: the block write
// through RetryLoop (N = write_n, write_question) and, with CheckWriting1
// ticked, its CRC read back through RetryLoop (N = 10, read_question). A block
// that reads back different is written again word by word with
// WriteVerifyCycle, which asks " Chyba ověřování ..." where a word differs.
// Counts the cells in context.outcome as CountCell does; returns the cells
// done (written, and verified when verification is on).
int WriteVerifyProgramBlock(JobContext& context, const LocationPair* first, int count, int write_n,
                            const std::string& write_question, const std::string& read_question);
int WriteVerifyEepromBlock(JobContext& context, const LocationPair* first, int count, int write_n,
                           const std::string& write_question, const std::string& read_question);

// Reads `count` (1..32) consecutive program words from `address` (4 up to BlockWordsEnd)
// or EEPROM bytes (LoaderAddress 0x1E00..0x1EFF) into `values`; with `twice`
// the block's CRC is read once more and must match what came. Returns the
// count, or negative as a failed transaction.
int ReadCheckedBlock(BootloaderLink& link, uint16_t address, int count, bool twice, int* values);

}  // namespace quilmet
