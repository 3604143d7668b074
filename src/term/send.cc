#include "term/send.h"

#include "term/charset.h"
#include "term/screen_emulator.h"

namespace wishlizt {

namespace {

constexpr char kBell = '\a';

// The link never waits for room; on a full line the door waits here, with
// its guards, before it makes more.
void waitIfFull(Terminal& term) {
  if (term.onLineFull && lineFull(term.link())) term.onLineFull();
}

void toLink(Terminal& term, std::string_view text) {
  sendToCaller(term, text);
  waitIfFull(term);
}

}  // namespace

void sendTextQuiet(Terminal& term, std::string_view text) {
  toLink(term, text);
  showLocal(term, text);
}

size_t sendPiecesQuiet(Terminal& term, std::string_view text, size_t piece) {
  // The pieces the link takes at one call go together, and the local
  // screen (watched or not) interprets them together, unless a sysop's key
  // already waits.
  LocalConsole& console = term.console();
  const bool noLocalKey = !console.altHeld() && !console.localKeyWaiting();
  std::string_view sent = text.substr(0, piece);
  if (noLocalKey) {
    sent = text.substr(0, sendPiecesToCaller(term, text, piece));
    waitIfFull(term);
  } else {
    toLink(term, sent);
  }
  showLocal(term, sent);
  return sent.size();
}

void sendRemote(Terminal& term, std::string_view text) { toLink(term, text); }

void beep(Terminal& term) { sendRemote(term, std::string_view(&kBell, 1)); }

void showLocal(Terminal& term, std::string_view text) {
  interpret(term.screen, term.console().screen(), text);
  term.console().placeCursor(term.screen.cursorRow, term.screen.cursorCol);
}

}  // namespace wishlizt
