// A helper for the tests in the guest: what a second program sees of a port. Run as
// "port-probe DEVICE [--as-nobody]": tries an open (as user nobody when asked), then prints
// the result, and the modem lines when the open succeeded.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: port-probe DEVICE [--as-nobody]\n");
    return 2;
  }
  if (argc > 2 && std::string(argv[2]) == "--as-nobody" &&
      (setgid(65534) != 0 || setuid(65534) != 0)) {
    std::perror("setuid");
    return 2;
  }
  const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    std::printf("open: %s\n", std::strerror(errno));
    return 1;
  }
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) == 0) {
    std::printf("open: ok DTR=%d RTS=%d\n", (lines & TIOCM_DTR) != 0, (lines & TIOCM_RTS) != 0);
  } else {
    std::printf("open: ok lines: %s\n", std::strerror(errno));
  }
  close(fd);
  return 0;
}
