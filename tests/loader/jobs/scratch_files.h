// Files for the reliability tests: a fresh temporary folder per test and the
// HEX and data files the jobs read.
#pragma once

#include "support/hex_text.h"
#include "support/scratch_folder.h"

namespace quilmet::reliability {

using test_support::HexFileText;
using test_support::HexRecord;
using test_support::ReadBytes;
using test_support::ScratchFolder;
using test_support::WriteBytes;

}  // namespace quilmet::reliability
