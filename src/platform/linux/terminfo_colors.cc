// Kept apart: <term.h> defines a macro for every capability name.
#include "platform/linux/terminfo_colors.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace wishlizt {

int terminfoColors() {
  int err = 0;
  TERMINAL* const before = cur_term;
  if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) return -2;
  const int colours = tigetnum("colors");
  TERMINAL* const ours = cur_term;
  set_curterm(before);
  del_curterm(ours);
  return colours;
}

}  // namespace wishlizt
