#include "term/send.h"

#include "term/charset.h"
#include "term/screen_emulator.h"

namespace wishlizt {

namespace {

constexpr char kBell = '\a';

// The link never waits for room; on a full line the door waits here, with
// its guards, before it makes more.
void waitIfFull(DoorRun& run) {
  if (run.onLineFull != nullptr && lineFull(run.link())) run.onLineFull(run);
}

void toLink(DoorRun& run, std::string_view text) {
  sendToCaller(run, text);
  waitIfFull(run);
}

}  // namespace

void sendTextQuiet(DoorRun& run, std::string_view text) {
  toLink(run, text);
  showLocal(run, text);
}

size_t sendPiecesQuiet(DoorRun& run, std::string_view text, size_t piece) {
  LocalConsole& console = run.console();
  const bool unseen = !console.screenShown() && !console.altHeld() && !console.localKeyWaiting();
  std::string_view sent = text.substr(0, piece);
  if (unseen) {
    sent = text.substr(0, sendPiecesToCaller(run, text, piece));
    waitIfFull(run);
  } else {
    toLink(run, sent);
  }
  showLocal(run, sent);
  return sent.size();
}

void sendRemote(DoorRun& run, std::string_view text) { toLink(run, text); }

void beep(DoorRun& run) { sendRemote(run, std::string_view(&kBell, 1)); }

void showLocal(DoorRun& run, std::string_view text) {
  interpret(run.screen, run.console().screen(), text);
  run.console().placeCursor(run.screen.cursorRow, run.screen.cursorCol);
}

}  // namespace wishlizt
