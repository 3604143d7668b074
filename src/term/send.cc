#include "term/send.h"

#include "term/charset.h"
#include "term/screen_emulator.h"

namespace wishlizt {

namespace {

constexpr char kBell = '\a';

// The link never waits for room; on a full line the door waits here, with
// its guards, before it makes more.
void toLink(DoorRun& run, std::string_view text) {
  sendToCaller(run, text);
  if (run.onLineFull != nullptr && lineFull(run.link())) run.onLineFull(run);
}

}  // namespace

void sendTextQuiet(DoorRun& run, std::string_view text) {
  toLink(run, text);
  showLocal(run, text);
}

void sendRemote(DoorRun& run, std::string_view text) { toLink(run, text); }

void beep(DoorRun& run) { sendRemote(run, std::string_view(&kBell, 1)); }

void showLocal(DoorRun& run, std::string_view text) {
  interpret(run.screen, run.console().screen(), text);
  run.console().placeCursor(run.screen.cursorRow, run.screen.cursorCol);
}

}  // namespace wishlizt
