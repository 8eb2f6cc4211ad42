// The POSIX side of a terminal line: its termios settings.
#include <termios.h>

#include "bridge/terminal_line.h"

namespace kaplor::bridge {

bool MakeLineRaw(int fd) {
  termios line{};
  if (tcgetattr(fd, &line) != 0) return false;
  cfmakeraw(&line);
  line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | HUPCL | PARENB);
  line.c_cflag |= CLOCAL | CREAD | CS8;
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  cfsetispeed(&line, B115200);
  cfsetospeed(&line, B115200);
  return tcsetattr(fd, TCSANOW, &line) == 0;
}

}  // namespace kaplor::bridge
