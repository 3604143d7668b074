// Kept apart: <term.h> defines a macro for every capability name.
#include "platform/linux/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace wishlizt {

namespace {

// tigetstr answers (char*)-1 for a name that is not a string capability.
const char* capability(const char* name) {
  const char* s = tigetstr(name);
  return s == nullptr || s == reinterpret_cast<const char*>(-1) ? nullptr : s;  // NOLINT(performance-no-int-to-ptr)
}

// Padding ("$<5>") is for terminals that need delays; written raw it would
// show as text.
std::string withoutPadding(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      while (*s != '\0' && *s != '>') ++s;
      if (*s == '\0') break;
      continue;
    }
    out.push_back(*s);
  }
  return out;
}

}  // namespace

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

std::string clearScreenSequence() {
  const char* s = cur_term != nullptr ? capability("clear") : nullptr;
  return s != nullptr ? withoutPadding(s) : "";
}

std::string cursorAddressSequence(int row, int col) {
  const char* cup = cur_term != nullptr ? capability("cup") : nullptr;
  if (cup == nullptr) return "";
  const char* s = tiparm(cup, row, col);
  return s != nullptr ? withoutPadding(s) : "";
}

}  // namespace wishlizt
