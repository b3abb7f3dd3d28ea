#include "support/pty_master.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace test_support {

int OpenPtyMaster(std::string& slave_name) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  if (name == nullptr) {
    close(master);
    return -1;
  }
  slave_name = name;
  return master;
}

}  // namespace test_support
