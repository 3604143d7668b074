// The start-up figure's baseline: a program linked to the door's libraries
// that writes one byte and waits for its caller to go.
#include <curses.h>
#include <unistd.h>

int main() {
  // One call into the terminal library, so that it is loaded as the door's is.
  if (curses_version() == nullptr) return 1;
  if (write(1, "x", 1) != 1) return 1;
  char c;
  while (read(0, &c, 1) > 0) {}
  return 0;
}
