// The main window's own state, which the jobs read and change.
//
// Threads: the window owns it and uses it on its thread; a running job uses it on
// the job thread. The job-related controls are frozen while a job runs, so the
// window does not change the paths, images or loaded flags then; the blocking
// FreezeControls/RestoreControls calls of the job view order the two threads'
// accesses. What stays editable during a job (the range fields), the flags that
// both may read at any time and the check marks of the settings menu are
// atomics: a job reads the marks for every word without waiting for the
// window's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "images/address_map.h"
#include "images/data_file.h"
#include "images/path_buffer.h"
#include "images/program_word_list.h"
#include "link/loader_firmware.h"

namespace quilmet {

struct WindowState {
  // Whole words of the loaded HEX file.
  quilmet::ProgramWordList ProgramWordList;

  // First and last LoaderAddress of a data read (Edit5, Edit6), both included.
  // The range fields stay enabled during jobs; the read job takes both once.
  std::atomic<int32_t> RangeFrom{0};
  std::atomic<int32_t> RangeTo{kLastProgramMemoryWord};

  std::atomic<bool> ProgramLoaded{false};  // the last HEX load succeeded
  std::atomic<bool> DataLoaded{false};     // the last data-file load succeeded
  std::atomic<bool> OutputChosen{false};   // an output data file has been chosen

  // A path of one character or less names no file; "_" is the start value.
  PathBuffer ProgramPath{"_"};
  PathBuffer DataPath{"_"};
  PathBuffer OutputPath{"_"};
  PathBuffer WorkspacePath{};

  // Records of the loaded input data file.
  quilmet::DataFileImage DataFileImage;

  // Check marks of the settings menu, set by its handlers on the window's thread.
  std::atomic<bool> AutomaticReadRefresh1Ticked{false};  // "Automatická aktualizace"
  std::atomic<bool> CheckWriting1Ticked{false};          // "Ověřování zápisu"
  std::atomic<bool> CheckReading1Ticked{false};          // "Ověřování čtení"

  // The bootloader answered the call and the port is open (set by the connect job).
  std::atomic<bool> LoaderConnected{false};

  // The bootloader that answered the call, recognised or not: set by the connect
  // job after every call and cleared when the call ends; only jobs (on the job
  // thread, one at a time) read it. Everything only our firmware can do is
  // decided from it.
  LoaderFirmware Firmware;

  // The program write also writes the HEX file's EEPROM records (0x2100-0x21FF
  // of the file). The window leaves it off; the command line sets it.
  std::atomic<bool> WriteHexEeprom{false};
  // Ending the call waits for the quit's answer before a repeat (the command
  // line); the window sends the quit as it always has.
  std::atomic<bool> QuitWaitsForAnswer{false};
  // Keep to the per-word transactions even where our firmware announces block
  // transfers (a menu setting that is not stored, quilmet-cli --per-word).
  std::atomic<bool> ForcePerWord{false};
};

}  // namespace quilmet
