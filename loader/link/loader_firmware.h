// Which bootloader answered the call: our own firmware (recognised by its
// signature, with its version and capabilities) or any other. Everything that
// only our firmware can do is done only when `recognised` says so; with any
// other bootloader the hosts keep to the basic protocol exactly.
#pragma once

#include <cstdint>
#include <functional>

#include "images/address_map.h"
#include "link/bootloader_link.h"

namespace quilmet {

struct LoaderFirmware {
  bool recognised = false;   // the signature matched
  uint8_t version = 0;       // signature word 0x1FFE's literal
  uint8_t capabilities = 0;  // signature word 0x1FFF's literal (zavadec::kCapability...)

  // 'W'/'R' at words 0-3 reach the program's reset words in the firmware's slot.
  bool HasResetSlot() const {
    return recognised && (capabilities & zavadec::kCapabilityResetSlot) != 0;
  }
  // The firmware takes block transactions.
  bool HasBlockTransfers() const {
    return recognised && (capabilities & zavadec::kCapabilityBlockTransfers) != 0;
  }
  // The firmware takes EEPROM block transactions as well (announced only
  // together with the program blocks).
  bool HasEepromBlocks() const {
    return HasBlockTransfers() && (capabilities & zavadec::kCapabilityEepromBlocks) != 0;
  }
  // The first word of the bootloader's own area: from our firmware's version
  // (0x1D00 from version 3 on), else 0x1E00, where the map's program words end.
  int32_t FirstFirmwareWord() const {
    return recognised ? zavadec::FirstFirmwareWord(version) : zavadec::kFirstFirmwareWord;
  }
  // The last program word of the map that the jobs send: kLastProgramWord,
  // or the word before our firmware's area where that starts lower.
  int32_t LastProgramWord() const { return FirstFirmwareWord() - 1; }
  // A program word of the map (0x0003 up) that lies in the firmware's area:
  // never sent, and never held in a backup.
  bool InFirmwareArea(int32_t address) const {
    return address >= FirstFirmwareWord() && address <= kLastProgramWord;
  }
  // 0x0003 up to LastProgramWord(): a program word the jobs write and read.
  bool IsProgramWord(int32_t address) const {
    return quilmet::IsProgramWord(address) && address <= LastProgramWord();
  }
};

// Reads the signature at 0x1FFC..0x1FFF with 'R', one attempt per word, and
// stops at the first word that does not match (a read failure included), so
// another bootloader sees at most these reads.
LoaderFirmware RecogniseFirmware(BootloaderLink& link);

// After our firmware answered: goes on calling for a short time so that a
// reset the user makes after the answer (a second or a late one) restarts the
// session at once, then checks the signature again. `answered_promptly`: the
// first call was answered at once, so the chip sat in the loader already and
// the user's reset is probably still to come; the settling then lasts longer
// unless a reset is seen. Returns the firmware as read again (not recognised:
// the session did not survive).
LoaderFirmware SettleAfterCall(BootloaderLink& link, bool answered_promptly,
                               const std::function<bool()>& stop_requested);

}  // namespace quilmet
