/* The floor of a start to the first menu frame: a C program that sets the terminal up as
 * the program does (its modes read, raw mode set) and writes the bytes it is given (those
 * the program writes before its first key wait) in one write, then waits for a key and
 * puts the modes back. Nothing else: no locale, no signal handlers, no heap. */
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  struct termios saved, raw;
  if (argc != 2 || tcgetattr(0, &saved) != 0) return 2;
  raw = saved;
  raw.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~(tcflag_t)(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSADRAIN, &raw) != 0) return 2;
  const size_t n = strlen(argv[1]);
  if (write(1, argv[1], n) != (ssize_t)n) return 2;
  char key;
  (void)!read(0, &key, 1);
  tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}
