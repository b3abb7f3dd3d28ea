#include "ftdi_port_name.h"

#include <string>

namespace brantok {

bool ParseFtdiPortName(std::string_view text, FtdiPortName* name) {
  constexpr std::string_view kPrefix = "ftdi";
  constexpr std::string_view kTtl = ",ttl";
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  text.remove_prefix(kPrefix.size());
  FtdiPortName parsed;
  if (text.size() >= kTtl.size() && text.substr(text.size() - kTtl.size()) == kTtl) {
    parsed.inverted = false;
    text.remove_suffix(kTtl.size());
  }
  if (!text.empty()) {
    if (text[0] == ':') {
      parsed.which.kind = FtdiSelector::kSerial;
    } else if (text[0] == '@') {
      parsed.which.kind = FtdiSelector::kBusPath;
    } else {
      return false;
    }
    parsed.which.text = std::string(text.substr(1));
    if (parsed.which.text.empty() || parsed.which.text.find(',') != std::string::npos) return false;
  }
  if (name != nullptr) *name = parsed;
  return true;
}

}  // namespace brantok
