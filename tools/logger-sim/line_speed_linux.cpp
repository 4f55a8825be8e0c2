// Kept apart because <asm/termbits.h> cannot share a translation unit with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "tools/logger-sim/line_speed.h"

namespace loggersim {

bool GetActualBaudRate(int fd, unsigned& rate) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  rate = settings.c_ospeed;
  return true;
}

}  // namespace loggersim
