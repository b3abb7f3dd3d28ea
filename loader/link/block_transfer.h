// Block transfers of our firmware: a program or EEPROM block of up to 32 cells
// in one request with a CRC, instead of one echoed byte at a time. Only for a
// firmware that announced them (capability bit 1 of its signature); any other
// bootloader gets the per-word transactions of bootloader_link.h alone.
//
// Every exchange: the command letter, echoed by the chip (the same letter, not
// 0x00, so a letter misheard as another command stops the host); then the
// request back to back (address, count byte = cells - 1, for writes the data,
// CRC over all of it from the letter on, high byte first); the chip answers
// with a status byte and, for reads, the data and a CRC over the letter,
// address, count byte and data as it took them. The count byte's bit 7 on a
// read asks for the CRC alone (verification). Program blocks never cross a
// 256-word page.
//
// Results as the per-word transactions: non-negative on success, -1, -2, ...
// naming the failed step (the kBlock... constants). After a failure past the
// letter, or a wrong byte in reply to it, the call reads on until the line has
// been quiet for one receive time-out, so the chip's own inter-byte time-out
// has passed and nothing late is left to confuse the next attempt.
//
// Thread-safety: as BootloaderLink (one job thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/bootloader_link.h"

namespace quilmet {

// Command letters.
constexpr uint8_t kWriteProgramBlock = 'p';
constexpr uint8_t kReadProgramBlock = 'b';
constexpr uint8_t kWriteEepromBlock = 'y';
constexpr uint8_t kReadEepromBlock = 'h';
// Cells 1..kBlockMaxCells (the count byte holds cells - 1); kBlockCrcOnly on a
// read: only the CRC comes back.
constexpr int kBlockMaxCells = 32;
constexpr uint8_t kBlockCrcOnly = 0x80;
// Program blocks are whole, aligned write units of the A parts (four words),
// from kFirstBlockWord up to (not including) kBlockWordsEnd, and never into the
// firmware's area (from version 3 on it starts below kBlockWordsEnd; the jobs
// end their runs at LoaderFirmware::FirstFirmwareWord).
constexpr int kBlockUnitWords = 4;
constexpr uint16_t kFirstBlockWord = 0x0004;
constexpr uint16_t kBlockWordsEnd = 0x1E00;
constexpr int kBlockPageWords = 256;

// Status bytes.
constexpr uint8_t kBlockDone = 0x00;
constexpr uint8_t kBlockRefused = 0x01;
constexpr uint8_t kBlockWriteFailed = 0x02;
constexpr uint8_t kBlockCrcWrong = 0x03;

// Results (negative: the step that failed).
constexpr int kBlockSame = 0;                // verify: the chip holds what was expected
constexpr int kBlockDiffers = 1;             // verify: it does not
constexpr int kBlockNoEcho = -1;             // the letter not echoed (nothing, or another byte)
constexpr int kBlockNoStatus = -2;           // no status after the request
constexpr int kBlockStatusCrcWrong = -3;     // the chip found the request's CRC wrong
constexpr int kBlockStatusRefused = -4;      // the chip refused the address or count
constexpr int kBlockStatusWriteFailed = -5;  // written, but it does not read back
constexpr int kBlockStatusUnknown = -6;      // a status byte of no meaning
constexpr int kBlockDataMissing = -7;        // a data byte of a read did not come
constexpr int kBlockCrcMissing = -8;         // a byte of the reply's CRC did not come
constexpr int kBlockReplyCrcWrong = -9;      // the reply's CRC does not match its data
constexpr int kBlockBadArguments = -10;      // count outside 1..32: nothing sent

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no reflection, no final
// XOR) of `size` bytes, continued from `crc`.
uint16_t BlockCrc(const uint8_t* data, size_t size, uint16_t crc = 0xFFFF);

// Program words, low byte first on the wire.
int LoaderWriteBlock(BootloaderLink& link, uint16_t address, const uint16_t* words, int count);
// Reads `count` words into `words`; returns count.
int LoaderReadBlock(BootloaderLink& link, uint16_t address, int count, uint16_t* words);
// Asks for the CRC of `count` words from `address` and compares it with that of
// `words`: kBlockSame or kBlockDiffers.
int LoaderVerifyBlock(BootloaderLink& link, uint16_t address, const uint16_t* words, int count);

// EEPROM bytes at offsets 0..255.
int LoaderWriteEepromBlock(BootloaderLink& link, int address, const uint8_t* bytes, int count);
int LoaderReadEepromBlock(BootloaderLink& link, int address, int count, uint8_t* bytes);
int LoaderVerifyEepromBlock(BootloaderLink& link, int address, const uint8_t* bytes, int count);

}  // namespace quilmet
