// The port names that choose an FTDI FT232R in bit-bang mode:
//   ftdi            the first FT232R
//   ftdi:SERIAL     the one with this serial number
//   ftdi@BUSPATH    the one at this place on the bus, as sysfs names it (1-1.4)
// each optionally followed by ",ttl" for a module wired to TTL levels (no
// RS-232 level shifter between the adapter's pins and the module).
#pragma once

#include <string_view>

#include "ftdi_device.h"

namespace brantok {

struct FtdiPortName {
  FtdiSelector which;
  bool inverted = true;
};

// True when text is such a name; *name (if given) gets what it chooses.
bool ParseFtdiPortName(std::string_view text, FtdiPortName* name = nullptr);

}  // namespace brantok
