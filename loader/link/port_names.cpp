#include "link/port_names.h"

#include <cstdlib>

namespace quilmet {

std::string DeviceForPort(int port_number) {
  const std::string variable = "QUILMET_COM" + std::to_string(port_number);
  const char* chosen = std::getenv(variable.c_str());
  if (chosen != nullptr && chosen[0] != '\0') return chosen;
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

std::optional<std::string> DeviceForTypedPort(const std::string& text) {
  if (!text.empty() && text[0] == '/') return text;
  return std::nullopt;
}

}  // namespace quilmet
