// Which device a COM number of the port box reaches.
//
// COMn is /dev/ttyS(n-1) unless the environment variable QUILMET_COMn names
// another device (QUILMET_COM3=/dev/ttyUSB0). Text typed into the port box that
// starts with '/' is a device path and is used as it stands.
#pragma once

#include <optional>
#include <string>

namespace quilmet {

// The device path for COM<port_number> (1..9; other numbers still map to ttyS).
std::string DeviceForPort(int port_number);
// The device path for text typed into the port box, if it names a device
// ("/dev/ttyACM0"), otherwise nothing (the index of the chosen item is used).
std::optional<std::string> DeviceForTypedPort(const std::string& text);

}  // namespace quilmet
